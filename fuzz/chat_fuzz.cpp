// Chat files (synonyms, random strings, match templates, reply chats and an
// initial chat file come from archives) and a console message (another
// player's words) through the chat engine: the files are read at set-up,
// the message matched against the templates, answered with a reply chat,
// turned into an initial chat's variables and its synonyms replaced. Every
// result must stay terminated inside its buffer, and each input must give
// back every zone block it took.
//
// Input: six parts separated by zero bytes: syn.c, rnd.c, match.c,
// rchat.c, an initial chat file c.c (read for the chat "bot"), then the
// message.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "botlib/be_ai_chat.h"
#include "botlib/botlib_harness.h"
#include "fuzz/fuzz_support.h"
#include "tools/tools.h"

namespace {

void WriteBotFile(const char *name, const std::string &text)
{
	const std::string path = std::string(fuzz_support::GameDirectory()) + "/botfiles/" + name;
	if (!kvjw_tools::WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()))) {
		perror("fuzz_chat: bot file");
		abort();
	}
}

void Check(bool ok, const char *what)
{
	if (!ok) {
		fprintf(stderr, "fuzz_chat: %s\n", what);
		abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::InitFileSystem();
	static BotLibImport import;
	static bool linked;
	if (!linked) {
		Z_Free(Z_Malloc(1));
		if (!Hunk_Initialized())
			Com_InitHunkMemory();
		import = botlib_harness::MakeImport();
		if (!GetBotLibAPI(BOTLIB_API_VERSION, &import))
			abort();
		LibVarSet("max_messages", "4");
		std::filesystem::create_directories(std::string(fuzz_support::GameDirectory()) + "/botfiles");
		// The library variables the set-up reads are made once, here.
		BotSetupChatAI();
		BotShutdownChatAI();
		Hunk_SetMark();
		linked = true;
	}
	botlib_harness::ResetHarness();
	const int blocksBefore = botlib_harness::Harness().liveZoneBlocks;
	std::string parts[6];
	int part = 0;
	for (size_t i = 0; i < size; i++) {
		if (!data[i] && part < 5)
			part++;
		else
			parts[part] += char(data[i]);
	}
	WriteBotFile("syn.c", parts[0]);
	WriteBotFile("rnd.c", parts[1]);
	WriteBotFile("match.c", parts[2]);
	WriteBotFile("rchat.c", parts[3]);
	WriteBotFile("c.c", parts[4]);
	const char *message = parts[5].c_str();

	fuzz_support::CatchDrop([&] {
		BotSetupChatAI();
		int cs = BotAllocChatState();
		BotSetChatName(cs, "Bob", 1);
		BotMatch match;
		memset(&match, 0, sizeof(match));
		BotFindMatch(message, &match, 0xffffffffu);
		char buf[MAX_MESSAGE_SIZE];
		for (int v = 0; v < MAX_MATCHVARIABLES; v++) {
			BotMatchVariable(&match, v, buf, int(sizeof(buf)));
			Check(strlen(buf) < sizeof(buf), "a match variable ran past its buffer");
		}
		BotReplyChat(cs, message, 0xff, 0xff, message, buf, nullptr, "x", nullptr, nullptr, nullptr, nullptr);
		Check(BotChatLength(cs) < MAX_MESSAGE_SIZE, "a reply ran past its buffer");
		BotLoadChatFile(cs, "c.c", "bot");
		BotInitialChat(cs, message, 0xff, message, message, message, message, message, message, message, message);
		Check(BotChatLength(cs) < MAX_MESSAGE_SIZE, "an initial chat ran past its buffer");
		BotQueueConsoleMessage(cs, 1, message);
		BotEnterChat(cs, 0, 0);
		Dr_strncpyz(buf, message, int(sizeof(buf)));
		BotReplaceSynonyms(buf, 0xffffffffu);
		Check(strlen(buf) < sizeof(buf), "synonyms ran past the buffer");
		UnifyWhiteSpaces(buf);
	});
	BotShutdownChatAI();
	Hunk_ClearToMark();
	Check(botlib_harness::Harness().liveZoneBlocks == blocksBefore, "zone blocks kept");
	return 0;
}
