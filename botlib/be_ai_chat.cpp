// The chat engine: chat states and their console-message queues over one
// shared heap, the word operations, synonyms and random strings, match
// templates, reply chats and initial chats, and the building of a bot's
// message from a chat line.
//
// Sections (search for "[SECTION]"): WORDS, CHAT STATES, CONSOLE MESSAGES,
// CHAT LINES, SYNONYMS, RANDOM STRINGS, MATCH TEMPLATES, REPLY CHATS,
// INITIAL CHATS, INTEGRITY, BUILDING, MATCHING, REPLIES, DUMPS, SET-UP.
//
// Two kinds of hostile input meet here. Chat files come from downloaded
// archives; console messages and match variables are other players' words,
// and the module's texts and records come from its memory. So every text
// the library grows lives in a buffer of known size and a change that would
// not fit is not made; appends of variables stop at 255 characters; a match
// record's offset and length are clamped to its text; escape numbers
// saturate; and a built message reaches the server only as the argument of
// the chat command it was made for, with the characters that would end or
// split a command line turned into blanks.
#include "botlib/be_ai_chat.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "botlib/l_precomp.h"

// Heads of the loaded lists, set by BotSetupChatAI and null again after BotShutdownChatAI. A null
// head makes the walks below find nothing, so a file that failed to load switches off its own
// feature and no more.
SynonymList *synonyms;
RandomStringList *randomstrings;
MatchTemplate *matchtemplates;
ReplyChat *replychats;

namespace {

// One cached set of initial chats, looked up by the pair of file name and chat name. The entry
// owns `ichat`; several chat states may point to the same one, so a state must not free it while
// it is listed here.
struct InitialChatCacheEntry {
	InitialChat *ichat;
	char filename[MAX_QPATH];
	char chatname[MAX_QPATH];
};

// Indexed directly by handle. Slot 0 stays unused, so that 0 can mean "no state".
BotChatState *botchatstates[MAX_CHATSTATES + 1];
ConsoleMessage *consolemessageheap;
// Head of the list of unused records inside consolemessageheap. A record is either on this list or
// in the queue of one chat state, and its links serve whichever holds it.
ConsoleMessage *freeconsolemessages;
InitialChatCacheEntry *ichatdata[MAX_ICHATCACHE];

// Folds ASCII letters only, so the outcome does not depend on the locale and bytes above 127
// compare as they are.
int ChatToUpper(int c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

bool CharsEqual(char a, char b, int casesensitive)
{
	return casesensitive ? a == b : ChatToUpper(static_cast<unsigned char>(a)) == ChatToUpper(static_cast<unsigned char>(b));
}

// These few characters are the whole notion of a word boundary for the word functions. "bot" is
// found as a word in "bot, hi" but not in "bot?", since a question mark is not among them.
bool IsWordEnd(char c) { return c == '\0' || c == ' ' || c == '!' || c == ',' || c == '.'; }

// The bump allocator of a block measured by a first pass: in that pass
// `block` is null, nothing is written and only the size is added up.
struct BlockBuilder {
	// Start of the block in the building pass. Parsers test the pointers they get from BlockAlloc
	// to know whether they may write.
	char *block;
	// Bytes handed out so far. After the measuring pass this is the size to allocate; it has to go
	// back to 0 before the building pass.
	int used;
};

void *BlockAlloc(BlockBuilder *b, int bytes)
{
	// Rounds up to a multiple of 8, so that the next record starts on an 8-byte step whatever text
	// came before it: 13 becomes 20, then 16 once the low bits are cleared. Both passes must ask
	// for the same sizes, or the second would run past the measured block.
	bytes = (bytes + 7) & ~7;
	void *p = b->block ? b->block + b->used : nullptr;
	b->used += bytes;
	return p;
}

// Returns null in the measuring pass but still counts the text with its terminator, so callers
// must make this call in both passes.
char *BlockString(BlockBuilder *b, const char *s)
{
	char *p = static_cast<char *>(BlockAlloc(b, int(strlen(s)) + 1));
	if (p)
		strcpy(p, s);
	return p;
}

// A zone block holding a record and, after it, a copy of `s`.
template <class T> T *RecordWithString(const char *s, char **copy)
{
	size_t len = strlen(s);
	// Record and text share one allocation, so a single FreeMemory on the record releases both and
	// the text must not be freed by itself. The block comes cleared, which leaves the `next` links
	// null.
	T *rec = static_cast<T *>(GetClearedMemory(int(sizeof(T) + len + 1)));
	if (!rec)
		return nullptr;
	*copy = reinterpret_cast<char *>(rec) + sizeof(T);
	memcpy(*copy, s, len + 1);
	return rec;
}

} // namespace

// [SECTION] WORDS ----------------------------------------------------------------

int StringContains(const char *str1, const char *str2, int casesensitive)
{
	if (!str1 || !str2)
		return -1;
	// The last start at which str2 still fits: for "abcd" and "cd" it is 2, so starts 0, 1 and 2
	// are tried. It is negative when str2 is the longer text, and the loop then does not run.
	int len = int(strlen(str1)) - int(strlen(str2));
	for (int index = 0; index <= len; index++, str1++) {
		int i = 0;
		while (str2[i] && CharsEqual(str1[i], str2[i], casesensitive))
			i++;
		// Reaching the end of str2 means that everything before it agreed. An empty str2 therefore
		// matches at index 0.
		if (!str2[i])
			return index;
	}
	return -1;
}

// Like StringContains, but a hit has to begin at the start of str1 or just behind a word end, and
// a word end must follow it: "all" is not found in "call" or "allow". Returns a pointer into str1
// itself, which the replacing functions write through.
char *StringContainsWord(char *str1, const char *str2, int casesensitive)
{
	int len = int(strlen(str1)) - int(strlen(str2));
	// `tries` counts start positions, not characters, so this limit is generous; the search mostly
	// ends by running out of text further down.
	for (int tries = 0; tries <= len; tries++) {
		int j = 0;
		while (str2[j] && CharsEqual(str1[j], str2[j], casesensitive))
			j++;
		if (!str2[j] && IsWordEnd(str1[j]))
			return str1;
		// On past the next word end.
		str1++;
		// The same characters as in IsWordEnd, without the terminator: the end of the text has to
		// be told apart, since nothing may be stepped over there.
		while (*str1 && !(*str1 == ' ' || *str1 == '!' || *str1 == ',' || *str1 == '.'))
			str1++;
		if (!*str1)
			return nullptr;
		str1++;
	}
	return nullptr;
}

// Replaces in place, from left to right. `size` is the whole buffer with its terminator; a
// replacement that would not fit is left out and the scan goes on behind it.
void StringReplaceWords(char *string, const char *synonym, const char *replacement, int size)
{
	int synlen = int(strlen(synonym));
	int replen = int(strlen(replacement));
	if (!synlen)
		return;
	char *str = StringContainsWord(string, synonym, false);
	while (str) {
		// An occurrence inside the replacement itself stays.
		char *str2 = StringContainsWord(string, replacement, false);
		while (str2) {
			// With synonym "flag" and replacement "the flag", the text "get the flag" has the
			// replacement at 4 and the synonym at 8. 8 lies within 4 to 11, so the word is already
			// part of the wanted form; without this test each call would add another "the".
			if (str2 <= str && str < str2 + replen)
				break;
			str2 = StringContainsWord(str2 + 1, replacement, false);
		}
		if (!str2) {
			int length = int(strlen(string));
			// Strictly less, to keep a byte for the terminator. In a buffer of 256, a text of 250
			// may swap a word of 2 for one of 7 (255), but not for one of 8 (256).
			if (length - synlen + replen < size) {
				// The tail moves first, terminator included, because a longer replacement would
				// otherwise overwrite its beginning. The two ranges overlap, hence memmove.
				memmove(str + replen, str + synlen, strlen(str + synlen) + 1);
				memcpy(str, replacement, size_t(replen));
			}
		}
		// Past what stands there now; never behind the occurrence.
		int step = replen > 0 ? replen : 1;
		// When the replacement was left out for lack of room, the step may reach beyond the end of
		// the text. Searching from there would read behind the terminator.
		if (size_t(str - string) + size_t(step) > strlen(string))
			break;
		str = StringContainsWord(str + step, synonym, false);
	}
}

// True for whatever is not an ASCII letter, a digit or one of the listed signs, so control
// characters, bytes above 127 and even '!' count as white space.
static bool IsWhiteSpace(char c)
{
	unsigned char u = static_cast<unsigned char>(c);
	if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
		return false;
	// The terminator counts as white space too, so callers must test for the end of the text
	// before they ask.
	return !(c && strchr("()?:'/,.[]-_+=", c));
}

// Turns runs of white space into one blank and drops them at both ends, in place: "  hi!!  all "
// becomes "hi all". The text can only get shorter, so no size is needed.
void UnifyWhiteSpaces(char *string)
{
	if (!string)
		return;
	char *ptr = string;
	while (*ptr) {
		char *oldptr = ptr;
		while (*ptr && IsWhiteSpace(*ptr))
			ptr++;
		if (ptr > oldptr) {
			// No blank for a run at the very start or the very end. Elsewhere the run is at least
			// one character long, so the blank fits in its place.
			if (oldptr > string && *ptr)
				*oldptr++ = ' ';
			memmove(oldptr, ptr, strlen(ptr) + 1);
			ptr = oldptr;
		}
		while (*ptr && !IsWhiteSpace(*ptr))
			ptr++;
	}
}

void BotRemoveTildes(char *message)
{
	for (int i = 0; message[i]; i++) {
		if (message[i] == '~')
			memmove(&message[i], &message[i + 1], strlen(&message[i + 1]) + 1);
	}
}

// The first entry of a list is the preferred form, and the others are turned into it. Lists work
// one after another on the same text, so a later list sees what an earlier one wrote.
void BotReplaceSynonymsSized(char *string, unsigned long context, int size)
{
	for (SynonymList *syn = synonyms; syn; syn = syn->next) {
		// Contexts are bit sets and one shared bit is enough: a list under context 6 is used for a
		// request of 2.
		if (!(syn->context & context))
			continue;
		for (Synonym *s = syn->firstsynonym->next; s; s = s->next)
			StringReplaceWords(string, s->string, syn->firstsynonym->string, size);
	}
}

// The module's text is a buffer of BOTLIB_MAX_MESSAGE bytes (the server's
// bridge checks all of them).
void BotReplaceSynonyms(char *string, unsigned int context)
{
	if (string)
		BotReplaceSynonymsSized(string, context, MAX_MESSAGE_SIZE);
}

// Unlike BotReplaceSynonymsSized, this picks one entry by weight and turns the rest of the list
// into it, which varies the wording of built messages.
void BotReplaceWeightedSynonyms(char *string, unsigned long context, int size)
{
	for (SynonymList *syn = synonyms; syn; syn = syn->next) {
		if (!(syn->context & context))
			continue;
		float w = BotRandom() * syn->totalweight;
		// A list whose weights add up to nothing has no entry to draw, so its words stay as they
		// are; the same goes for a draw of exactly 0.
		if (w <= 0)
			continue;
		float curw = 0;
		Synonym *chosen = nullptr;
		for (Synonym *s = syn->firstsynonym; s; s = s->next) {
			curw += s->weight;
			// Weights 1, 2 and 1 add up to 4. A draw of 0.5 gives w = 2; the running sums are 1
			// and then 3, so the second entry is chosen.
			if (w < curw) {
				chosen = s;
				break;
			}
		}
		// Rounding in the running sum can leave w at or above the last sum. The text is then left
		// alone for this list.
		if (!chosen)
			continue;
		for (Synonym *s = syn->firstsynonym; s; s = s->next) {
			if (s != chosen)
				StringReplaceWords(string, s->string, chosen->string, size);
		}
	}
}

// Visits the text word by word and makes at most one replacement at each word, from the first list
// that has it. BotReplaceSynonymsSized instead runs every list of the context over the whole text.
void BotReplaceReplySynonyms(char *string, unsigned long context, int size)
{
	char *str1 = string;
	for (;;) {
		// Compared as a signed byte, so characters from 128 on are negative and are passed over
		// like blanks.
		while (*str1 && static_cast<signed char>(*str1) <= ' ')
			str1++;
		if (!*str1)
			break;
		bool replaced = false;
		for (SynonymList *syn = synonyms; syn && !replaced; syn = syn->next) {
			if (!(syn->context & context))
				continue;
			const char *first = syn->firstsynonym->string;
			for (Synonym *s = syn->firstsynonym->next; s; s = s->next) {
				// The search may hit further along in the text. Only a hit at the current word
				// counts; later ones get their turn when the walk reaches them.
				if (StringContainsWord(str1, s->string, false) != str1)
					continue;
				// The preferred form already stands here. With synonym "red" and preferred form
				// "red flag", the text "red flag" would otherwise become "red flag flag".
				if (StringContainsWord(str1, first, false) == str1)
					continue;
				int synlen = int(strlen(s->string));
				int replen = int(strlen(first));
				if (int(strlen(string)) - synlen + replen < size) {
					memmove(str1 + replen, str1 + synlen, strlen(str1 + synlen) + 1);
					memcpy(str1, first, size_t(replen));
				}
				// Set even when the replacement did not fit, so that no other list tries its luck
				// on the same word.
				replaced = true;
				break;
			}
		}
		while (static_cast<signed char>(*str1) > ' ')
			str1++;
		if (!*str1)
			break;
	}
}

// Draws one line of the named list; the name must agree in case. The result points into the loaded
// data and must not be changed or freed. Null means that no list of that name gave a line.
const char *RandomString(const char *name)
{
	for (RandomStringList *list = randomstrings; list; list = list->next) {
		if (strcmp(list->string, name))
			continue;
		float u = BotRandom();
		// An empty list does not end the search, since another list of the same name may follow.
		// The random number has been used up by then.
		if (!list->numstrings)
			continue;
		// With 4 strings and a draw of 0.6, 2.4 is cut to 2, which is the third entry in held
		// order. Should n reach the number of strings, the walk ends on null and the search goes
		// on.
		int n = int(float(list->numstrings) * u);
		RandomStringEntry *rs = list->firstrandomstring;
		for (int i = 0; i < n && rs; i++)
			rs = rs->next;
		if (rs)
			return rs->string;
	}
	return nullptr;
}

// [SECTION] CHAT STATES ----------------------------------------------------------

BotChatState *BotChatStateFromHandle(int handle)
{
	// The handle check shared by the functions here that take a chat state; they give up when it
	// yields null.
	return BotStateFromHandle(botchatstates, MAX_CHATSTATES, handle, "chat");
}

// Returns a handle from 1 up, or 0 both when the table is full and when memory runs out. The
// cleared record is a valid start: no chats, an empty queue, gender 0 and no pending message.
int BotAllocChatState()
{
	for (int i = 1; i <= MAX_CHATSTATES; i++) {
		if (!botchatstates[i]) {
			botchatstates[i] = static_cast<BotChatState *>(GetClearedMemory(int(sizeof(BotChatState))));
			return botchatstates[i] ? i : 0;
		}
	}
	return 0;
}

// Initial chats in the cache are every bot's of that character: only a
// state's own copy (loaded while bot_reloadcharacters was set) is freed.
static void BotReleaseInitialChat(InitialChat *ichat)
{
	// Ownership is decided by comparing pointers with the cache, not by a mark in the state, so
	// the cache must still be filled when this runs.
	for (const InitialChatCacheEntry *entry : ichatdata)
		if (entry && entry->ichat == ichat)
			return;
	FreeMemory(ichat);
}

void BotFreeChatFile(int chatstate)
{
	BotChatState *cs = BotChatStateFromHandle(chatstate);
	if (!cs)
		return;
	BotReleaseInitialChat(cs->chat);
	// Without this the state would keep a pointer to chats that may be gone, and a second release
	// would free them twice.
	cs->chat = nullptr;
}

void BotFreeChatState(int handle)
{
	BotChatState *cs = BotChatStateFromHandle(handle);
	if (!cs)
		return;
	// Chats and messages go before the state itself, because both calls find the state through its
	// handle. The table slot is cleared last for the same reason.
	BotFreeChatFile(handle);
	// The records belong to the heap shared by the chat states, so they have to be handed back one
	// by one. The handle passed is that of the head, so each round removes one message and the
	// loop ends.
	while (cs->firstmessage)
		BotRemoveConsoleMessage(handle, cs->firstmessage->handle);
	FreeMemory(cs);
	botchatstates[handle] = nullptr;
}

void BotSetChatName(int chatstate, const char *name, int client)
{
	BotChatState *cs = BotChatStateFromHandle(chatstate);
	if (!cs)
		return;
	// The client on whose behalf BotEnterChat later issues the chat command.
	cs->client = client;
	memset(cs->name, 0, sizeof(cs->name));
	Dr_strncpyz(cs->name, name ? name : "", int(sizeof(cs->name)));
}

void BotSetChatGender(int chatstate, int gender)
{
	BotChatState *cs = BotChatStateFromHandle(chatstate);
	if (!cs)
		return;
	// BotReplyChat reads 1 as female, 2 as male and 0 as neither. Other numbers become 0, so one
	// of the three gender keys holds for a state.
	cs->gender = (gender == 1 || gender == 2) ? gender : 0;
}

// Length of the pending message with its tildes still in it. BotGetChatMessage strips tildes, so
// it may deliver a shorter text.
int BotChatLength(int chatstate)
{
	BotChatState *cs = BotChatStateFromHandle(chatstate);
	return cs ? int(strlen(cs->chatmessage)) : 0;
}

// Takes the pending message out of the state. The message is dropped even when there is no buffer
// to copy it to, so a second call yields an empty text.
void BotGetChatMessage(int chatstate, char *buf, int size)
{
	BotChatState *cs = BotChatStateFromHandle(chatstate);
	if (!cs)
		return;
	BotRemoveTildes(cs->chatmessage);
	if (size >= 1 && buf)
		Dr_strncpyz(buf, cs->chatmessage, size);
	cs->chatmessage[0] = '\0';
}

// The message as the argument of a chat command: what would end the command
// line, split it into more, or close a quote becomes a blank.
static void BotChatCommandText(char *message)
{
	// One character is exchanged for one, so the length stays the same: `hi;all` becomes `hi all`.
	for (char *c = message; *c; c++) {
		if (*c == '\n' || *c == '\r' || *c == ';' || *c == '"')
			*c = ' ';
	}
}

// Sends the pending message and empties it, so a message goes out once. With nothing pending, for
// instance after a failed build, no command is issued.
void BotEnterChat(int chatstate, int clientto, int sendto)
{
	BotChatState *cs = BotChatStateFromHandle(chatstate);
	if (!cs || !cs->chatmessage[0])
		return;
	BotRemoveTildes(cs->chatmessage);
	// In test mode the line is printed and no command is issued, so the blanking for the command
	// line is not needed.
	if (LibVarGetValue("bot_testichat")) {
		botimport.Print(BotPrintMessage, "%s\n", cs->chatmessage);
	} else {
		BotChatCommandText(cs->chatmessage);
		// 1 speaks to the team, 2 to the single client `clientto`, and other values to everyone.
		// `clientto` matters only for 2.
		switch (sendto) {
		case 1: EA_Command(cs->client, va("say_team %s", cs->chatmessage)); break;
		case 2: EA_Command(cs->client, va("tell %d %s", clientto, cs->chatmessage)); break;
		default: EA_Command(cs->client, va("say %s", cs->chatmessage)); break;
		}
	}
	cs->chatmessage[0] = '\0';
}

// [SECTION] CONSOLE MESSAGES -----------------------------------------------------

static void InitConsoleMessageHeap()
{
	// A hunk block: it stays until the engine clears the hunk.
	consolemessageheap = nullptr;
	freeconsolemessages = nullptr;
	// The size of the pool for the chat states together. When it cannot be set up, both pointers
	// stay null and queueing reports an empty heap.
	int max_messages = LibVarInteger("max_messages", "1024");
	if (max_messages < 1)
		return;
	// Multiplied in 64 bits, so that a very large setting is caught by the test below instead of
	// wrapping to a small size.
	int64_t bytes = int64_t(max_messages) * int64_t(sizeof(ConsoleMessage));
	if (bytes > INT_MAX)
		return;
	consolemessageheap = static_cast<ConsoleMessage *>(GetClearedHunkMemory(int(bytes)));
	if (!consolemessageheap)
		return;
	// Chains the records in order, with null at both ends, which makes the whole array the first
	// free list.
	for (int i = 0; i < max_messages; i++) {
		consolemessageheap[i].prev = i > 0 ? &consolemessageheap[i - 1] : nullptr;
		consolemessageheap[i].next = i < max_messages - 1 ? &consolemessageheap[i + 1] : nullptr;
	}
	freeconsolemessages = consolemessageheap;
}

// Takes the head of the free list, or returns null when it is empty. The record still carries its
// old links and contents, so the caller has to set every field.
static ConsoleMessage *AllocConsoleMessage()
{
	ConsoleMessage *message = freeconsolemessages;
	if (freeconsolemessages)
		freeconsolemessages = freeconsolemessages->next;
	if (freeconsolemessages)
		freeconsolemessages->prev = nullptr;
	return message;
}

// Puts a record at the head of the free list. Both links are overwritten, so it must already be
// out of its queue.
static void FreeConsoleMessage(ConsoleMessage *message)
{
	if (freeconsolemessages)
		freeconsolemessages->prev = message;
	message->prev = nullptr;
	message->next = freeconsolemessages;
	freeconsolemessages = message;
}

void BotQueueConsoleMessage(int chatstate, int type, const char *message)
{
	BotChatState *cs = BotChatStateFromHandle(chatstate);
	if (!cs)
		return;
	// Taken before the handle is advanced, so a message lost to an empty heap uses up no handle.
	ConsoleMessage *m = AllocConsoleMessage();
	if (!m) {
		botimport.Print(BotPrintError, "empty console message heap\n");
		return;
	}
	cs->handle++;
	// Handles run from 1 to MAX_CONSOLE_HANDLE and then start again at 1. 0 is left out because
	// BotNextConsoleMessage returns it for "nothing queued".
	if (cs->handle <= 0 || cs->handle > MAX_CONSOLE_HANDLE)
		cs->handle = 1;
	m->handle = cs->handle;
	m->time = AAS_Time();
	m->type = type;
	Dr_strncpyz(m->message, message ? message : "", MAX_MESSAGE_SIZE);
	m->next = nullptr;
	// Added at the tail, while reading takes the head, so messages come out in the order they
	// arrived.
	if (cs->lastmessage) {
		cs->lastmessage->next = m;
		m->prev = cs->lastmessage;
		cs->lastmessage = m;
	} else {
		cs->lastmessage = m;
		cs->firstmessage = m;
		m->prev = nullptr;
	}
	cs->numconsolemessages++;
}

// Copies the oldest message and leaves it in the queue. The same one is returned until the caller
// passes its handle to BotRemoveConsoleMessage.
int BotNextConsoleMessage(int chatstate, BotConsoleMessage *cm)
{
	BotChatState *cs = BotChatStateFromHandle(chatstate);
	if (!cs)
		return 0;
	ConsoleMessage *first = cs->firstmessage;
	if (!first || !cm)
		return 0;
	cm->handle = first->handle;
	cm->time = first->time;
	cm->type = first->type;
	Dr_strncpyz(cm->message, first->message, int(sizeof(cm->message)));
	return cm->handle;
}

// Takes a message out wherever it stands in the queue; a handle that is not found changes nothing.
void BotRemoveConsoleMessage(int chatstate, int handle)
{
	BotChatState *cs = BotChatStateFromHandle(chatstate);
	if (!cs)
		return;
	for (ConsoleMessage *m = cs->firstmessage; m; m = m->next) {
		if (m->handle != handle)
			continue;
		// At either end of the queue there is no neighbour to relink, so the first or last pointer
		// of the state moves instead. For the sole message both become null.
		if (m->next)
			m->next->prev = m->prev;
		else
			cs->lastmessage = m->prev;
		if (m->prev)
			m->prev->next = m->next;
		else
			cs->firstmessage = m->next;
		// From here on m->next leads into the free list, so the loop must not go on; it returns.
		FreeConsoleMessage(m);
		cs->numconsolemessages--;
		return;
	}
}

int BotNumConsoleMessages(int chatstate)
{
	BotChatState *cs = BotChatStateFromHandle(chatstate);
	return cs ? cs->numconsolemessages : 0;
}

// [SECTION] CHAT LINES -----------------------------------------------------------

// One chat line into `out` (MAX_MESSAGE_SIZE bytes): components joined,
// references stored as escapes.
static int BotLoadChatMessage(PrecompilerSource *source, char *out)
{
	// Reads components up to the closing semicolon. The line `"hi ", 0, smile;` is stored as the
	// text, then v0 between two escape characters, then rsmile between two escape characters.
	// BotExpandChatMessage2 resolves these references when the line is used.
	out[0] = '\0';
	int length = 0;
	for (;;) {
		ScriptToken token;
		if (!PC_ExpectAnyToken(source, &token))
			return 0;
		// The extra room is for the escape characters and the letter put around a name.
		char component[MAX_TOKEN + 16];
		if (token.type == TokenString) {
			StripDoubleQuotes(token.string);
			Dr_strncpyz(component, token.string, int(sizeof(component)));
		} else if (token.type == TokenName) {
			snprintf(component, sizeof(component), "%cr%s%c", ESCAPE_CHAR, token.string, ESCAPE_CHAR);
		} else if (token.type == TokenNumber && (token.subtype & NumberInteger)) {
			// The number is stored unchecked; whether such a variable exists is decided at
			// expansion.
			snprintf(component, sizeof(component), "%cv%ld%c", ESCAPE_CHAR, long(token.intvalue), ESCAPE_CHAR);
		} else {
			SourceError(source, "unknown message component %s", token.string);
			return 0;
		}
		int add = int(strlen(component));
		// One byte is kept for the terminator. 200 characters and a component of 55 just fit; one
		// of 56 makes the whole line an error.
		if (length + add > MAX_MESSAGE_SIZE - 1) {
			SourceError(source, "chat message too long");
			return 0;
		}
		// Copies the terminator along, so `out` is a complete string after each component.
		memcpy(out + length, component, size_t(add) + 1);
		length += add;
		if (PC_CheckTokenString(source, ";"))
			return 1;
		if (!PC_ExpectTokenString(source, ","))
			return 0;
	}
}

// [SECTION] SYNONYMS -------------------------------------------------------------

static int BotParseSynonyms(PrecompilerSource *source, BlockBuilder *b, SynonymList **out)
{
	// The bits that each open brace added, so that its closing brace can take them away again.
	unsigned long contextstack[MAX_SYNONYM_CONTEXTS];
	int numcontextlevels = 0;
	unsigned long context = 0;
	SynonymList *last = nullptr;
	ScriptToken token;
	while (PC_ReadToken(source, &token)) {
		if (token.type == TokenNumber) {
			if (numcontextlevels >= MAX_SYNONYM_CONTEXTS) {
				SourceError(source, "more than %d context levels", MAX_SYNONYM_CONTEXTS);
				return 0;
			}
			contextstack[numcontextlevels++] = token.intvalue;
			// Nested contexts add up: in `1 { 2 { [a] } [b] }`, list a gets context 3 and list b
			// gets 1.
			context |= token.intvalue;
			if (!PC_ExpectTokenString(source, "{"))
				return 0;
		} else if (token.type == TokenPunctuation) {
			if (!strcmp(token.string, "}")) {
				if (numcontextlevels <= 0) {
					SourceError(source, "too many }");
					return 0;
				}
				// Clears the bits of the innermost level, whether or not an outer level named the
				// same ones.
				context &= ~contextstack[--numcontextlevels];
			} else if (!strcmp(token.string, "[")) {
				// In the measuring pass this is null and the list is merely parsed. The calls to
				// BlockAlloc and BlockString stand outside the null tests so that both passes add
				// up the same size.
				SynonymList *syn = static_cast<SynonymList *>(BlockAlloc(b, int(sizeof(SynonymList))));
				if (syn) {
					syn->context = context;
					if (last)
						last->next = syn;
					else
						*out = syn;
					last = syn;
				}
				Synonym *lastsyn = nullptr;
				int numsynonyms = 0;
				for (;;) {
					if (!PC_ExpectTokenString(source, "(") || !PC_ExpectTokenType(source, TokenString, 0, &token))
						return 0;
					StripDoubleQuotes(token.string);
					if (!token.string[0]) {
						SourceError(source, "empty string");
						return 0;
					}
					Synonym *s = static_cast<Synonym *>(BlockAlloc(b, int(sizeof(Synonym))));
					// Copied before the weight is read, because that goes into the same token and
					// overwrites the string.
					char *text = BlockString(b, token.string);
					if (!PC_ExpectTokenString(source, ",") || !PC_ExpectTokenType(source, TokenNumber, 0, &token)
					    || !PC_ExpectTokenString(source, ")"))
						return 0;
					// A record here implies a list above, as both come from the same builder in
					// the same pass.
					if (s) {
						s->string = text;
						s->weight = token.floatvalue;
						// Kept as a sum, so that BotReplaceWeightedSynonyms can scale its draw
						// without walking the list first.
						syn->totalweight += s->weight;
						if (lastsyn)
							lastsyn->next = s;
						else
							syn->firstsynonym = s;
						lastsyn = s;
					}
					numsynonyms++;
					if (PC_CheckTokenString(source, "]"))
						break;
					if (!PC_ExpectTokenString(source, ","))
						return 0;
				}
				// The first entry is the form to use and the others are what gets replaced, so one
				// alone would do nothing. Accepted lists thus have a first entry, which the
				// replacing functions use without a test.
				if (numsynonyms < 2) {
					SourceError(source, "synonym must have at least two entries");
					return 0;
				}
			} else {
				SourceError(source, "unexpected %s", token.string);
				return 0;
			}
		}
	}
	if (numcontextlevels > 0) {
		SourceError(source, "missing }");
		return 0;
	}
	return 1;
}

// Reads a file twice: to measure one block, then to build in it. `parse`
// writes through the builder only when it has a block.
template <class T>
static T *BotLoadMeasured(const char *filename, int (*parse)(PrecompilerSource *, BlockBuilder *, T **))
{
	PC_SetBaseFolder(BOTFILESBASEFOLDER);
	BlockBuilder b = {nullptr, 0};
	T *result = nullptr;
	for (int pass = 0; pass < 2; pass++) {
		PrecompilerSource *source = LoadSourceFile(filename);
		if (!source) {
			botimport.Print(BotPrintError, "counldn't load %s\n", filename);
			return nullptr;
		}
		// The first pass has left the exact size in b.used. It is reset so that the same requests,
		// in the same order, now give places from the start of the block.
		if (pass == 1) {
			b.block = static_cast<char *>(GetClearedHunkMemory(b.used));
			b.used = 0;
			if (!b.block) {
				FreeSource(source);
				return nullptr;
			}
		}
		int ok = parse(source, &b, &result);
		FreeSource(source);
		if (!ok)
			return nullptr;
		// Nothing was asked for, so there is nothing to build. The file counts as loaded and the
		// result is an empty list.
		if (pass == 0 && !b.used)
			break;
	}
	botimport.Print(BotPrintMessage, "loaded %s\n", filename);
	return result;
}

SynonymList *BotLoadSynonyms(const char *filename) { return BotLoadMeasured<SynonymList>(filename, BotParseSynonyms); }

// [SECTION] RANDOM STRINGS -------------------------------------------------------

static int BotParseRandomStrings(PrecompilerSource *source, BlockBuilder *b, RandomStringList **out)
{
	RandomStringList *last = nullptr;
	ScriptToken token;
	char chatmessage[MAX_MESSAGE_SIZE];
	while (PC_ReadToken(source, &token)) {
		if (token.type != TokenName) {
			SourceError(source, "unknown random %s", token.string);
			return 0;
		}
		RandomStringList *list = static_cast<RandomStringList *>(BlockAlloc(b, int(sizeof(RandomStringList))));
		// The name is copied at once, as the token is reused for what follows.
		char *name = BlockString(b, token.string);
		if (list) {
			list->string = name;
			if (last)
				last->next = list;
			else
				*out = list;
			last = list;
		}
		if (!PC_ExpectTokenString(source, "=") || !PC_ExpectTokenString(source, "{"))
			return 0;
		// A list may have no lines at all. It is kept with a count of 0, which RandomString skips.
		while (!PC_CheckTokenString(source, "}")) {
			if (!BotLoadChatMessage(source, chatmessage))
				return 0;
			RandomStringEntry *rs = static_cast<RandomStringEntry *>(BlockAlloc(b, int(sizeof(RandomStringEntry))));
			char *text = BlockString(b, chatmessage);
			if (rs) {
				rs->string = text;
				// Added at the front, so the strings are held in the reverse order of the file;
				// for a random draw this makes no difference.
				rs->next = list->firstrandomstring;
				list->firstrandomstring = rs;
				list->numstrings++;
			}
		}
	}
	return 1;
}

RandomStringList *BotLoadRandomStrings(const char *filename)
{
	return BotLoadMeasured<RandomStringList>(filename, BotParseRandomStrings);
}

// [SECTION] MATCH TEMPLATES ------------------------------------------------------

static void BotFreeMatchPieces(MatchPiece *mp)
{
	while (mp) {
		MatchPiece *nextmp = mp->next;
		for (MatchString *ms = mp->firststring; ms;) {
			MatchString *nextms = ms->next;
			FreeMemory(ms);
			ms = nextms;
		}
		FreeMemory(mp);
		mp = nextmp;
	}
}

// Pieces up to and with `endtoken`; 0 on an error (nothing left allocated).
// The end of the file where a piece should start ends the list.
static int BotLoadMatchPieces(PrecompilerSource *source, const char *endtoken, MatchPiece **out)
{
	MatchPiece *first = nullptr, *last = nullptr;
	bool lastwasvariable = false;
	ScriptToken token;
	// Captures `first` by reference, so it frees whatever has been linked by the time of the
	// error. `*out` becomes null, so the caller's own clean-up does not free the pieces again.
	auto fail = [&] {
		BotFreeMatchPieces(first);
		*out = nullptr;
		return 0;
	};
	while (PC_ReadToken(source, &token)) {
		MatchPiece *mp = static_cast<MatchPiece *>(GetClearedMemory(int(sizeof(MatchPiece))));
		if (!mp)
			return fail();
		// Linked before it is filled in, so that an error while reading this piece still frees it.
		if (last)
			last->next = mp;
		else
			first = mp;
		last = mp;
		if (token.type == TokenNumber && (token.subtype & NumberInteger)) {
			// The number becomes an index into the variables of a BotMatch in StringsMatch, which
			// does not check it again.
			if (token.intvalue >= unsigned(MAX_MATCHVARIABLES)) {
				SourceError(source, "can't have more than %d match variables", MAX_MATCHVARIABLES);
				return fail();
			}
			// A variable ends where the next string is found. Of two in a row, the first would
			// have nothing to end it and get no length.
			if (lastwasvariable) {
				SourceError(source, "not allowed to have adjacent variables");
				return fail();
			}
			lastwasvariable = true;
			mp->type = MT_VARIABLE;
			mp->variable = int(token.intvalue);
		} else if (token.type == TokenString) {
			mp->type = MT_STRING;
			// A piece with an empty alternative may match nothing at all. It then does not part
			// the variables around it, so `0, "a"|"", 1` is refused like two adjacent variables.
			bool emptystring = false;
			MatchString *lastms = nullptr;
			for (;;) {
				StripDoubleQuotes(token.string);
				char *copy;
				MatchString *ms = RecordWithString<MatchString>(token.string, &copy);
				if (!ms)
					return fail();
				ms->string = copy;
				if (!copy[0])
					emptystring = true;
				if (lastms)
					lastms->next = ms;
				else
					mp->firststring = ms;
				lastms = ms;
				if (!PC_CheckTokenString(source, "|"))
					break;
				if (!PC_ExpectTokenType(source, TokenString, 0, &token))
					return fail();
			}
			if (!emptystring)
				lastwasvariable = false;
		} else {
			SourceError(source, "invalid token %s", token.string);
			return fail();
		}
		if (PC_CheckTokenString(source, endtoken))
			break;
		if (!PC_ExpectTokenString(source, ","))
			return fail();
	}
	*out = first;
	return 1;
}

void BotFreeMatchTemplates(MatchTemplate *mt)
{
	while (mt) {
		MatchTemplate *next = mt->next;
		BotFreeMatchPieces(mt->first);
		FreeMemory(mt);
		mt = next;
	}
}

// Reads blocks of the form `context { pieces = (type, subtype); }`. Each template allocates its
// own memory, unlike synonyms and random strings, and an error throws away the whole file.
MatchTemplate *BotLoadMatchTemplates(const char *matchfile)
{
	PC_SetBaseFolder(BOTFILESBASEFOLDER);
	PrecompilerSource *source = LoadSourceFile(matchfile);
	if (!source) {
		botimport.Print(BotPrintError, "counldn't load %s\n", matchfile);
		return nullptr;
	}
	MatchTemplate *first = nullptr, *last = nullptr;
	ScriptToken token;
	auto fail = [&]() -> MatchTemplate * {
		BotFreeMatchTemplates(first);
		FreeSource(source);
		return nullptr;
	};
	while (PC_ReadToken(source, &token)) {
		if (token.type != TokenNumber || !(token.subtype & NumberInteger)) {
			SourceError(source, "expected integer, found %s", token.string);
			return fail();
		}
		unsigned long context = token.intvalue;
		if (!PC_ExpectTokenString(source, "{"))
			return fail();
		for (;;) {
			if (!PC_ReadToken(source, &token))
				break;
			if (!strcmp(token.string, "}"))
				break;
			// The token was read just to look for the closing brace. It is the start of the first
			// piece, so it goes back for BotLoadMatchPieces.
			PC_UnreadLastToken(source);
			MatchTemplate *mt = static_cast<MatchTemplate *>(GetClearedMemory(int(sizeof(MatchTemplate))));
			if (!mt)
				return fail();
			mt->context = context;
			// Appended, which keeps the order of the file. This matters because BotFindMatch takes
			// the first template that fits.
			if (last)
				last->next = mt;
			else
				first = mt;
			last = mt;
			if (!BotLoadMatchPieces(source, "=", &mt->first))
				return fail();
			if (!PC_ExpectTokenString(source, "(") || !PC_ExpectTokenType(source, TokenNumber, NumberInteger, &token))
				return fail();
			mt->type = int(token.intvalue);
			if (!PC_ExpectTokenString(source, ",") || !PC_ExpectTokenType(source, TokenNumber, NumberInteger, &token))
				return fail();
			mt->subtype = int(token.intvalue);
			if (!PC_ExpectTokenString(source, ")") || !PC_ExpectTokenString(source, ";"))
				return fail();
		}
	}
	FreeSource(source);
	botimport.Print(BotPrintMessage, "loaded %s\n", matchfile);
	return first;
}

// [SECTION] REPLY CHATS ----------------------------------------------------------

void BotFreeReplyChat(ReplyChat *replychat)
{
	while (replychat) {
		ReplyChat *next = replychat->next;
		for (ReplyChatKey *key = replychat->keys; key;) {
			ReplyChatKey *nextkey = key->next;
			BotFreeMatchPieces(key->match);
			FreeMemory(key->string);
			FreeMemory(key);
			key = nextkey;
		}
		for (ChatMessage *cm = replychat->firstchatmessage; cm;) {
			ChatMessage *nextcm = cm->next;
			FreeMemory(cm);
			cm = nextcm;
		}
		FreeMemory(replychat);
		replychat = next;
	}
}

// Checks one reply chat for keys that work against each other. It gives warnings and changes
// nothing, so the chat is loaded either way.
static void BotCheckValidReplyChatKeySet(PrecompilerSource *source, const ReplyChatKey *keys)
{
	for (const ReplyChatKey *key = keys; key; key = key->next) {
		if (!(key->flags & RCKFL_AND) || !(key->flags & RCKFL_STRING))
			continue;
		// A string key with & must occur in the message, so each template without ! is checked for
		// a place where it could: a variable, or a string that contains it.
		for (const ReplyChatKey *key2 = keys; key2; key2 = key2->next) {
			if (key2 == key || (key2->flags & RCKFL_NOT) || !(key2->flags & RCKFL_VARIABLES))
				continue;
			bool room = false;
			for (const MatchPiece *mp = key2->match; mp && !room; mp = mp->next) {
				if (mp->type == MT_VARIABLE) {
					room = true;
					break;
				}
				for (const MatchString *ms = mp->firststring; ms; ms = ms->next) {
					if (StringContains(ms->string, key->string, false) != -1) {
						room = true;
						break;
					}
				}
			}
			if (!room)
				SourceWarning(source, "one of the match templates does not leave space for the key %s with the & prefix",
				              key->string);
		}
	}
	for (const ReplyChatKey *key = keys; key; key = key->next) {
		if (!(key->flags & RCKFL_NOT) || !(key->flags & RCKFL_STRING))
			continue;
		// When a ! string is part of another key, a message that satisfies that key tends to hold
		// the forbidden string as well, which rules the reply chat out.
		for (const ReplyChatKey *key2 = keys; key2; key2 = key2->next) {
			if (key2 == key || (key2->flags & RCKFL_NOT))
				continue;
			if (key2->flags & RCKFL_STRING) {
				if (StringContains(key2->string, key->string, false) != -1)
					SourceWarning(source, "the key %s with prefix ! is inside the key %s", key->string, key2->string);
			} else if (key2->flags & RCKFL_VARIABLES) {
				for (const MatchPiece *mp = key2->match; mp; mp = mp->next) {
					if (mp->type != MT_STRING)
						continue;
					for (const MatchString *ms = mp->firststring; ms; ms = ms->next) {
						if (StringContains(ms->string, key->string, false) != -1)
							SourceWarning(source, "the key %s with prefix ! is inside the match template string %s",
							              key->string, ms->string);
					}
				}
			}
		}
	}
	// Looks at the keys without a prefix. BotReplyChat needs one of them to hold, so a set with
	// prefixes throughout can never be chosen.
	bool allprefixed = true, templatevariable = false, stringkey = false;
	for (const ReplyChatKey *key = keys; key; key = key->next) {
		if (!(key->flags & (RCKFL_AND | RCKFL_NOT)))
			allprefixed = false;
		else
			continue;
		if (key->flags & RCKFL_VARIABLES) {
			for (const MatchPiece *mp = key->match; mp; mp = mp->next)
				if (mp->type == MT_VARIABLE)
					templatevariable = true;
		}
		if (key->flags & RCKFL_STRING)
			stringkey = true;
	}
	if (allprefixed)
		SourceWarning(source, "all keys have a & or ! prefix");
	// The string key alone can select the chat without the template having matched, and the lines
	// may then name variables that were not filled in.
	if (templatevariable && stringkey)
		SourceWarning(source, "variables from the match template(s) could be invalid when outputting one of the chat messages");
}

static void BotCheckReplyChatIntegrety(const ReplyChat *replychat);

// One key after the optional prefix; 0 on an error.
static int BotLoadReplyChatKey(PrecompilerSource *source, ReplyChatKey *key)
{
	ScriptToken token;
	if (PC_CheckTokenString(source, "name")) {
		key->flags |= RCKFL_NAME;
	} else if (PC_CheckTokenString(source, "female")) {
		key->flags |= RCKFL_GENDERFEMALE;
	} else if (PC_CheckTokenString(source, "male")) {
		key->flags |= RCKFL_GENDERMALE;
	} else if (PC_CheckTokenString(source, "it")) {
		key->flags |= RCKFL_GENDERLESS;
	} else if (PC_CheckTokenString(source, "(")) {
		key->flags |= RCKFL_VARIABLES;
		return BotLoadMatchPieces(source, ")", &key->match);
	} else if (PC_CheckTokenString(source, "<")) {
		key->flags |= RCKFL_BOTNAMES;
		char namebuffer[MAX_MESSAGE_SIZE];
		namebuffer[0] = '\0';
		for (;;) {
			if (!PC_ExpectTokenType(source, TokenString, 0, &token))
				return 0;
			StripDoubleQuotes(token.string);
			// The names are kept as one string: `<"red", "blue">` becomes red\blue. BotReplyChat
			// looks for the bot's name inside it, and LogReplyChatKeys splits it again.
			if (namebuffer[0])
				Dr_strcat(namebuffer, int(sizeof(namebuffer)), "\\");
			Dr_strcat(namebuffer, int(sizeof(namebuffer)), token.string);
			if (PC_CheckTokenString(source, ">"))
				break;
			if (!PC_ExpectTokenString(source, ","))
				return 0;
		}
		key->string = BotLibCopyString(namebuffer);
		return key->string != nullptr;
	} else {
		if (!PC_ExpectTokenType(source, TokenString, 0, &token))
			return 0;
		StripDoubleQuotes(token.string);
		key->flags |= RCKFL_STRING;
		key->string = BotLibCopyString(token.string);
		return key->string != nullptr;
	}
	return 1;
}

// Reads entries of the form `[keys] = priority { lines }`. An error in one entry frees them all
// and returns null.
ReplyChat *BotLoadReplyChat(const char *filename)
{
	PC_SetBaseFolder(BOTFILESBASEFOLDER);
	PrecompilerSource *source = LoadSourceFile(filename);
	if (!source) {
		botimport.Print(BotPrintError, "counldn't load %s\n", filename);
		return nullptr;
	}
	ReplyChat *list = nullptr;
	ScriptToken token;
	char chatmessage[MAX_MESSAGE_SIZE];
	auto fail = [&]() -> ReplyChat * {
		BotFreeReplyChat(list);
		FreeSource(source);
		return nullptr;
	};
	while (PC_ReadToken(source, &token)) {
		if (strcmp(token.string, "[")) {
			SourceError(source, "expected [, found %s", token.string);
			return fail();
		}
		ReplyChat *rc = static_cast<ReplyChat *>(GetClearedMemory(int(sizeof(ReplyChat))));
		if (!rc)
			return fail();
		// Put at the front and linked before it is filled, so that `fail` reaches it. The list
		// therefore runs from the last entry of the file to the first, and so do the keys and
		// lines within an entry.
		rc->next = list;
		list = rc;
		for (;;) {
			ReplyChatKey *key = static_cast<ReplyChatKey *>(GetClearedMemory(int(sizeof(ReplyChatKey))));
			if (!key)
				return fail();
			key->next = rc->keys;
			rc->keys = key;
			if (PC_CheckTokenString(source, "&"))
				key->flags |= RCKFL_AND;
			else if (PC_CheckTokenString(source, "!"))
				key->flags |= RCKFL_NOT;
			if (!BotLoadReplyChatKey(source, key))
				return fail();
			// The comma between two keys is optional; the closing bracket alone ends the list.
			PC_CheckTokenString(source, ",");
			if (PC_CheckTokenString(source, "]"))
				break;
		}
		BotCheckValidReplyChatKeySet(source, rc->keys);
		if (!PC_ExpectTokenString(source, "=") || !PC_ExpectTokenType(source, TokenNumber, 0, &token))
			return fail();
		rc->priority = token.floatvalue;
		if (!PC_ExpectTokenString(source, "{"))
			return fail();
		while (!PC_CheckTokenString(source, "}")) {
			if (!BotLoadChatMessage(source, chatmessage))
				return fail();
			char *copy;
			ChatMessage *cm = RecordWithString<ChatMessage>(chatmessage, &copy);
			if (!cm)
				return fail();
			cm->chatmessage = copy;
			// Far enough in the past for the line to count as available from the start;
			// BotDrawReplyLine passes over lines whose time lies ahead.
			cm->time = -2 * CHATMESSAGE_RECENTTIME;
			cm->next = rc->firstchatmessage;
			rc->firstchatmessage = cm;
			rc->numchatmessages++;
		}
	}
	FreeSource(source);
	botimport.Print(BotPrintMessage, "loaded %s\n", filename);
	// This check looks names up in the random strings, which therefore have to be loaded first.
	if (botDeveloper)
		BotCheckReplyChatIntegrety(list);
	if (!list)
		botimport.Print(BotPrintMessage, "no rchats\n");
	return list;
}

// [SECTION] INITIAL CHATS --------------------------------------------------------

static int BotParseInitialChat(PrecompilerSource *source, const char *chatname, BlockBuilder *b, InitialChat **out,
	int *found)
{
	// Allocated before the chat is looked for, so the measured size is not zero even when the name
	// is missing. `found` is what tells the caller.
	InitialChat *ichat = static_cast<InitialChat *>(BlockAlloc(b, int(sizeof(InitialChat))));
	if (ichat)
		*out = ichat;
	ScriptToken token;
	char chatmessage[MAX_MESSAGE_SIZE];
	while (PC_ReadToken(source, &token)) {
		if (strcmp(token.string, "chat")) {
			SourceError(source, "unknown definition %s", token.string);
			return 0;
		}
		if (!PC_ExpectTokenType(source, TokenString, 0, &token))
			return 0;
		StripDoubleQuotes(token.string);
		if (!PC_ExpectTokenString(source, "{"))
			return 0;
		// Another chat is skipped by counting braces, starting at 1 for the one just read. A brace
		// inside a string does no harm, because a string token still has its quotes on and does
		// not compare equal.
		if (Dr_stricmp(token.string, chatname)) {
			for (int indent = 1; indent;) {
				if (!PC_ExpectAnyToken(source, &token))
					return 0;
				if (!strcmp(token.string, "{"))
					indent++;
				else if (!strcmp(token.string, "}"))
					indent--;
			}
			continue;
		}
		*found = 1;
		for (;;) {
			if (!PC_ExpectAnyToken(source, &token))
				return 0;
			if (!strcmp(token.string, "}"))
				break;
			if (strcmp(token.string, "type")) {
				SourceError(source, "expected type found %s", token.string);
				return 0;
			}
			if (!PC_ExpectTokenType(source, TokenString, 0, &token) || !PC_ExpectTokenString(source, "{"))
				return 0;
			StripDoubleQuotes(token.string);
			ChatType *ct = static_cast<ChatType *>(BlockAlloc(b, int(sizeof(ChatType))));
			if (ct) {
				Dr_strncpyz(ct->name, token.string, int(sizeof(ct->name)));
				// At the front, so if a type is named twice BotFindChatType finds the later one.
				ct->next = ichat->types;
				ichat->types = ct;
			}
			while (!PC_CheckTokenString(source, "}")) {
				if (!BotLoadChatMessage(source, chatmessage))
					return 0;
				ChatMessage *cm = static_cast<ChatMessage *>(BlockAlloc(b, int(sizeof(ChatMessage))));
				char *text = BlockString(b, chatmessage);
				if (cm) {
					cm->chatmessage = text;
					cm->time = -2 * CHATMESSAGE_RECENTTIME;
					cm->next = ct->firstchatmessage;
					ct->firstchatmessage = cm;
					ct->numchatmessages++;
				}
			}
		}
	}
	return 1;
}

static void BotCheckInitialChatIntegrety(const InitialChat *ichat);

// Builds in two passes like BotLoadMeasured, but in zone memory, since these chats can be released
// while the game runs. Types, lines and texts share the one block, so one FreeMemory on the result
// frees them together.
InitialChat *BotLoadInitialChat(const char *chatfile, const char *chatname)
{
	PC_SetBaseFolder(BOTFILESBASEFOLDER);
	BlockBuilder b = {nullptr, 0};
	InitialChat *ichat = nullptr;
	for (int pass = 0; pass < 2; pass++) {
		PrecompilerSource *source = LoadSourceFile(chatfile);
		if (!source) {
			botimport.Print(BotPrintError, "counldn't load %s\n", chatfile);
			FreeMemory(b.block);
			return nullptr;
		}
		// Starts afresh in each pass. The file is read again for the second, so the chat has to be
		// found again as well.
		int found = 0;
		if (pass == 1) {
			b.block = static_cast<char *>(GetClearedMemory(b.used));
			b.used = 0;
			if (!b.block) {
				FreeSource(source);
				return nullptr;
			}
		}
		int ok = BotParseInitialChat(source, chatname, &b, &ichat, &found);
		FreeSource(source);
		if (!ok) {
			FreeMemory(b.block);
			return nullptr;
		}
		if (!found) {
			botimport.Print(BotPrintError, "couldn't find chat %s in %s\n", chatname, chatfile);
			FreeMemory(b.block);
			return nullptr;
		}
	}
	botimport.Print(BotPrintMessage, "loaded %s from %s\n", chatname, chatfile);
	if (botDeveloper)
		BotCheckInitialChatIntegrety(ichat);
	return ichat;
}

int BotLoadChatFile(int chatstate, const char *chatfile, const char *chatname)
{
	BotChatState *cs = BotChatStateFromHandle(chatstate);
	if (!cs || !chatfile || !chatname)
		return BotLibCannotLoadInitialChat;
	// The old chats go first, so after a failed load the state has none and BotInitialChat does
	// nothing.
	BotReleaseInitialChat(cs->chat);
	cs->chat = nullptr;
	int avail = -1;
	// With bot_reloadcharacters set, the cache is neither searched nor filled, and the file is
	// read anew for each state.
	bool caching = !LibVarGetValue("bot_reloadcharacters");
	if (caching) {
		for (int n = 0; n < MAX_ICHATCACHE; n++) {
			// Remembers the first free slot but goes on, as the wanted chats may sit in a later
			// one.
			if (!ichatdata[n]) {
				if (avail == -1)
					avail = n;
				continue;
			}
			if (strcmp(chatfile, ichatdata[n]->filename) || strcmp(chatname, ichatdata[n]->chatname))
				continue;
			// The state shares the cached chats, and with them the times of their lines: a line
			// used by one bot counts as recent for the others too.
			cs->chat = ichatdata[n]->ichat;
			return BotLibOk;
		}
		// Refused before reading the file, since there is no slot to keep the chats in.
		if (avail == -1) {
			botimport.Print(BotPrintFatal, "ichatdata table full; couldn't load chat %s from %s\n", chatname, chatfile);
			return BotLibCannotLoadInitialChat;
		}
	}
	cs->chat = BotLoadInitialChat(chatfile, chatname);
	if (!cs->chat) {
		botimport.Print(BotPrintFatal, "couldn't load chat %s from %s\n", chatname, chatfile);
		return BotLibCannotLoadInitialChat;
	}
	if (caching) {
		InitialChatCacheEntry *entry =
			static_cast<InitialChatCacheEntry *>(GetClearedMemory(int(sizeof(InitialChatCacheEntry))));
		if (entry) {
			entry->ichat = cs->chat;
			Dr_strncpyz(entry->filename, chatfile, int(sizeof(entry->filename)));
			Dr_strncpyz(entry->chatname, chatname, int(sizeof(entry->chatname)));
			ichatdata[avail] = entry;
		}
		// Without an entry the chats stay the state's own, freed with it.
	}
	return BotLibOk;
}

// [SECTION] INTEGRITY ------------------------------------------------------------

namespace {

// Names of missing random lists already reported in one check.
struct ReportedName {
	ReportedName *next;
	// The text runs on past the end of the struct. The one byte declared here leaves room for the
	// terminator when the allocation adds just the length of the name.
	char name[1];
};

} // namespace

// Walks a stored line and logs the random lists it names that give no string. `reported` gathers
// names during one check, so a name is logged once however many lines use it.
static void BotCheckChatMessageIntegrety(const char *message, ReportedName **reported)
{
	for (const char *msgptr = message; *msgptr; msgptr++) {
		if (*msgptr != ESCAPE_CHAR)
			continue;
		msgptr++;
		if (*msgptr == 'v') {
			// Stops on the closing escape character and leaves it to the step of the outer loop to
			// pass it. Looking one character ahead keeps that step from going beyond the
			// terminator.
			while (msgptr[1] && msgptr[1] != ESCAPE_CHAR)
				msgptr++;
			if (msgptr[1])
				msgptr++;
		} else if (*msgptr == 'r') {
			char name[MAX_MESSAGE_SIZE];
			int n = 0;
			msgptr++;
			while (*msgptr && *msgptr != ESCAPE_CHAR && n < MAX_MESSAGE_SIZE - 1)
				name[n++] = *msgptr++;
			name[n] = '\0';
			// A real draw, so the check also uses up random numbers. A list without strings is
			// reported like a missing one.
			if (!RandomString(name)) {
				ReportedName *r = *reported;
				while (r && strcmp(r->name, name))
					r = r->next;
				if (!r) {
					Log_Write("%s = {\"%s\"} //MISSING RANDOM\r\n", name, name);
					r = static_cast<ReportedName *>(GetMemory(int(sizeof(ReportedName) + strlen(name))));
					if (r) {
						strcpy(r->name, name);
						r->next = *reported;
						*reported = r;
					}
				}
			}
			// The line ended inside the name. The step of the for loop would go past the
			// terminator.
			if (!*msgptr)
				break;
		} else {
			botimport.Print(BotPrintFatal, "BotCheckChatMessageIntegrety: message \"%s\" invalid escape char\n", message);
			if (!*msgptr)
				break;
		}
	}
}

static void BotFreeReportedNames(ReportedName *r)
{
	while (r) {
		ReportedName *next = r->next;
		FreeMemory(r);
		r = next;
	}
}

static void BotCheckInitialChatIntegrety(const InitialChat *ichat)
{
	ReportedName *reported = nullptr;
	for (const ChatType *t = ichat->types; t; t = t->next)
		for (const ChatMessage *cm = t->firstchatmessage; cm; cm = cm->next)
			BotCheckChatMessageIntegrety(cm->chatmessage, &reported);
	BotFreeReportedNames(reported);
}

static void BotCheckReplyChatIntegrety(const ReplyChat *replychat)
{
	ReportedName *reported = nullptr;
	for (const ReplyChat *rc = replychat; rc; rc = rc->next)
		for (const ChatMessage *cm = rc->firstchatmessage; cm; cm = cm->next)
			BotCheckChatMessageIntegrety(cm->chatmessage, &reported);
	BotFreeReportedNames(reported);
}

// [SECTION] BUILDING -------------------------------------------------------------

// The text of a set variable of a record, inside the record's text.
static int BotMatchVariableText(const BotMatch *match, int variable, char *buf, int size)
{
	int offset = match->variables[variable].offset;
	if (offset < 0 || size < 1) {
		if (size >= 1)
			buf[0] = '\0';
		return 0;
	}
	int length = match->variables[variable].length;
	int room = MAX_MESSAGE_SIZE - offset;
	// In "hi all", offset 3 with length 9 has 3 characters available, so "all" is taken. A buffer
	// of 3 bytes cuts it further to "al" and the terminator.
	int available = int(strnlen(match->string + offset, size_t(room)));
	if (length > available)
		length = available;
	if (length > size - 1)
		length = size - 1;
	if (length < 0)
		length = 0;
	memcpy(buf, match->string + offset, size_t(length));
	buf[length] = '\0';
	return 1;
}

// One expansion; `failed` is set when it stopped on an error (the output is
// then not terminated).
static int BotExpandChatMessage2(char *outmessage, const char *message, unsigned long mcontext, const BotMatch *match,
	unsigned long vcontext, int reply, bool *failed)
{
	*failed = true;
	// Returned as 1 once a random string has been inserted, because that text may hold references
	// of its own. Variables do not set it.
	int expansion = 0;
	int len = 0;
	const char *msgptr = message;
	char temp[MAX_MESSAGE_SIZE];
	while (*msgptr) {
		if (*msgptr == ESCAPE_CHAR) {
			msgptr++;
			if (*msgptr == 'v') {
				msgptr++;
				// 64 bits wide, so ten times a value held at INT_MAX, plus a digit, still fits
				// before it is cut back.
				int64_t num = 0;
				while (*msgptr && *msgptr != ESCAPE_CHAR) {
					num = num * 10 + (*msgptr++ - '0');
					// Saturated: a long run of digits stays out of range.
					if (num > INT_MAX)
						num = INT_MAX;
					else if (num < INT_MIN)
						num = INT_MIN;
				}
				if (*msgptr)
					msgptr++;
				if (num < 0 || num >= MAX_MATCHVARIABLES) {
					botimport.Print(BotPrintError, "BotConstructChat: message %s variable %d out of range\n", message,
					                int(num));
					return 0;
				}
				// An unset variable adds nothing to the message and is not an error.
				if (match->variables[num].offset >= 0) {
					BotMatchVariableText(match, int(num), temp, int(sizeof(temp)));
					// `vcontext` governs the words inside variables, while `mcontext` below
					// applies to the finished message. Replies use the word-by-word form.
					if (reply)
						BotReplaceReplySynonyms(temp, vcontext, int(sizeof(temp)));
					else
						BotReplaceSynonymsSized(temp, vcontext, int(sizeof(temp)));
					int add = int(strlen(temp));
					// `outmessage` has no terminator until the end, so `len` is the only record of
					// how full it is.
					if (len + add > MAX_MESSAGE_SIZE - 1) {
						botimport.Print(BotPrintError, "BotConstructChat: message %s too long\n", message);
						return 0;
					}
					memcpy(&outmessage[len], temp, size_t(add));
					len += add;
				}
			} else if (*msgptr == 'r') {
				msgptr++;
				int n = 0;
				while (*msgptr && *msgptr != ESCAPE_CHAR) {
					// A name too long for the buffer is cut, but reading goes on to the closing
					// escape character; stopping early would copy the rest of the name into the
					// message.
					if (n < MAX_MESSAGE_SIZE - 1)
						temp[n++] = *msgptr;
					msgptr++;
				}
				temp[n] = '\0';
				if (*msgptr)
					msgptr++;
				const char *ptr = RandomString(temp);
				if (!ptr) {
					botimport.Print(BotPrintError, "BotConstructChat: unknown random string %s\n", temp);
					return 0;
				}
				int add = int(strlen(ptr));
				if (len + add > MAX_MESSAGE_SIZE - 1) {
					botimport.Print(BotPrintError, "BotConstructChat: message \"%s\" too long\n", message);
					return 0;
				}
				memcpy(&outmessage[len], ptr, size_t(add));
				len += add;
				expansion = 1;
			} else {
				// The escape character is dropped and the one behind it is still to be read, so it
				// goes into the message as plain text.
				botimport.Print(BotPrintFatal, "BotConstructChat: message \"%s\" invalid escape char\n", message);
			}
		} else {
			// Plain text that overflows is cut and the message is still used, whereas a variable
			// or random string that does not fit makes the whole expansion fail.
			if (len >= MAX_MESSAGE_SIZE - 1) {
				botimport.Print(BotPrintError, "BotConstructChat: message \"%s\" too long\n", message);
				break;
			}
			outmessage[len++] = *msgptr++;
		}
	}
	outmessage[len] = '\0';
	// Runs over the assembled text, so it also covers words that came from variables and random
	// strings.
	BotReplaceWeightedSynonyms(outmessage, mcontext, MAX_MESSAGE_SIZE);
	*failed = false;
	return expansion;
}

int BotExpandChatMessage(char *outmessage, const char *message, unsigned long mcontext, const BotMatch *match,
	unsigned long vcontext, int reply)
{
	bool failed;
	int expansion = BotExpandChatMessage2(outmessage, message, mcontext, match, vcontext, reply, &failed);
	// The text may have no terminator at this point. Emptying it makes a failed build look like no
	// pending message, which BotEnterChat does not send.
	if (failed)
		outmessage[0] = '\0';
	return expansion;
}

void BotConstructChatMessage(BotChatState *chatstate, const char *message, unsigned long mcontext,
	const BotMatch *match, unsigned long vcontext, int reply)
{
	// Each round reads from this copy while it writes into the state's message, so the source must
	// not be the same buffer.
	char srcmessage[MAX_MESSAGE_SIZE];
	Dr_strncpyz(srcmessage, message, int(sizeof(srcmessage)));
	int i;
	// If a line names list a, and a string of a names list b, round 1 inserts the first, round 2
	// the second, and round 3 finds nothing left and stops. The limit is needed because strings
	// can name each other in a circle.
	for (i = 0; i < MAX_CHAT_EXPANSIONS; i++) {
		// A failed expansion leaves nothing pending.
		int expanded = BotExpandChatMessage(chatstate->chatmessage, srcmessage, mcontext, match, vcontext, reply);
		if (!expanded)
			break;
		Dr_strncpyz(srcmessage, chatstate->chatmessage, int(sizeof(srcmessage)));
	}
	if (i >= MAX_CHAT_EXPANSIONS) {
		botimport.Print(BotPrintWarning, "too many expansions in chat message\n");
		botimport.Print(BotPrintWarning, "%s\n", chatstate->chatmessage);
	}
}


// [SECTION] MATCHING -------------------------------------------------------------

int StringsMatch(const MatchPiece *pieces, BotMatch *match)
{
	int lastvariable = -1;
	const char *strptr = match->string;
	const char *varstart = nullptr;
	for (const MatchPiece *mp = pieces; mp; mp = mp->next) {
		if (mp->type == MT_STRING) {
			const char *newstrptr = nullptr;
			const MatchString *ms;
			for (ms = mp->firststring; ms; ms = ms->next) {
				// An empty alternative fits right here, and those after it are not tried. A
				// variable still open stays open and is ended by the next string that is found.
				if (!ms->string[0]) {
					newstrptr = strptr;
					break;
				}
				int index = StringContains(strptr, ms->string, false);
				if (index >= 0) {
					newstrptr = strptr + index;
					// With a variable open, the string may stand further on, and what lies between
					// is the variable. The first alternative found anywhere decides, even if a
					// later one stands nearer.
					if (lastvariable >= 0) {
						match->variables[lastvariable].length = int(newstrptr - varstart);
						lastvariable = -1;
						break;
					}
					// Without an open variable, nothing may be left over between the pieces, so
					// the string has to stand exactly here.
					if (index == 0)
						break;
					newstrptr = nullptr;
				}
			}
			if (!newstrptr)
				return 0;
			// `ms` is the alternative that matched, since the loop is left by a break whenever
			// newstrptr is set.
			strptr = newstrptr + strlen(ms->string);
		} else if (mp->type == MT_VARIABLE) {
			// A signed byte, as the record has it: from 128 on it reads as unset.
			match->variables[mp->variable].offset = int8_t(uint8_t(strptr - match->string));
			// Lengths are taken from this pointer, not from the stored offset, which has just one
			// byte.
			varstart = strptr;
			lastvariable = mp->variable;
		}
	}
	// A variable at the end takes the rest of the text, which may be empty. Without one, the
	// pieces must have used up the text to its last character.
	if (lastvariable >= 0) {
		match->variables[lastvariable].length = int(strlen(varstart));
		return 1;
	}
	return !*strptr;
}

int BotFindMatch(const char *str, BotMatch *match, unsigned int context)
{
	if (!str || !match)
		return 0;
	Dr_strncpyz(match->string, str, MAX_MESSAGE_SIZE);
	int len = int(strlen(match->string));
	// A trailing line feed would keep a template that ends in a string from reaching the end of
	// the text.
	while (len > 0 && match->string[len - 1] == '\n')
		match->string[--len] = '\0';
	for (const MatchTemplate *mt = matchtemplates; mt; mt = mt->next) {
		if (!(mt->context & context))
			continue;
		// A template that failed may have set some variables before it did, so they are unset
		// again before each try.
		for (MatchVariable &v : match->variables)
			v.offset = -1;
		if (StringsMatch(mt->first, match)) {
			match->type = mt->type;
			match->subtype = mt->subtype;
			return 1;
		}
	}
	return 0;
}

// Copies the text of one variable. When `size` is at least 1 the buffer ends up terminated in each
// case, and it is empty for a missing record, a number out of range or an unset variable.
void BotMatchVariable(BotMatch *match, int variable, char *buf, int size)
{
	if (!buf)
		return;
	if (!match) {
		if (size >= 1)
			buf[0] = '\0';
		return;
	}
	if (variable < 0 || variable >= MAX_MATCHVARIABLES) {
		botimport.Print(BotPrintFatal, "BotMatchVariable: variable out of range\n");
		if (size >= 1)
			buf[0] = '\0';
		return;
	}
	BotMatchVariableText(match, variable, buf, size);
}

// Appends the variable strings to a record's text; one that does not fit
// in the 255 characters stays unset.
static void BotAppendVariables(BotMatch *match, const char *const vars[MAX_MATCHVARIABLES])
{
	for (int i = 0; i < MAX_MATCHVARIABLES; i++) {
		// A null leaves the variable as it was, so one filled by a reply template keeps its text.
		if (!vars[i])
			continue;
		int len = int(strlen(match->string));
		// Counting stops at MAX_MESSAGE_SIZE, which is enough to know that the text will not fit.
		int add = int(strnlen(vars[i], MAX_MESSAGE_SIZE));
		if (len + add > MAX_MESSAGE_SIZE - 1) {
			match->variables[i].offset = -1;
			continue;
		}
		// Stored as a signed byte, as in StringsMatch: behind a text of 130 characters the offset
		// becomes -126, which reads as unset.
		match->variables[i].offset = int8_t(uint8_t(len));
		match->variables[i].length = add;
		memcpy(match->string + len, vars[i], size_t(add));
		match->string[len + add] = '\0';
	}
}

// [SECTION] REPLIES --------------------------------------------------------------

static ChatType *BotFindChatType(const InitialChat *ichat, const char *type)
{
	for (ChatType *t = ichat->types; t; t = t->next)
		if (!Dr_stricmp(t->name, type))
			return t;
	return nullptr;
}

// The time of a line is the moment from which it may be used again. Lines whose time has passed
// are drawn from at random.
static const char *BotChooseInitialChatMessage(BotChatState *cs, const char *type)
{
	ChatType *t = BotFindChatType(cs->chat, type);
	if (!t)
		return nullptr;
	float now = AAS_Time();
	int numchatmessages = 0;
	for (ChatMessage *m = t->firstchatmessage; m; m = m->next)
		if (m->time <= now)
			numchatmessages++;
	if (numchatmessages) {
		// With 3 available lines and a draw of 0.5, n is 1. The first available line lowers it to
		// 0 and the second to -1, so the second is taken.
		int n = int(float(numchatmessages) * BotRandom());
		for (ChatMessage *m = t->firstchatmessage; m; m = m->next) {
			if (m->time > now)
				continue;
			if (--n < 0) {
				m->time = now + CHATMESSAGE_RECENTTIME;
				return m->chatmessage;
			}
		}
		return nullptr;
	}
	// Every line was used recently. The one whose time comes first is repeated, and its time is
	// not set again.
	ChatMessage *best = nullptr;
	for (ChatMessage *m = t->firstchatmessage; m; m = m->next)
		if (!best || m->time < best->time)
			best = m;
	return best ? best->chatmessage : nullptr;
}

int BotNumInitialChats(int chatstate, const char *type)
{
	BotChatState *cs = BotChatStateFromHandle(chatstate);
	if (!cs || !cs->chat || !type)
		return 0;
	ChatType *t = BotFindChatType(cs->chat, type);
	if (!t)
		return 0;
	if (LibVarGetValue("bot_testichat")) {
		botimport.Print(BotPrintMessage, "%s has %d chat lines\n", type, t->numchatmessages);
		botimport.Print(BotPrintMessage, "-------------------\n");
	}
	return t->numchatmessages;
}

void BotInitialChat(int chatstate, const char *type, int mcontext, const char *var0, const char *var1,
	const char *var2, const char *var3, const char *var4, const char *var5, const char *var6, const char *var7)
{
	BotChatState *cs = BotChatStateFromHandle(chatstate);
	if (!cs || !cs->chat || !type)
		return;
	// This marks the line as used, even if building the message fails afterwards.
	const char *message = BotChooseInitialChatMessage(cs, type);
	if (!message)
		return;
	BotMatch match;
	// Cleared variables have offset 0 and length 0, so one that gets no string inserts an empty
	// text.
	memset(&match, 0, sizeof(match));
	const char *vars[MAX_MATCHVARIABLES] = {var0, var1, var2, var3, var4, var5, var6, var7};
	BotAppendVariables(&match, vars);
	// A variable context of 0 shares no bit with a synonym list, so the given names go in
	// unchanged. The message then waits in the state for BotEnterChat or BotGetChatMessage.
	BotConstructChatMessage(cs, message, unsigned(mcontext), &match, 0, false);
}

// Draws an available line of a reply chat; null when none is reached.
static ChatMessage *BotDrawReplyLine(ReplyChat *rchat, float now)
{
	int numchatmessages = 0;
	for (ChatMessage *m = rchat->firstchatmessage; m; m = m->next)
		if (m->time <= now)
			numchatmessages++;
	int n = int(BotRandom() * float(numchatmessages));
	for (ChatMessage *m = rchat->firstchatmessage; m; m = m->next) {
		if (m->time > now)
			continue;
		if (--n < 0)
			return m;
	}
	return nullptr;
}

// A reply chat applies when each & key holds, no ! key holds and at least one key without a prefix
// holds. Among those with an available line, the highest priority wins. Returns 1 when a line was
// chosen.
int BotReplyChat(int chatstate, const char *message, int mcontext, int vcontext, const char *var0, const char *var1,
	const char *var2, const char *var3, const char *var4, const char *var5, const char *var6, const char *var7)
{
	BotChatState *cs = BotChatStateFromHandle(chatstate);
	if (!cs || !message)
		return 0;
	BotMatch match, bestmatch;
	memset(&match, 0, sizeof(match));
	memset(&bestmatch, 0, sizeof(bestmatch));
	Dr_strncpyz(match.string, message, MAX_MESSAGE_SIZE);
	int bestpriority = -1;
	ChatMessage *bestchatmessage = nullptr;
	ReplyChat *bestrchat = nullptr;
	float now = AAS_Time();
	for (ReplyChat *rchat = replychats; rchat; rchat = rchat->next) {
		bool found = false;
		bool ruledout = false;
		// One violated prefix key settles the matter, so the remaining keys are not looked at.
		for (ReplyChatKey *key = rchat->keys; key && !ruledout; key = key->next) {
			bool res = false;
			if (key->flags & RCKFL_NAME)
				res = StringContains(message, cs->name, false) != -1;
			else if (key->flags & RCKFL_BOTNAMES)
				res = StringContains(key->string, cs->name, false) != -1;
			else if (key->flags & RCKFL_GENDERFEMALE)
				res = cs->gender == 1;
			else if (key->flags & RCKFL_GENDERMALE)
				res = cs->gender == 2;
			else if (key->flags & RCKFL_GENDERLESS)
				res = cs->gender == 0;
			else if (key->flags & RCKFL_VARIABLES)
				res = StringsMatch(key->match, &match) != 0;
			else if (key->flags & RCKFL_STRING)
				res = StringContainsWord(match.string, key->string, false) != nullptr;
			if (key->flags & RCKFL_AND) {
				if (!res)
					ruledout = true;
			} else if (key->flags & RCKFL_NOT) {
				if (res)
					ruledout = true;
			} else if (res) {
				found = true;
			}
		}
		if (ruledout || !found)
			continue;
		// Must be strictly higher, so of two chats with the same whole-number priority the one met
		// first stays. The start at -1 lets a priority of 0 win.
		if (rchat->priority <= float(bestpriority))
			continue;
		ChatMessage *m = BotDrawReplyLine(rchat, now);
		if (!m)
			continue;
		// Copied, because the templates of later reply chats write their variables into the same
		// `match`.
		bestmatch = match;
		bestchatmessage = m;
		bestrchat = rchat;
		bestpriority = int(rchat->priority);
	}
	if (!bestchatmessage)
		return 0;
	const char *vars[MAX_MATCHVARIABLES] = {var0, var1, var2, var3, var4, var5, var6, var7};
	// Added after the choice, so the caller's strings do not affect the matching. A string given
	// for a number that a template also filled takes its place.
	BotAppendVariables(&bestmatch, vars);
	// Test mode builds and prints each line of the winning chat and marks none as used. The last
	// one stays behind as the pending message.
	if (LibVarGetValue("bot_testrchat")) {
		for (ChatMessage *m = bestrchat->firstchatmessage; m; m = m->next) {
			BotConstructChatMessage(cs, m->chatmessage, unsigned(mcontext), &bestmatch, unsigned(vcontext), true);
			BotRemoveTildes(cs->chatmessage);
			botimport.Print(BotPrintMessage, "%s\n", cs->chatmessage);
		}
	} else {
		bestchatmessage->time = now + CHATMESSAGE_RECENTTIME;
		BotConstructChatMessage(cs, bestchatmessage->chatmessage, unsigned(mcontext), &bestmatch, unsigned(vcontext), true);
	}
	return 1;
}

// [SECTION] DUMPS ----------------------------------------------------------------
// The loaded chat data written to the bot log for a developer, one line per
// entry in the notation of the file it came from, so a line can be read as
// the file would be (lists come out in the order they are held in).

// A quoted string with the escapes the script reader undoes.
static void LogQuoted(const char *s)
{
	Log_Write("\"");
	// `run` is the start of the plain text not yet written. For `a"b` the first write gives a and
	// the escaped quote, the second gives b, so ordinary text goes out in one piece.
	for (const char *run = s;; s++) {
		const char *escape = nullptr;
		switch (*s) {
		case '\\': escape = "\\\\"; break;
		case '"': escape = "\\\""; break;
		case '\n': escape = "\\n"; break;
		case '\r': escape = "\\r"; break;
		case '\t': escape = "\\t"; break;
		default: break;
		}
		if (!escape && *s)
			continue;
		Log_Write("%.*s%s", int(s - run), run, escape ? escape : "");
		if (!*s)
			break;
		run = s + 1;
	}
	Log_Write("\"");
}

// A stored chat line as its components: strings, random-list names and
// variable numbers, joined by "," and ended by ";".
static void LogChatLine(const char *line)
{
	// Empty until something has been written, so it also tells whether the line has had a
	// component yet.
	const char *sep = "";
	char text[MAX_MESSAGE_SIZE];
	int textlen = 0;
	auto flush = [&](bool always) {
		if (!textlen && !always)
			return;
		text[textlen] = '\0';
		Log_Write("%s", sep);
		LogQuoted(text);
		sep = ", ";
		textlen = 0;
	};
	for (const char *p = line; *p;) {
		if (p[0] == ESCAPE_CHAR && (p[1] == 'r' || p[1] == 'v')) {
			const char *start = p + 2, *end = start;
			while (*end && *end != ESCAPE_CHAR)
				end++;
			// What was gathered before the reference has to be written first to keep the order.
			flush(false);
			Log_Write("%s%.*s", sep, int(end - start), start);
			sep = ", ";
			p = *end ? end + 1 : end;
			continue;
		}
		if (textlen < MAX_MESSAGE_SIZE - 1)
			text[textlen++] = *p;
		p++;
	}
	// For a line without a component this writes an empty pair of quotes, because a chat line in
	// the file needs at least one.
	flush(!sep[0]);
	Log_Write(";");
}

// Match pieces as in a template: variables by number, strings with their
// alternatives joined by "|".
static void LogMatchPieces(const MatchPiece *mp)
{
	for (const char *sep = ""; mp; mp = mp->next, sep = ", ") {
		Log_Write("%s", sep);
		if (mp->type == MT_VARIABLE) {
			Log_Write("%d", mp->variable);
			continue;
		}
		for (const MatchString *ms = mp->firststring; ms; ms = ms->next) {
			LogQuoted(ms->string);
			if (ms->next)
				Log_Write(" | ");
		}
	}
}

static void LogChatLines(const ChatMessage *cm)
{
	Log_Write("{");
	for (; cm; cm = cm->next) {
		Log_Write(" ");
		LogChatLine(cm->chatmessage);
	}
	Log_Write(" }");
}

// The loader gives a key one kind, so the order of these tests does not matter.
static void LogReplyChatKeys(const ReplyChatKey *keys)
{
	Log_Write("[");
	for (const ReplyChatKey *key = keys; key; key = key->next) {
		if (key->flags & RCKFL_AND)
			Log_Write("& ");
		else if (key->flags & RCKFL_NOT)
			Log_Write("! ");
		if (key->flags & RCKFL_NAME) {
			Log_Write("name");
		} else if (key->flags & RCKFL_GENDERFEMALE) {
			Log_Write("female");
		} else if (key->flags & RCKFL_GENDERMALE) {
			Log_Write("male");
		} else if (key->flags & RCKFL_GENDERLESS) {
			Log_Write("it");
		} else if (key->flags & RCKFL_VARIABLES) {
			Log_Write("(");
			LogMatchPieces(key->match);
			Log_Write(")");
		} else if (key->flags & RCKFL_BOTNAMES) {
			// The names are held joined by backslashes.
			char names[MAX_MESSAGE_SIZE];
			// Worked on as a copy, since splitting writes terminators in place of the backslashes.
			Dr_strncpyz(names, key->string ? key->string : "", int(sizeof(names)));
			Log_Write("<");
			for (char *name = names;;) {
				char *end = strchr(name, '\\');
				if (end)
					*end = '\0';
				LogQuoted(name);
				if (!end)
					break;
				Log_Write(", ");
				name = end + 1;
			}
			Log_Write(">");
		} else if (key->flags & RCKFL_STRING) {
			LogQuoted(key->string ? key->string : "");
		}
		if (key->next)
			Log_Write(", ");
	}
	Log_Write("]");
}

// Writes the combined context of each list as one number, so a list nested under 1 and 2 shows as
// 3. The total weight is left out, as loading works it out again.
void BotDumpSynonymList(const SynonymList *synlist)
{
	for (const SynonymList *syn = synlist; syn; syn = syn->next) {
		Log_Write("%lu { [", syn->context);
		for (const Synonym *s = syn->firstsynonym; s; s = s->next) {
			Log_Write("(");
			LogQuoted(s->string);
			Log_Write(", %g)%s", double(s->weight), s->next ? ", " : "");
		}
		Log_Write("] }\r\n");
	}
}

void BotDumpRandomStringList(const RandomStringList *rslist)
{
	for (const RandomStringList *list = rslist; list; list = list->next) {
		Log_Write("%s = {", list->string);
		for (const RandomStringEntry *rs = list->firstrandomstring; rs; rs = rs->next) {
			Log_Write(" ");
			LogChatLine(rs->string);
		}
		Log_Write(" }\r\n");
	}
}

void BotDumpMatchTemplates(const MatchTemplate *match)
{
	for (const MatchTemplate *mt = match; mt; mt = mt->next) {
		Log_Write("%lu { ", mt->context);
		LogMatchPieces(mt->first);
		Log_Write(" = (%d, %d); }\r\n", mt->type, mt->subtype);
	}
}

// Unlike BotDumpReplyChat, this writes the keys of a single reply chat and needs one to be given.
void BotPrintReplyChatKeys(const ReplyChat *replychat)
{
	LogReplyChatKeys(replychat->keys);
	Log_Write("\r\n");
}

void BotDumpReplyChat(const ReplyChat *replychat)
{
	for (const ReplyChat *rc = replychat; rc; rc = rc->next) {
		LogReplyChatKeys(rc->keys);
		Log_Write(" = %g ", double(rc->priority));
		LogChatLines(rc->firstchatmessage);
		Log_Write("\r\n");
	}
}

void BotDumpInitialChat(const InitialChat *ichat)
{
	for (const ChatType *t = ichat ? ichat->types : nullptr; t; t = t->next) {
		Log_Write("type ");
		LogQuoted(t->name);
		Log_Write(" ");
		LogChatLines(t->firstchatmessage);
		Log_Write("\r\n");
	}
}

// [SECTION] SET-UP ---------------------------------------------------------------

int BotSetupChatAI()
{
	// A file that cannot be loaded leaves its list null and the set-up still succeeds. The random
	// strings must come before the reply chats, whose check in developer mode looks them up.
	synonyms = BotLoadSynonyms(LibVarString("synfile", "syn.c"));
	randomstrings = BotLoadRandomStrings(LibVarString("rndfile", "rnd.c"));
	matchtemplates = BotLoadMatchTemplates(LibVarString("matchfile", "match.c"));
	// With nochat set the reply chats are not loaded, and BotReplyChat finds nothing to say.
	if (!LibVarValue("nochat", "0"))
		replychats = BotLoadReplyChat(LibVarString("rchatfile", "rchat.c"));
	InitConsoleMessageHeap();
	return BotLibOk;
}

// Every reply line may be said again at once.
void BotResetChatAI()
{
	// Resets the reply chats alone; the lines of the initial chats keep their times.
	for (ReplyChat *rc = replychats; rc; rc = rc->next)
		for (ChatMessage *cm = rc->firstchatmessage; cm; cm = cm->next)
			cm->time = 0;
}

void BotShutdownChatAI()
{
	// States go before the cache, because BotReleaseInitialChat asks the cache whether chats are
	// shared. With the cache emptied first, shared chats would be freed once there and again with
	// each state.
	for (int i = 1; i <= MAX_CHATSTATES; i++) {
		if (botchatstates[i])
			BotFreeChatState(i);
	}
	// Taken by reference, so that the slot itself is cleared and the next set-up starts with an
	// empty cache.
	for (InitialChatCacheEntry *&entry : ichatdata) {
		if (entry) {
			FreeMemory(entry->ichat);
			FreeMemory(entry);
			entry = nullptr;
		}
	}
	// Forgotten, not freed, since the array lies on the hunk. The states have handed back their
	// messages by now, so nothing still points into it.
	consolemessageheap = nullptr;
	freeconsolemessages = nullptr;
	BotFreeMatchTemplates(matchtemplates);
	BotFreeReplyChat(replychats);
	// The synonyms and random strings are hunk blocks.
	matchtemplates = nullptr;
	randomstrings = nullptr;
	synonyms = nullptr;
	replychats = nullptr;
}
