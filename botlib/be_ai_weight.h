// Fuzzy weights: the records of a weight file read into trees of
// separators, shared through one cache, and the operations the item-goal,
// weapon and genetic parts call on them.
#pragma once

#include "botlib/be_local.h"

constexpr int MAX_WEIGHTS = 128;          // weights of one file
constexpr int MAX_WEIGHT_FILES = 128;     // files the cache holds
constexpr int WT_BALANCE = 1;             // separator type of a balance value
constexpr int MAX_INVENTORYVALUE = 999999;  // the case value of a default
constexpr int FUZZY_MAX_INVENTORY = BOTLIB_MAX_INVENTORY;  // inventory slots a switch may read
constexpr int FUZZY_MAX_DEPTH = 32;       // switches nested in one weight

struct FuzzySeparator {
	int index;
	int value;
	int type;
	float weight;
	float minweight;
	float maxweight;
	FuzzySeparator *child;
	FuzzySeparator *next;
};

struct Weight {
	char *name;
	FuzzySeparator *firstseperator;
};

struct WeightConfig {
	int numweights;
	Weight weights[MAX_WEIGHTS];
	char filename[MAX_QPATH];
};

extern WeightConfig *weightFileList[MAX_WEIGHT_FILES];

WeightConfig *ReadWeightConfig(const char *filename);
void FreeWeightConfig(WeightConfig *config);
void FreeWeightConfig2(WeightConfig *config);
int FindFuzzyWeight(const WeightConfig *wc, const char *name);
// The inventory holds FUZZY_MAX_INVENTORY ints: every index a file can name.
float FuzzyWeight(const int *inventory, const WeightConfig *wc, int weightnum);
float FuzzyWeightUndecided(const int *inventory, const WeightConfig *wc, int weightnum);
void InterbreedWeightConfigs(WeightConfig *config1, WeightConfig *config2, WeightConfig *configout);
void EvolveWeightConfig(WeightConfig *config);
void ScaleWeight(WeightConfig *config, const char *name, float scale);
void ScaleFuzzyBalanceRange(WeightConfig *config, float scale);
int GeneticSelection(int numranks, const float *rankings);
