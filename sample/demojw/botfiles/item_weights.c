// How much a sample bot wants each item: health the more the less it has
// (inventory slot 1 holds its health).
weight "Health"
{
	switch (1)
	{
		case 50: return 60;
		case 100: return 20;
		default: return 5;
	}
}
