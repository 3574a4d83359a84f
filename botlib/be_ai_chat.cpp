// Chat. Not built yet: no chat state can be made and no text matches.
#include "botlib/be_local.h"

int BotSetupChatAI() { return BotLibOk; }
void BotShutdownChatAI() {}
int BotAllocChatState() { return 0; }
void BotFreeChatState(int) {}
void BotQueueConsoleMessage(int, int, const char *) {}
void BotRemoveConsoleMessage(int, int) {}
int BotNextConsoleMessage(int, BotConsoleMessage *) { return 0; }
int BotNumConsoleMessages(int) { return 0; }
void BotInitialChat(int, const char *, int, const char *, const char *, const char *, const char *, const char *,
	const char *, const char *, const char *)
{
}
int BotNumInitialChats(int, const char *) { return 0; }
int BotReplyChat(int, const char *, int, int, const char *, const char *, const char *, const char *, const char *,
	const char *, const char *, const char *)
{
	return 0;
}
int BotChatLength(int) { return 0; }
void BotEnterChat(int, int, int) {}

void BotGetChatMessage(int, char *buf, int size)
{
	if (buf && size >= 1)
		buf[0] = '\0';
}

int StringContains(const char *, const char *, int) { return -1; }
int BotFindMatch(const char *, BotMatch *, unsigned int) { return 0; }

void BotMatchVariable(BotMatch *, int, char *buf, int size)
{
	if (buf && size >= 1)
		buf[0] = '\0';
}

void UnifyWhiteSpaces(char *) {}
void BotReplaceSynonyms(char *, unsigned int) {}
int BotLoadChatFile(int, const char *, const char *) { return BotLibCannotLoadInitialChat; }
void BotSetChatGender(int, int) {}
void BotSetChatName(int, const char *, int) {}
