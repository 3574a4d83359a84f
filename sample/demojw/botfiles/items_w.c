// How much the sample's bots want each item: health always.
weight "Health" return 100;
