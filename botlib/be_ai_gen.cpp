// Genetic selection: two parents and a child among ranked bots, for the
// game module's evolving bots. The rankings come from the module (the
// server's bridge checks that all `numranks` floats lie in its memory); a
// negative ranking marks a bot that may not be chosen.
#include "botlib/be_ai_weight.h"

#include <initializer_list>

constexpr int MAX_GENETIC_RANKS = 256;

// One pick favouring high rankings: a running value from a random fraction
// of the sum, less each ranking in turn, ends at a bot with a chance in
// proportion to its ranking. When that finds nothing (no positive sum, or
// float rounding leaves a remainder) a random start walks to the first bot
// that may be chosen.
int GeneticSelection(int numranks, const float *rankings)
{
	float sum = 0;
	for (int i = 0; i < numranks; i++)
		if (rankings[i] >= 0)
			sum += rankings[i];
	if (sum > 0) {
		float select = BotRandom() * sum;
		for (int i = 0; i < numranks; i++) {
			if (rankings[i] < 0)
				continue;
			select -= rankings[i];
			if (select <= 0)
				return i;
		}
	}
	int start = int(BotRandom() * float(numranks));
	if (numranks < 1)
		return 0;
	start %= numranks;
	for (int i = 0; i < numranks; i++) {
		int index = (start + i) % numranks;
		if (rankings[index] >= 0)
			return index;
	}
	return 0;
}

int GeneticParentsAndChildSelection(int numranks, const float *ranks, int *parent1, int *parent2, int *child)
{
	float rankings[MAX_GENETIC_RANKS];
	auto refuse = [&](const char *message) {
		botimport.Print(BotPrintWarning, "%s", message);
		for (int *out : {parent1, parent2, child})
			if (out)
				*out = 0;
		return 0;
	};
	// The module's addresses: none may be missing.
	if (!ranks || !parent1 || !parent2 || !child) {
		for (int *out : {parent1, parent2, child})
			if (out)
				*out = 0;
		return 0;
	}
	if (numranks > MAX_GENETIC_RANKS)
		return refuse("GeneticParentsAndChildSelection: too many bots\n");
	int valid = 0;
	for (int i = 0; i < numranks; i++)
		if (ranks[i] >= 0)
			valid++;
	if (valid < 3)
		return refuse("GeneticParentsAndChildSelection: too few valid bots\n");
	for (int i = 0; i < numranks; i++)
		rankings[i] = ranks[i];
	*parent1 = GeneticSelection(numranks, rankings);
	rankings[*parent1] = -1;
	*parent2 = GeneticSelection(numranks, rankings);
	rankings[*parent2] = -1;
	float max = 0;
	for (int i = 0; i < numranks; i++)
		if (rankings[i] > max)
			max = rankings[i];
	for (int i = 0; i < numranks; i++)
		if (rankings[i] >= 0)
			rankings[i] = max - rankings[i];
	*child = GeneticSelection(numranks, rankings);
	return 1;
}
