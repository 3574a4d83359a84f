// Chat: the records of chat states, console messages, synonyms, random
// strings, match templates, reply chats and initial chats, and the chat
// operations other than the export slots (tests drive them too).
#pragma once

#include "botlib/be_local.h"

constexpr int MAX_MESSAGE_SIZE = BOTLIB_MAX_MESSAGE;
constexpr int MAX_CHATTYPE_NAME = 32;
constexpr int MAX_MATCHVARIABLES = 8;
constexpr int MAX_CHATSTATES = 64;
constexpr int MAX_ICHATCACHE = 64;
constexpr int MAX_CONSOLE_HANDLE = 8192;
constexpr int MAX_CHAT_EXPANSIONS = 10;
constexpr int MAX_SYNONYM_CONTEXTS = 32;
constexpr char ESCAPE_CHAR = 0x01;
constexpr float CHATMESSAGE_RECENTTIME = 20;

enum MatchPieceType : int { MT_VARIABLE = 1, MT_STRING = 2 };

enum ReplyChatKeyFlags : int {
	RCKFL_AND = 0x001,
	RCKFL_NOT = 0x002,
	RCKFL_NAME = 0x004,
	RCKFL_STRING = 0x008,
	RCKFL_VARIABLES = 0x010,
	RCKFL_BOTNAMES = 0x020,
	RCKFL_GENDERFEMALE = 0x040,
	RCKFL_GENDERMALE = 0x080,
	RCKFL_GENDERLESS = 0x100,
};

struct ConsoleMessage {
	int handle;
	float time;
	int type;
	char message[MAX_MESSAGE_SIZE];
	ConsoleMessage *prev, *next;
};

struct ChatMessage {
	char *chatmessage;
	float time;
	ChatMessage *next;
};

struct ChatType {
	char name[MAX_CHATTYPE_NAME];
	int numchatmessages;
	ChatMessage *firstchatmessage;
	ChatType *next;
};

struct InitialChat {
	ChatType *types;
};

struct BotChatState {
	int gender;
	int client;
	char name[32];
	char chatmessage[MAX_MESSAGE_SIZE];
	int handle;
	ConsoleMessage *firstmessage;
	ConsoleMessage *lastmessage;
	int numconsolemessages;
	InitialChat *chat;
};

struct Synonym {
	char *string;
	float weight;
	Synonym *next;
};

struct SynonymList {
	unsigned long context;
	float totalweight;
	Synonym *firstsynonym;
	SynonymList *next;
};

struct RandomStringEntry {
	char *string;
	RandomStringEntry *next;
};

struct RandomStringList {
	char *string;
	int numstrings;
	RandomStringEntry *firstrandomstring;
	RandomStringList *next;
};

struct MatchString {
	char *string;
	MatchString *next;
};

struct MatchPiece {
	int type;
	MatchString *firststring;
	int variable;
	MatchPiece *next;
};

struct MatchTemplate {
	unsigned long context;
	int type;
	int subtype;
	MatchPiece *first;
	MatchTemplate *next;
};

struct ReplyChatKey {
	int flags;
	char *string;
	MatchPiece *match;
	ReplyChatKey *next;
};

struct ReplyChat {
	ReplyChatKey *keys;
	float priority;
	int numchatmessages;
	ChatMessage *firstchatmessage;
	ReplyChat *next;
};

extern SynonymList *synonyms;
extern RandomStringList *randomstrings;
extern MatchTemplate *matchtemplates;
extern ReplyChat *replychats;

// Words and text. Every operation that grows a text keeps it inside
// `size` bytes (terminator included): a change that would not fit is not made.
int StringContains(const char *str1, const char *str2, int casesensitive);
char *StringContainsWord(char *str1, const char *str2, int casesensitive);
void StringReplaceWords(char *string, const char *synonym, const char *replacement, int size);
void BotReplaceSynonymsSized(char *string, unsigned long context, int size);
void BotReplaceWeightedSynonyms(char *string, unsigned long context, int size);
void BotReplaceReplySynonyms(char *string, unsigned long context, int size);
void BotRemoveTildes(char *message);
const char *RandomString(const char *name);

// Loading and freeing (the chat set-up calls these).
SynonymList *BotLoadSynonyms(const char *filename);
RandomStringList *BotLoadRandomStrings(const char *filename);
MatchTemplate *BotLoadMatchTemplates(const char *matchfile);
ReplyChat *BotLoadReplyChat(const char *filename);
InitialChat *BotLoadInitialChat(const char *chatfile, const char *chatname);
void BotFreeMatchTemplates(MatchTemplate *mt);
void BotFreeReplyChat(ReplyChat *replychat);
void BotFreeChatFile(int chatstate);

// Matching and building.
int StringsMatch(const MatchPiece *pieces, BotMatch *match);
int BotExpandChatMessage(char *outmessage, const char *message, unsigned long mcontext, const BotMatch *match,
	unsigned long vcontext, int reply);
void BotConstructChatMessage(BotChatState *chatstate, const char *message, unsigned long mcontext,
	const BotMatch *match, unsigned long vcontext, int reply);
BotChatState *BotChatStateFromHandle(int handle);

// Developer dumps to the bot log, one line per entry in the notation of the
// file the entry came from, and the reset of the reply lines' times.
void BotDumpSynonymList(const SynonymList *synlist);
void BotDumpRandomStringList(const RandomStringList *rslist);
void BotDumpMatchTemplates(const MatchTemplate *match);
void BotPrintReplyChatKeys(const ReplyChat *replychat);
void BotDumpReplyChat(const ReplyChat *replychat);
void BotDumpInitialChat(const InitialChat *ichat);
void BotResetChatAI();
