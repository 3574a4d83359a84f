// Fuzzy weights: weight files read into trees of separators, a cache of
// loaded files shared by every bot, the plain and undecided evaluations,
// interbreeding, mutation and the two scalings.
//
// Weight files come in downloaded archives: hostile text. A switch may read
// only inventory slots 0..255 (the size of every inventory the game module
// hands over), switches nest at most FUZZY_MAX_DEPTH deep, and the cases of
// a switch are walked in loops, so no file can run the reader, the
// evaluations or the freer off the stack, however many cases it holds.
// Recursion happens only per nesting level.
#include "botlib/be_ai_weight.h"

#include <cstdlib>
#include <cstring>

#include "botlib/l_precomp.h"

// Turns weight files into trees that map a bot's inventory counts to a number, and alters the
// balance values in those trees. ReadWeightConfig parses a file into one configuration.
// FindFuzzyWeight gives the position of a weight by name, and the evaluations walk that weight's
// tree from its first separator. Siblings linked by next are the cases of one switch, while child
// leads into a nested switch that stands in for the case's own weight. Cached configurations are
// shared by pointer, so mutation or scaling applied to one is seen by everyone holding it.
WeightConfig *weightFileList[MAX_WEIGHT_FILES];

// [SECTION] READING --------------------------------------------------------------

float BotRandom() { return float(rand() & 0x7fff) / 32767.0f; }

// Frees a list of separators and everything below them.
static void FreeFuzzySeperators(FuzzySeparator *fs)
{
	// The next pointer is saved before the node is freed, since it lies inside that node. A null
	// list is simply an empty walk, which lets half-built trees be passed in.
	while (fs) {
		FuzzySeparator *next = fs->next;
		FreeFuzzySeperators(fs->child);  // one level deeper, at most FUZZY_MAX_DEPTH
		FreeMemory(fs);
		fs = next;
	}
}

// Frees unconditionally, even a configuration that still sits in the cache, so only the failure
// paths of the reader, the shut-down and FreeWeightConfig go through it here. It relies on
// numweights counting just the slots whose name was allocated; a counted slot may still have a
// null tree.
void FreeWeightConfig2(WeightConfig *config)
{
	if (!config)
		return;
	for (int i = 0; i < config->numweights; i++) {
		FreeFuzzySeperators(config->weights[i].firstseperator);
		FreeMemory(config->weights[i].name);
	}
	FreeMemory(config);
}

static bool InWeightCache(const WeightConfig *config)
{
	// Addresses are compared, not file names: a private copy read with caching off is not mistaken
	// for a cached one of the same file.
	for (WeightConfig *cached : weightFileList)
		if (cached == config)
			return true;
	return false;
}

// A cached configuration is shared by every bot that loaded its file, so it
// stays until shut-down; only one read past the cache is the caller's own.
void FreeWeightConfig(WeightConfig *config)
{
	if (!config || InWeightCache(config))
		return;
	FreeWeightConfig2(config);
}

// One number of a return value; a minus reads as 0.
static int ReadValue(PrecompilerSource *source, float *value)
{
	ScriptToken token;
	if (!PC_ReadToken(source, &token)) {
		SourceError(source, "Missing return value");
		return 0;
	}
	// The minus is a token of its own, so the number behind it must still be consumed: "- 5" takes
	// both tokens and yields 0, while a minus followed by anything but a number fails.
	if (!strcmp(token.string, "-")) {
		SourceWarning(source, "negative value set to zero");
		if (!PC_ReadToken(source, &token)) {
			SourceError(source, "Missing return value");
			return 0;
		}
		if (token.type != TokenNumber) {
			SourceError(source, "invalid return value %s", token.string);
			return 0;
		}
		*value = 0;
		return 1;
	}
	if (token.type != TokenNumber) {
		SourceError(source, "invalid return value %s", token.string);
		return 0;
	}
	*value = token.floatvalue;
	return 1;
}

// A return value after "return": a number or balance(weight, min, max), then ";".
static int ReadFuzzyWeight(PrecompilerSource *source, FuzzySeparator *fs)
{
	if (PC_CheckTokenString(source, "balance")) {
		fs->type = WT_BALANCE;
		// For balance(50, 20, 80) the weight becomes 50 with bounds 20 and 80. FuzzyWeight uses
		// the 50, while FuzzyDraw picks between the bounds.
		if (!PC_ExpectTokenString(source, "(") || !ReadValue(source, &fs->weight) || !PC_ExpectTokenString(source, ",")
		    || !ReadValue(source, &fs->minweight) || !PC_ExpectTokenString(source, ",")
		    || !ReadValue(source, &fs->maxweight) || !PC_ExpectTokenString(source, ")"))
			return 0;
	} else {
		fs->type = 0;
		if (!ReadValue(source, &fs->weight))
			return 0;
		// Equal bounds make a plain number fixed for FuzzyDraw too: 5 + r * (5 - 5) is 5 for every
		// r. Type 0 also keeps it out of interbreeding, mutation and scaling.
		fs->minweight = fs->weight;
		fs->maxweight = fs->weight;
	}
	return PC_ExpectTokenString(source, ";");
}

// The memory comes cleared, and the rest depends on that: null child and next end the walks, and a
// separator whose return value is never read weighs 0.
static FuzzySeparator *NewSeparator(PrecompilerSource *source)
{
	FuzzySeparator *fs = static_cast<FuzzySeparator *>(GetClearedMemory(int(sizeof(FuzzySeparator))));
	if (!fs)
		SourceError(source, "out of memory");
	return fs;
}

// A switch after "switch", `depth` being its nesting level (1 for a
// weight's own switch); null on failure, with nothing left allocated.
static FuzzySeparator *ReadFuzzySeperators(PrecompilerSource *source, int depth)
{
	// Checked on entry, before any token is read or memory taken: depth 32 is accepted and 33
	// refused. The same bound limits the recursion of every later tree walk.
	if (depth > FUZZY_MAX_DEPTH) {
		SourceError(source, "switches nested more than %d deep", FUZZY_MAX_DEPTH);
		return nullptr;
	}
	ScriptToken token;
	if (!PC_ExpectTokenString(source, "(") || !PC_ExpectTokenType(source, TokenNumber, NumberInteger, &token))
		return nullptr;
	// The evaluations index the inventory with this number without a check of their own. Comparing
	// as unsigned before the conversion to int keeps a huge number from turning negative and
	// slipping under the limit.
	if (token.intvalue >= unsigned(FUZZY_MAX_INVENTORY)) {
		SourceError(source, "inventory index %u out of range [0, %d]", token.intvalue, FUZZY_MAX_INVENTORY - 1);
		return nullptr;
	}
	int index = int(token.intvalue);
	if (!PC_ExpectTokenString(source, ")") || !PC_ExpectTokenString(source, "{") || !PC_ExpectAnyToken(source, &token))
		return nullptr;

	FuzzySeparator *first = nullptr, *last = nullptr;
	bool founddefault = false;
	bool ok = true;
	// At the top of each round the token already holds the word that starts the next case, or the
	// closing brace. The round therefore ends by reading one token ahead.
	while (ok && strcmp(token.string, "}")) {
		bool isdefault = !strcmp(token.string, "default");
		if (!isdefault && strcmp(token.string, "case")) {
			SourceError(source, "invalid name %s", token.string);
			ok = false;
			break;
		}
		FuzzySeparator *fs = NewSeparator(source);
		if (!fs) {
			ok = false;
			break;
		}
		fs->index = index;
		// Linked into the list before anything further is parsed, so that each later failure can
		// free it through first.
		if (last)
			last->next = fs;
		else
			first = fs;
		last = fs;
		if (isdefault) {
			if (founddefault) {
				SourceError(source, "switch already has a default");
				ok = false;
				break;
			}
			fs->value = MAX_INVENTORYVALUE;
			founddefault = true;
		} else {
			if (!PC_ExpectTokenType(source, TokenNumber, NumberInteger, &token)) {
				ok = false;
				break;
			}
			fs->value = int(token.intvalue);
		}
		if (!PC_ExpectTokenString(source, ":")) {
			ok = false;
			break;
		}
		// Braces around the body of a case are optional; the closing one is demanded only if an
		// opening one was found.
		bool newindent = PC_CheckTokenString(source, "{") != 0;
		if (!PC_ExpectAnyToken(source, &token)) {
			ok = false;
			break;
		}
		if (!strcmp(token.string, "return")) {
			ok = ReadFuzzyWeight(source, fs) != 0;
		} else if (!strcmp(token.string, "switch")) {
			// The nested call consumes its own closing brace and frees its own nodes on failure,
			// so a null child leaves nothing extra to clean up at this level.
			fs->child = ReadFuzzySeperators(source, depth + 1);
			ok = fs->child != nullptr;
		} else {
			SourceError(source, "invalid name %s", token.string);
			ok = false;
		}
		if (ok && newindent)
			ok = PC_ExpectTokenString(source, "}") != 0;
		if (ok)
			ok = PC_ExpectAnyToken(source, &token) != 0;
	}
	// A missing default is added with weight 0, so the list has an upper end. An empty switch thus
	// becomes a single default separator and first is not null on success.
	if (ok && !founddefault) {
		SourceWarning(source, "switch without default");
		FuzzySeparator *fs = NewSeparator(source);
		if (fs) {
			fs->index = index;
			fs->value = MAX_INVENTORYVALUE;
			if (last)
				last->next = fs;
			else
				first = fs;
		} else {
			ok = false;
		}
	}
	// Every failure inside the loop ends up here, where one call frees all cases read so far
	// together with their nested switches.
	if (!ok) {
		FreeFuzzySeperators(first);
		return nullptr;
	}
	return first;
}

// One "weight" definition after its keyword; 0 on failure (what was built
// is freed by the caller through the configuration).
static int ReadWeightDefinition(PrecompilerSource *source, WeightConfig *config)
{
	ScriptToken token;
	if (!PC_ExpectTokenType(source, TokenString, 0, &token))
		return 0;
	StripDoubleQuotes(token.string);
	Weight *w = &config->weights[config->numweights];
	w->name = BotLibCopyString(token.string);
	// The count has not been raised yet, so the freer does not visit this slot.
	if (!w->name) {
		SourceError(source, "out of memory");
		return 0;
	}
	// Counted at once: a failure below frees the name with the rest.
	config->numweights++;
	bool newindent = PC_CheckTokenString(source, "{") != 0;
	if (!PC_ExpectAnyToken(source, &token))
		return 0;
	if (!strcmp(token.string, "switch")) {
		w->firstseperator = ReadFuzzySeperators(source, 1);
		if (!w->firstseperator)
			return 0;
	} else if (!strcmp(token.string, "return")) {
		FuzzySeparator *fs = NewSeparator(source);
		if (!fs)
			return 0;
		// A bare return becomes a one-node tree. Slot 0 is read but does not matter to
		// FuzzyWeight: below 999999 or not, the node has no next and its own weight comes back.
		fs->index = 0;
		fs->value = MAX_INVENTORYVALUE;
		// Attached before its value is read, so a failure in ReadFuzzyWeight leaves the node where
		// the caller's cleanup finds it.
		w->firstseperator = fs;
		if (!ReadFuzzyWeight(source, fs))
			return 0;
	} else {
		SourceError(source, "invalid name %s", token.string);
		return 0;
	}
	if (newindent && !PC_ExpectTokenString(source, "}"))
		return 0;
	return 1;
}

WeightConfig *ReadWeightConfig(const char *filename)
{
	int avail = -1;
	// With the variable at zero, files are cached and shared. Otherwise the file is read afresh
	// each time and the caller must release the result with FreeWeightConfig.
	bool caching = LibVarGetValue("bot_reloadcharacters") == 0.0f;
	if (caching) {
		for (int n = 0; n < MAX_WEIGHT_FILES; n++) {
			WeightConfig *wc = weightFileList[n];
			// The first empty slot is remembered but the search goes on, because the file may sit
			// in a later one.
			if (!wc) {
				if (avail == -1)
					avail = n;
				continue;
			}
			if (!strcmp(wc->filename, filename))
				return wc;
		}
		// Without a free slot the load is refused before any file is opened; going on would store
		// the result at index -1.
		if (avail == -1) {
			botimport.Print(BotPrintError, "weightFileList was full trying to load %s\n", filename);
			return nullptr;
		}
	}
	PC_SetBaseFolder(BOTFILESBASEFOLDER);
	PrecompilerSource *source = LoadSourceFile(filename);
	if (!source) {
		botimport.Print(BotPrintError, "counldn't load %s\n", filename);
		return nullptr;
	}
	WeightConfig *config = static_cast<WeightConfig *>(GetClearedMemory(int(sizeof(WeightConfig))));
	if (!config) {
		botimport.Print(BotPrintError, "counldn't load %s\n", filename);
		FreeSource(source);
		return nullptr;
	}
	Dr_strncpyz(config->filename, filename, int(sizeof(config->filename)));
	ScriptToken token;
	while (PC_ReadToken(source, &token)) {
		if (strcmp(token.string, "weight")) {
			SourceError(source, "invalid name %s", token.string);
			FreeWeightConfig2(config);
			FreeSource(source);
			return nullptr;
		}
		// Not an error: the first 128 weights are kept and the rest of the file is left unread.
		if (config->numweights >= MAX_WEIGHTS) {
			SourceWarning(source, "too many fuzzy weights");
			break;
		}
		if (!ReadWeightDefinition(source, config)) {
			FreeWeightConfig2(config);
			FreeSource(source);
			return nullptr;
		}
	}
	FreeSource(source);
	botimport.Print(BotPrintMessage, "loaded %s\n", filename);
	// Entered only once the whole file has parsed, so a failed load leaves no partial
	// configuration in the cache.
	if (caching)
		weightFileList[avail] = config;
	return config;
}

// Every pointer obtained from the cache is dead after this, so users must let go first;
// BotLibShutdownSteps runs it after the goal and weapon shut-downs. Clearing the slots makes the
// next load read from disk again.
void BotShutdownWeights()
{
	for (WeightConfig *&wc : weightFileList) {
		FreeWeightConfig2(wc);
		wc = nullptr;
	}
}

int FindFuzzyWeight(const WeightConfig *wc, const char *name)
{
	// Names are not checked for duplicates while reading; the first one in file order wins.
	for (int i = 0; i < wc->numweights; i++)
		if (!strcmp(wc->weights[i].name, name))
			return i;
	return -1;
}

// [SECTION] EVALUATION -----------------------------------------------------------

static float FuzzyScale(int v, const FuzzySeparator *fs)
{
	// In 64 bits: case values and counts may lie at the ends of the int range.
	return float(int64_t(v) - fs->value) / float(int64_t(fs->next->value) - fs->value);
}

static float FuzzyWeight_r(const int *inventory, const FuzzySeparator *fs)
{
	for (;;) {
		int v = inventory[fs->index];
		// True only at the first separator, since the loop moves on only when the count has
		// reached the next value. Counts below the first case get that case's weight unblended.
		if (v < fs->value)
			return fs->child ? FuzzyWeight_r(inventory, fs->child) : fs->weight;
		if (!fs->next)
			return fs->weight;
		if (v < fs->next->value) {
			float w1 = fs->child ? FuzzyWeight_r(inventory, fs->child) : fs->weight;
			float w2 = fs->next->child ? FuzzyWeight_r(inventory, fs->next->child) : fs->next->weight;
			// A default is a step, not a slope. With case 10 returning 1 and a default returning
			// 2, a count of 9 gives 1 and a count of 10 or more gives 2.
			if (fs->next->value == MAX_INVENTORYVALUE)
				return w2;
			// The count lies at or above this value and below the next, so the divisor is positive
			// and the scale stays within 0 and 1. Case 10 with weight 100 and case 20 with weight
			// 200 give 0.5 for a count of 15, hence 150.
			float scale = FuzzyScale(v, fs);
			return (1 - scale) * w1 + scale * w2;
		}
		fs = fs->next;
	}
}

static float FuzzyDraw(const FuzzySeparator *fs)
{
	// BotRandom covers 0 to 1 with both ends included, so either bound can come up. Bounds 20 and
	// 80 with a draw of 0.5 give 50.
	return fs->minweight + BotRandom() * (fs->maxweight - fs->minweight);
}

// Walks and blends the cases like FuzzyWeight_r. Where FuzzyDraw supplies the ends, they are drawn
// independently, so the same inventory can give a different result on each call.
static float FuzzyWeightUndecided_r(const int *inventory, const FuzzySeparator *fs)
{
	for (;;) {
		int v = inventory[fs->index];
		if (v < fs->value)
			return fs->child ? FuzzyWeightUndecided_r(inventory, fs->child) : FuzzyDraw(fs);
		if (!fs->next)
			return fs->weight;
		if (v < fs->next->value) {
			float w1 = fs->child ? FuzzyWeightUndecided_r(inventory, fs->child) : FuzzyDraw(fs);
			float w2 = fs->next->child ? FuzzyWeight_r(inventory, fs->next->child) : FuzzyDraw(fs->next);
			if (fs->next->value == MAX_INVENTORYVALUE)
				return w2;
			float scale = FuzzyScale(v, fs);
			return (1 - scale) * w1 + scale * w2;
		}
		fs = fs->next;
	}
}

float FuzzyWeight(const int *inventory, const WeightConfig *wc, int weightnum)
{
	// The number is not checked here: callers must rule out the -1 that FindFuzzyWeight returns
	// for an unknown name.
	return FuzzyWeight_r(inventory, wc->weights[weightnum].firstseperator);
}

float FuzzyWeightUndecided(const int *inventory, const WeightConfig *wc, int weightnum)
{
	return FuzzyWeightUndecided_r(inventory, wc->weights[weightnum].firstseperator);
}

// [SECTION] EVOLUTION ------------------------------------------------------------

static int InterbreedFuzzySeperator_r(const FuzzySeparator *fs1, const FuzzySeparator *fs2, FuzzySeparator *fsout)
{
	for (;;) {
		// The first parent leads the walk and the other two trees are compared with it node by
		// node. Plain weights are passed over, leaving the output's own value.
		if (fs1->child) {
			if (!fs2->child || !fsout->child) {
				botimport.Print(BotPrintError, "cannot interbreed weight configs, unequal child\n");
				return 0;
			}
			if (!InterbreedFuzzySeperator_r(fs1->child, fs2->child, fsout->child))
				return 0;
		} else if (fs1->type == WT_BALANCE) {
			if (fs2->type != WT_BALANCE || fsout->type != WT_BALANCE) {
				botimport.Print(BotPrintError, "cannot interbreed weight configs, unequal balance\n");
				return 0;
			}
			// Parents weighing 20 and 60 give 40. If the output's bounds were 50 and 80, the lower
			// one drops to 40 so that the weight stays inside its range.
			fsout->weight = (fs1->weight + fs2->weight) * 0.5f;
			if (fsout->weight > fsout->maxweight)
				fsout->maxweight = fsout->weight;
			if (fsout->weight < fsout->minweight)
				fsout->minweight = fsout->weight;
		}
		if (!fs1->next)
			return 1;
		if (!fs2->next || !fsout->next) {
			botimport.Print(BotPrintError, "cannot interbreed weight configs, unequal next\n");
			return 0;
		}
		fs1 = fs1->next;
		fs2 = fs2->next;
		fsout = fsout->next;
	}
}

void InterbreedWeightConfigs(WeightConfig *config1, WeightConfig *config2, WeightConfig *configout)
{
	// Weights are paired by position, not by name, so the three configurations should come from
	// files with the same layout.
	if (config1->numweights != config2->numweights || config1->numweights != configout->numweights) {
		botimport.Print(BotPrintError, "cannot interbreed weight configs, unequal numweights\n");
		return;
	}
	for (int i = 0; i < config1->numweights; i++)
		InterbreedFuzzySeperator_r(config1->weights[i].firstseperator, config2->weights[i].firstseperator,
		                           configout->weights[i].firstseperator);
}

static void EvolveFuzzySeperator_r(FuzzySeparator *fs)
{
	for (; fs; fs = fs->next) {
		if (fs->child) {
			EvolveFuzzySeperator_r(fs->child);
		} else if (fs->type == WT_BALANCE) {
			// The usual step is up to half the range either way, and about one time in a hundred
			// up to the full range: bounds 20 and 80 allow 30, rarely 60. With equal bounds the
			// weight cannot move.
			float range = fs->maxweight - fs->minweight;
			if (BotRandom() < 0.01f)
				fs->weight += 2 * (BotRandom() - 0.5f) * range;
			else
				fs->weight += (BotRandom() - 0.5f) * range;
			// The bound gives way rather than the weight, so the range can grow over repeated
			// mutations.
			if (fs->weight < fs->minweight)
				fs->minweight = fs->weight;
			else if (fs->weight > fs->maxweight)
				fs->maxweight = fs->weight;
		}
	}
}

void EvolveWeightConfig(WeightConfig *config)
{
	for (int i = 0; i < config->numweights; i++)
		EvolveFuzzySeperator_r(config->weights[i].firstseperator);
}

static void ScaleFuzzySeperator_r(FuzzySeparator *fs, float scale)
{
	for (; fs; fs = fs->next) {
		if (fs->child) {
			ScaleFuzzySeperator_r(fs->child, scale);
		} else if (fs->type == WT_BALANCE) {
			// The factor applies to the sum of the bounds, so 0.5 lands on their middle. Bounds 10
			// and 30 give 20 at 0.5, while at 1 the 40 is held to 30 and at 0 the result is raised
			// to 10.
			fs->weight = scale * (fs->minweight + fs->maxweight);
			if (fs->weight < fs->minweight)
				fs->weight = fs->minweight;
			else if (fs->weight > fs->maxweight)
				fs->weight = fs->maxweight;
		}
	}
}

void ScaleWeight(WeightConfig *config, const char *name, float scale)
{
	if (scale < 0)
		scale = 0;
	else if (scale > 1)
		scale = 1;
	// An unknown name leaves the configuration untouched without a message.
	int i = FindFuzzyWeight(config, name);
	if (i >= 0)
		ScaleFuzzySeperator_r(config->weights[i].firstseperator, scale);
}

static void ScaleFuzzySeperatorBalanceRange_r(FuzzySeparator *fs, float scale)
{
	for (; fs; fs = fs->next) {
		if (fs->child) {
			ScaleFuzzySeperatorBalanceRange_r(fs->child, scale);
		} else if (fs->type == WT_BALANCE) {
			// The middle is taken before either bound changes, so both move around the same point.
			// Bounds 10 and 30 scaled by 0.5 become 15 and 25; a scale of 0 puts both at 20. The
			// weight itself is not changed.
			float mid = (fs->minweight + fs->maxweight) * 0.5f;
			fs->maxweight = mid + (fs->maxweight - mid) * scale;
			fs->minweight = mid + (fs->minweight - mid) * scale;
			// Bounds given in reverse order stay reversed through the scaling; the upper one is
			// then raised to the lower.
			if (fs->maxweight < fs->minweight)
				fs->maxweight = fs->minweight;
		}
	}
}

void ScaleFuzzyBalanceRange(WeightConfig *config, float scale)
{
	if (scale < 0)
		scale = 0;
	else if (scale > 100)
		scale = 100;
	for (int i = 0; i < config->numweights; i++)
		ScaleFuzzySeperatorBalanceRange_r(config->weights[i].firstseperator, scale);
}
