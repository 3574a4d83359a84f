// Genetic selection. Not built yet: no selection is made.
#include "botlib/be_local.h"

#include <initializer_list>

int GeneticParentsAndChildSelection(int, const float *, int *parent1, int *parent2, int *child)
{
	for (int *out : {parent1, parent2, child})
		if (out)
			*out = 0;
	return 0;
}
