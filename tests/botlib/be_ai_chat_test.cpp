// Chat: chat states and the console-message heap, sending a message, the
// word operations, synonyms and random strings, match templates, reply
// chats and initial chats over chat files the tests write, the damaged
// files with their messages, the developer dumps to the bot log, and the
// hostile texts and records that must stay inside their buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "botlib/be_aas.h"
#include "botlib/be_ai_chat.h"
#include "botlib_harness.h"
#include "support/test_support.h"

using namespace botlib_harness;

namespace {

// Fixture for the tests that need the botlib chat module. BotFilesTest supplies the game
// directory, the harness and the library table; this class adds a hand-driven clock and helpers
// that join calls into one step: write files and set up, allocate a state, build a line and read
// it back. The tests reach module globals such as synonyms and replychats directly, so a test has
// to finish SetUpChat before it looks at them.
class ChatTest : public BotFilesTest {
protected:
	void SetUp() override
	{
		// The base set-up comes first; the globals below are put in place over what it leaves.
		BotFilesTest::SetUp();
		// The clock stands still unless a test moves it. It stamps queued console messages and
		// decides which chat lines are at rest, so two calls in a row happen at the same moment.
		aasworld.time = 100;
		// Commands are sent as a client the library's table must hold.
		botlibglobals.maxclients = 16;
	}
	void TearDown() override
	{
		// These are globals that outlive the fixture, so they go back to zero for the tests that
		// follow.
		aasworld.time = 0;
		botlibglobals.maxclients = 0;
		BotFilesTest::TearDown();
	}
	// Writes the shared chat files (an empty text writes none) and runs the
	// chat set-up over them.
	void SetUpChat(const std::string &syn, const std::string &rnd, const std::string &match, const std::string &rchat)
	{
		// The table holds pointers to the caller's strings, so nothing is copied. An empty text
		// does not delete a file from an earlier call: that one stays on disk and is read again. A
		// test that needs it gone has to remove it first.
		const std::pair<const char *, const std::string *> files[] = {
			{"syn.c", &syn}, {"rnd.c", &rnd}, {"match.c", &match}, {"rchat.c", &rchat}};
		for (const auto &f : files)
			if (!f.second->empty())
				WriteBotFile(f.first, *f.second);
		// Shutting down first lets a test call this several times, and lets library variables such
		// as max_messages, changed in between, take effect in the new set-up.
		BotShutdownChatAI();
		// Cleared between shutdown and set-up, so that afterwards Printed() holds what the set-up
		// itself printed, which the tests of damaged files read.
		Harness().prints.clear();
		// The set-up has to return 0 even over damaged files; the damage shows in the printed
		// errors and the null lists. A failed ASSERT leaves only this helper, and the calling test
		// goes on.
		ASSERT_EQ(BotSetupChatAI(), 0);
	}
	// The state speaks as client 4, which is why the expected commands begin with "4 ". Gender 2
	// satisfies a male key in the reply chats and gender 1 a female one.
	int NewState(const char *name = "Bob", int gender = 2)
	{
		int cs = be->BotAllocChatState();
		be->BotSetChatName(cs, name, 4);
		be->BotSetChatGender(cs, gender);
		return cs;
	}
	std::string Pending(int cs)
	{
		// Larger than the 255 characters a chat message may reach, so a comparison sees the whole
		// message and not a cut made here.
		char buf[512];
		be->BotGetChatMessage(cs, buf, sizeof(buf));
		return buf;
	}
	// Runs a reply with both contexts 0 and at most the first variable. When no reply chat
	// answers, the marker "(none)" is returned without reading the state, so a message left from
	// an earlier call cannot pass for an answer.
	std::string Reply(int cs, const char *message, const char *var0 = nullptr)
	{
		if (!be->BotReplyChat(cs, message, 0, 0, var0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
			return "(none)";
		return Pending(cs);
	}
	std::string Variable(BotMatch *m, int v)
	{
		// Has room for more than the 256 bytes of a match record's text, so the size assertions on
		// the result test the library's limit and not this buffer's.
		char buf[300];
		be->BotMatchVariable(m, v, buf, sizeof(buf));
		return buf;
	}
};

} // namespace

// [SECTION] words --------------------------------------------------------------

TEST(ChatWords, StringContainsAndWholeWords)
{
	// The field cs asks for case to count, and at is the expected index. An empty part is found at
	// 0 even in an empty text, and of overlapping finds the first counts: "aa" in "aaa" gives 0.
	struct Case {
		const char *text, *part;
		int cs, at;
	} contains[] = {
		{"Hello World", "world", 0, 6}, {"Hello World", "world", 1, -1}, {"abc", "", 1, 0},
		{"ab", "abc", 0, -1}, {"", "", 0, 0}, {"aaa", "aa", 1, 0},
	};
	for (const Case &c : contains)
		EXPECT_EQ(StringContains(c.text, c.part, c.cs), c.at) << c.text << " / " << c.part;
	EXPECT_EQ(StringContains(nullptr, "a", 0), -1);
	// Punctuation ends a word just as a blank does, so "hello" is found in "hello, world", but not
	// in "helloworld", where a letter follows.
	struct Word {
		const char *text, *word;
		int at;  // -1: none
	} words[] = {
		{"hello, world", "hello", 0}, {"helloworld", "hello", -1}, {"say hello!", "HELLO", 4},
		{"xhello hello", "hello", 7}, {"hello", "hello there", -1}, {"hell", "hello", -1},
		// After a word end the next candidate is the character after it: a
		// second blank, so the word after two blanks is never tried.
		{"a  b", "b", -1}, {"a b", "b", 2},
	};
	for (const Word &w : words) {
		char text[64];
		strcpy(text, w.text);
		// The function returns a pointer into the text or null. Subtracting the start turns it
		// into an index: in "say hello!" the word starts at 4.
		char *found = StringContainsWord(text, w.word, 0);
		EXPECT_EQ(found ? int(found - text) : -1, w.at) << w.text << " / " << w.word;
	}
}

TEST(ChatWords, WhiteSpacesTildesAndBoundedReplacement)
{
	// Blanks at both ends go, runs shrink to one, and a character such as * becomes a blank, while
	// brackets and the question mark stay. The blank before a comma is kept too.
	struct Case {
		const char *in, *out;
	} spaces[] = {
		{"  hi   there ,  you  ", "hi there , you"}, {"a     b  c", "a b c"}, {"a*b", "a b"}, {"", ""},
		{"   ", ""}, {"(ok)?", "(ok)?"},
	};
	for (const Case &c : spaces) {
		char text[64];
		strcpy(text, c.in);
		UnifyWhiteSpaces(text);
		EXPECT_STREQ(text, c.out) << c.in;
	}
	// The character after a removed tilde is kept without being looked at, so in a run every
	// second tilde stays: "~~~~" gives "~~".
	struct Tilde {
		const char *in, *out;
	} tildes[] = {{"a~~b", "a~b"}, {"hi~ there", "hi there"}, {"~~~~", "~~"}, {"~", ""}};
	for (const Tilde &t : tildes) {
		char text[16];
		strcpy(text, t.in);
		BotRemoveTildes(text);
		EXPECT_STREQ(text, t.out) << t.in;
	}
	// The field size is the whole buffer with its terminator. In "a b a" the first replacement
	// gives 5 - 1 + 3 = 7 characters, 8 bytes with the terminator, which just fits in 8; the
	// second would need 10. For the same reason "xyz" does not fit in 3.
	struct Replace {
		const char *in, *word, *by;
		int size;
		const char *out;
	} replaces[] = {
		{"hello there hello", "hello", "hi", 64, "hi there hi"},
		{"hi hello", "hello", "hi hello", 64, "hi hello"},  // inside the replacement already
		{"a b a", "a", "xyz", 64, "xyz b xyz"},
		{"a b a", "a", "xyz", 8, "xyz b a"},  // the second would not fit in 8 bytes
		{"a", "a", "xyz", 3, "a"},
		{"Hello", "hello", "yo", 8, "yo"},
	};
	for (const Replace &r : replaces) {
		char text[64];
		strcpy(text, r.in);
		StringReplaceWords(text, r.word, r.by, r.size);
		EXPECT_STREQ(text, r.out) << r.in;
	}
}

// [SECTION] chat states and console messages ------------------------------------

TEST_F(ChatTest, StatesRunOutAtSixtyFourAndCheckTheirHandles)
{
	// Handles count from 1, which leaves 0 free to mean that no state could be allocated.
	for (int i = 1; i <= 64; i++)
		ASSERT_EQ(be->BotAllocChatState(), i);
	EXPECT_EQ(be->BotAllocChatState(), 0);
	// Handle 3 is still in range but has no state behind it, so it gets a different message from 0
	// and 65, which lie outside the table.
	be->BotFreeChatState(3);
	struct Case {
		int handle;
		const char *printed;
	} cases[] = {{0, "chat state handle 0 out of range\n"}, {65, "chat state handle 65 out of range\n"},
	             {3, "invalid chat state 3\n"}};
	for (const Case &c : cases) {
		Harness().prints.clear();
		EXPECT_EQ(be->BotNumConsoleMessages(c.handle), 0);
		EXPECT_EQ(be->BotLoadChatFile(c.handle, "c.c", "x"), BotLibCannotLoadInitialChat);
		// Both calls above check the handle on their own and print the same message, so it is
		// expected twice.
		EXPECT_EQ(Printed(), std::string(c.printed) + c.printed);
	}
	// The name keeps 31 of the 40 characters; the rest is cut off without an error.
	std::string forty(40, 'n');
	be->BotSetChatName(1, forty.c_str(), 2);
	EXPECT_STREQ(BotChatStateFromHandle(1)->name, forty.substr(0, 31).c_str());
	// Values other than 1 and 2 are stored as 0. Having 0 follow 2 shows that the earlier gender
	// is replaced and not kept.
	for (int gender : {1, 2, 0, 3, -1}) {
		be->BotSetChatGender(1, gender);
		EXPECT_EQ(BotChatStateFromHandle(1)->gender, gender == 1 || gender == 2 ? gender : 0);
	}
}

TEST_F(ChatTest, ConsoleMessageHandlesWrapAndTheHeapRunsOut)
{
	SetUpChat("", "", "", "");
	int cs = NewState();
	BotConsoleMessage m;
	// Handles run from 1 to 8192 and then start again at 1. They skip 0 because
	// BotNextConsoleMessage returns 0 when the queue is empty. Removing each message at once keeps
	// the heap from filling during the loop.
	for (int i = 1; i <= 8193; i++) {
		be->BotQueueConsoleMessage(cs, 7, "x");
		ASSERT_EQ(be->BotNextConsoleMessage(cs, &m), i == 8193 ? 1 : i);
		be->BotRemoveConsoleMessage(cs, m.handle);
	}
	EXPECT_EQ(be->BotNumConsoleMessages(cs), 0);
	EXPECT_EQ(be->BotNextConsoleMessage(cs, &m), 0);

	// The heap gets its size during set-up, so the new value needs another SetUpChat and a state
	// allocated after it.
	Set("max_messages", "2");
	SetUpChat("", "", "", "");
	cs = NewState();
	std::string longmessage(300, 'q');
	be->BotQueueConsoleMessage(cs, 1, "first");
	be->BotQueueConsoleMessage(cs, 2, longmessage.c_str());
	Harness().prints.clear();
	// With both slots taken the new message is dropped; the oldest one is not pushed out to make
	// room, as the next checks show.
	be->BotQueueConsoleMessage(cs, 3, "third");
	EXPECT_EQ(Printed(), "empty console message heap\n");
	EXPECT_EQ(be->BotNumConsoleMessages(cs), 2);
	ASSERT_EQ(be->BotNextConsoleMessage(cs, &m), 1);
	EXPECT_STREQ(m.message, "first");
	EXPECT_EQ(m.type, 1);
	EXPECT_FLOAT_EQ(m.time, 100);
	be->BotRemoveConsoleMessage(cs, 99);  // no such message
	be->BotRemoveConsoleMessage(cs, 1);
	ASSERT_EQ(be->BotNextConsoleMessage(cs, &m), 2);
	// The 300 characters were cut to 255 when the message was queued, leaving room for the
	// terminator in 256 bytes.
	EXPECT_EQ(strlen(m.message), 255u);
	// Removing message 1 gave its slot back, so the text refused before now finds a place.
	be->BotQueueConsoleMessage(cs, 3, "third");
	EXPECT_EQ(be->BotNumConsoleMessages(cs), 2);

	// Zero and negative sizes both give a heap without slots. Queueing twice shows that the first
	// refusal leaves it in a state where the second is refused the same way.
	for (const char *size : {"0", "-3"}) {
		Set("max_messages", size);
		SetUpChat("", "", "", "");
		cs = NewState();
		Harness().prints.clear();
		be->BotQueueConsoleMessage(cs, 1, "a");
		be->BotQueueConsoleMessage(cs, 1, "b");
		EXPECT_EQ(Printed(), "empty console message heap\nempty console message heap\n");
	}
}

TEST_F(ChatTest, EnteredChatIsTheArgumentOfItsChatCommand)
{
	// The second string carries a newline, a semicolon and quotes, which in a client command would
	// end the command or its argument. Each becomes one blank on sending, hence the two blanks
	// before x in the expected text. The first string has a tilde, which is dropped.
	SetUpChat("", "rnd = { \"hi~ there\"; }\nbad = { \"hi\\nquit;disconnect \\\"x\\\"\"; }\n", "", "");
	WriteBotFile("c.c", "chat \"bot\" { type \"t\" { rnd; } type \"bad\" { bad; } }");
	int cs = NewState();
	ASSERT_EQ(be->BotLoadChatFile(cs, "c.c", "bot"), 0);
	// Mode 2 tells the client in the field to, 1 speaks to the team and 0 to everyone; the last
	// two ignore the client number.
	struct Case {
		const char *type;
		int to, mode;
		const char *command;
	} cases[] = {
		{"t", 3, 2, "4 tell 3 hi there"},
		{"t", 3, 1, "4 say_team hi there"},
		{"t", 3, 0, "4 say hi there"},
		{"bad", 0, 0, "4 say hi quit disconnect  x "},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.command);
		Harness().clientCommands.clear();
		be->BotInitialChat(cs, c.type, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
		be->BotEnterChat(cs, c.to, c.mode);
		ASSERT_EQ(Harness().clientCommands.size(), 1u);
		EXPECT_EQ(Harness().clientCommands[0], c.command);
		// Sending uses up the pending message, so a second BotEnterChat would have nothing to
		// send.
		EXPECT_EQ(be->BotChatLength(cs), 0);
	}
	Set("bot_testichat", "1");
	be->BotInitialChat(cs, "t", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
	Harness().clientCommands.clear();
	// Cleared after the line is built, so that what is compared below comes from BotEnterChat
	// alone.
	Harness().prints.clear();
	be->BotEnterChat(cs, 3, 2);
	EXPECT_TRUE(Harness().clientCommands.empty());
	EXPECT_EQ(Printed(), "hi there\n");
	// The prints are not cleared before this call, so the same text below means that nothing was
	// added.
	be->BotEnterChat(cs, 3, 2);  // nothing pending: nothing happens
	EXPECT_EQ(Printed(), "hi there\n");
	// With a size of 0 there is no room even for a terminator, so the buffer has to stay as it
	// was.
	char buf[4] = "xyz";
	be->BotGetChatMessage(cs, buf, 0);
	EXPECT_STREQ(buf, "xyz");
}

// [SECTION] synonyms and random strings -----------------------------------------

TEST_F(ChatTest, SynonymsApplyByContext)
{
	// The nested block inherits the bit of the outer one, 1 | 2 = 3, so "yep" is replaced in
	// context 1 as well as in 2. The last group stands outside any block and has no bits, so even
	// a context of all ones does not reach it. The first entry of a group is what the others turn
	// into, whatever their weights.
	SetUpChat("1 { [(\"hi\", 1), (\"hello\", 1)] 2 { [(\"yes\", 1), (\"yep\", 1), (\"aye\", 0)] } }\n"
	          "[(\"never\", 1), (\"ever\", 1)]\n",
	          "", "", "");
	EXPECT_NE(Printed().find("loaded syn.c\n"), std::string::npos);
	struct Case {
		const char *in;
		unsigned context;
		const char *out;
	} cases[] = {
		{"hello there", 1, "hi there"}, {"hello there", 2, "hello there"}, {"hello there", 4, "hello there"},
		{"yep aye", 2, "yes yes"}, {"yep", 1, "yes"}, {"yep", 4, "yep"}, {"ever never", 0xffffffffu, "ever never"},
		{"helloyep", 3, "helloyep"},
	};
	for (const Case &c : cases) {
		char text[256];
		strcpy(text, c.in);
		be->BotReplaceSynonyms(text, c.context);
		EXPECT_STREQ(text, c.out) << c.in << " in " << c.context;
	}
	// The reply replacement leaves a word alone where the first synonym stands.
	char text[256] = "hello hi hello";
	BotReplaceReplySynonyms(text, 1, sizeof(text));
	EXPECT_STREQ(text, "hi hi hi");
	// A fixed seed makes the picks repeatable. With equal weights either word may be chosen, the
	// one already there included, and 200 tries are plenty to see both.
	srand(5);
	bool sawHi = false, sawHello = false;
	for (int i = 0; i < 200; i++) {
		// The text is put back each round, so that every pick starts from the same word.
		strcpy(text, "hello");
		BotReplaceWeightedSynonyms(text, 1, sizeof(text));
		sawHi |= !strcmp(text, "hi");
		sawHello |= !strcmp(text, "hello");
	}
	EXPECT_TRUE(sawHi && sawHello);
}

TEST_F(ChatTest, DamagedSynonymAndRandomFilesLoadAsEmpty)
{
	// One opening more than the 32 levels allowed.
	std::string deep;
	for (int i = 0; i < 33; i++)
		deep += "1 { ";
	struct Case {
		const char *name;
		std::string syn, rnd;
		std::string error;
	} cases[] = {
		{"one entry", "1 { [(\"a\", 1)] }", "", "synonym must have at least two entries"},
		{"empty string", "1 { [(\"\", 1), (\"b\", 1)] }", "", "empty string"},
		{"stray brace", "}", "", "too many }"},
		{"33 contexts", deep, "", "more than 32 context levels"},
		{"missing brace", "1 { [(\"a\", 1), (\"b\", 1)]", "", "missing }"},
		{"unexpected", "1 { ; }", "", "unexpected ;"},
		{"random not a name", "", "\"x\" = { \"a\"; }", "unknown random \"x\""},
		{"bad component", "", "x = { \"a\", 1.5; }", "unknown message component 1.5"},
		{"line too long", "", "x = { \"" + std::string(252, 'a') + "\", y; }", "chat message too long"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// SetUpChat writes nothing for an empty text, so without the removal the damaged file of
		// one case would be read again in the next and its error could be mistaken for the new
		// one.
		std::filesystem::remove(game + "/botfiles/syn.c");
		std::filesystem::remove(game + "/botfiles/rnd.c");
		SetUpChat(c.syn, c.rnd, "", "");
		EXPECT_EQ(synonyms, nullptr);
		EXPECT_EQ(randomstrings, nullptr);
		// Searched and not compared whole, since the error is preceded by the file's name and
		// other errors may stand beside it.
		std::string errors = PrintedOfType(BotPrintError);
		EXPECT_NE(errors.find(", line 1: " + c.error + "\n"), std::string::npos) << errors;
	}
}

TEST_F(ChatTest, SynonymGrowthStaysInsideTheBuffer)
{
	std::string big(200, 'z');
	SetUpChat("1 { [(\"" + big + "\", 1), (\"a\", 1)] }", "", "", "");
	char text[256];
	std::string in;
	while (in.size() < 250)
		in += "a ";
	in.resize(250);
	strcpy(text, in.c_str());
	be->BotReplaceSynonyms(text, 1);
	EXPECT_LT(strlen(text), 256u);
	// One replacement fits (250 - 1 + 200 > 255 does not): none is made.
	EXPECT_EQ(std::string(text), in);
	// Here the result is 3 - 1 + 200 = 202 characters, so the replacement is made.
	strcpy(text, "a b");
	be->BotReplaceSynonyms(text, 1);
	EXPECT_EQ(std::string(text), big + " b");
	BotReplaceReplySynonyms(text, 1, sizeof(text));
	// 60 + 1 + 200 would pass 255: not made; 40 + 1 + 200 fits.
	strcpy(text, std::string(60, 'a').append(" a").c_str());
	// The run of letters counts as one word, so the single a at the end is the only place a
	// replacement could go.
	BotReplaceReplySynonyms(text, 1, sizeof(text));
	EXPECT_EQ(std::string(text), std::string(60, 'a') + " a");
	strcpy(text, std::string(40, 'a').append(" a").c_str());
	BotReplaceReplySynonyms(text, 1, sizeof(text));
	EXPECT_EQ(std::string(text), std::string(40, 'a') + " " + big);
}

TEST_F(ChatTest, MessagesExpandRandomStringsAndVariables)
{
	// The entry self refers to itself, so its expansion has no end, while nested reaches plain
	// text after two steps.
	SetUpChat("", "names = { \"Bob\"; \"Ann\"; }\nself = { self; }\nnested = { \"<\", names, \">\"; }\n", "", "");
	WriteBotFile("c.c", "chat \"bot\" {\n type \"hello\" { \"hello \", names, \"!\"; }\n"
	                    " type \"self\" { self; }\n type \"nested\" { nested; }\n"
	                    " type \"unknown\" { \"a \", nobody; }\n"
	                    " type \"var\" { \"hi \", 0, \"!\"; }\n"
	                    " type \"death\" { \"x\"; \"y\"; }\n"
	                    " type \"raw\" { \"\x01v123456789012345678901234567890\x01\"; }\n"
	                    " type \"var9\" { 9; }\n}\n");
	int cs = NewState();
	ASSERT_EQ(be->BotLoadChatFile(cs, "c.c", "bot"), 0);
	// Clears the prints, builds a line of the given type and reads it back, so each later check of
	// Printed() sees the messages of the last call only.
	auto initial = [&](const char *type, const char *var0 = nullptr) {
		Harness().prints.clear();
		be->BotInitialChat(cs, type, 0, var0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
		return Pending(cs);
	};
	srand(1);
	bool bob = false, ann = false;
	for (int i = 0; i < 40; i++) {
		// Thirty seconds exceed the 20 a used line rests, so the type's only line is free in each
		// round.
		aasworld.time += 30;
		std::string s = initial("hello");
		ASSERT_TRUE(s == "hello Bob!" || s == "hello Ann!") << s;
		bob |= s == "hello Bob!";
		ann |= s == "hello Ann!";
	}
	EXPECT_TRUE(bob && ann);
	std::string nested = initial("nested");
	EXPECT_TRUE(nested == "<Bob>" || nested == "<Ann>") << nested;
	EXPECT_EQ(initial("var", "Bob"), "hi Bob!");
	// A null variable counts as empty text and does not stop the message from being built.
	EXPECT_EQ(initial("var"), "hi !");
	EXPECT_EQ(initial("VAR", "x"), "hi x!");
	// One unknown name discards the whole message, the text "a " before it included.
	EXPECT_EQ(initial("unknown"), "");
	EXPECT_EQ(Printed(), "BotConstructChat: unknown random string nobody\n");
	// Each expansion gives back the same reference, so a limit on the number of rounds ends it.
	// The reference is then left in the message as it stands, escape bytes and all.
	EXPECT_EQ(initial("self"), "\x01rself\x01");
	EXPECT_EQ(Printed(), "too many expansions in chat message\n\x01rself\x01\n");
	// The 30 digits stop at the largest int and do not wrap round, which could have produced an
	// index that looks valid.
	EXPECT_EQ(initial("raw"), "");
	EXPECT_EQ(Printed(), "BotConstructChat: message \x01v123456789012345678901234567890\x01 variable 2147483647 out of range\n");
	// Variables are numbered 0 to 7.
	EXPECT_EQ(initial("var9"), "");
	EXPECT_EQ(Printed(), "BotConstructChat: message \x01v9\x01 variable 9 out of range\n");
	EXPECT_EQ(be->BotNumInitialChats(cs, "DEATH"), 2);
	EXPECT_EQ(be->BotNumInitialChats(cs, "none"), 0);
	Set("bot_testichat", "1");
	Harness().prints.clear();
	EXPECT_EQ(be->BotNumInitialChats(cs, "death"), 2);
	EXPECT_EQ(Printed(), "death has 2 chat lines\n-------------------\n");
	// A state that has no chat file loaded has no chat types to count.
	int other = NewState();
	EXPECT_EQ(be->BotNumInitialChats(other, "death"), 0);
}

TEST_F(ChatTest, InitialChatLinesRestForTwentySeconds)
{
	SetUpChat("", "", "", "");
	WriteBotFile("c.c", "chat \"bot\" { type \"t\" { \"one\"; \"two\"; } }");
	int cs = NewState();
	ASSERT_EQ(be->BotLoadChatFile(cs, "c.c", "bot"), 0);
	auto say = [&] {
		be->BotInitialChat(cs, "t", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
		return Pending(cs);
	};
	std::string first = say();
	// The line just said is at rest, so the choice falls on the other one. Which comes first is
	// left to chance, so only the difference is checked.
	std::string second = say();
	EXPECT_NE(first, second);
	// Both used: the first of the smallest time in list order, which is
	// the reverse of the file's.
	EXPECT_EQ(say(), "two");
	// One second past the rest makes both lines free, and the choice is random again.
	aasworld.time += 21;
	std::string again = say();
	EXPECT_TRUE(again == "one" || again == "two");
}

TEST_F(ChatTest, InitialChatsAreCachedAndTheirFilesChecked)
{
	SetUpChat("", "", "", "");
	// The first and third chats differ only in case and are loaded together as one, so a state
	// that asks for bot gets both type t and type v.
	WriteBotFile("c.c", "chat \"bot\" { type \"t\" { \"a\"; } }\nchat \"other\" { type \"u\" { \"b\"; } }\n"
	                    "chat \"BOT\" { type \"v\" { \"c\"; } }\n");
	int a = NewState(), b = NewState();
	Harness().prints.clear();
	ASSERT_EQ(be->BotLoadChatFile(a, "c.c", "bot"), 0);
	EXPECT_EQ(Printed(), "loaded bot from c.c\n");
	ASSERT_EQ(be->BotLoadChatFile(b, "c.c", "bot"), 0);
	// Equal pointers show that the second load took the cached chat and did not read the file
	// again; the two states share it.
	EXPECT_EQ(BotChatStateFromHandle(a)->chat, BotChatStateFromHandle(b)->chat);
	EXPECT_EQ(be->BotNumInitialChats(a, "v"), 1);  // both chats of the name, in any case
	ASSERT_EQ(be->BotLoadChatFile(a, "c.c", "other"), 0);
	EXPECT_EQ(be->BotNumInitialChats(b, "t"), 1);  // still in the cache for b
	be->BotFreeChatState(b);

	struct Case {
		const char *name;
		std::string text;
		std::string error;
	} cases[] = {
		{"unknown definition", "chit \"bot\" { }", "file d.c, line 1: unknown definition chit\n"},
		{"not a type", "chat \"bot\" { kind \"t\" { } }", "file d.c, line 1: expected type found kind\n"},
		{"file ends inside", "chat \"bot\" { type \"t\" { \"a\";", "file d.c, line 1: couldn't read expected token\n"},
		{"not there", "chat \"else\" { }", "couldn't find chat bot in d.c\n"},
	};
	// With reloading on, a loaded chat belongs to the state and takes no place in the cache, so
	// the loads from here to the switch back do not disturb the count of entries used further
	// down.
	Set("bot_reloadcharacters", "1");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		WriteBotFile("d.c", c.text);
		Harness().prints.clear();
		EXPECT_EQ(be->BotLoadChatFile(a, "d.c", "bot"), BotLibCannotLoadInitialChat);
		EXPECT_EQ(PrintedOfType(BotPrintError), c.error);
		EXPECT_EQ(PrintedOfType(BotPrintFatal), "couldn't load chat bot from d.c\n");
	}
	// Loaded while reloading: the state's own copy, freed with it.
	ASSERT_EQ(be->BotLoadChatFile(a, "c.c", "bot"), 0);
	// The state already owns a copy here, which this load has to replace.
	ASSERT_EQ(be->BotLoadChatFile(a, "c.c", "bot"), 0);
	Set("bot_reloadcharacters", "0");
	// The cache has 64 places: two are taken by c.c, and f0.c to f61.c fill the other 62. The
	// files f62.c and f63.c are written but not loaded, so that the refusal below comes from the
	// full table and not from an absent file.
	for (int i = 0; i < 64; i++) {
		std::string name = "f" + std::to_string(i) + ".c";
		WriteBotFile(name, "chat \"bot\" { }");
		if (i < 62) {  // the cache holds c.c's bot and other already
			ASSERT_EQ(be->BotLoadChatFile(a, name.c_str(), "bot"), 0) << i;
		}
	}
	Harness().prints.clear();
	EXPECT_EQ(be->BotLoadChatFile(a, "f63.c", "bot"), BotLibCannotLoadInitialChat);
	EXPECT_EQ(Printed(), "ichatdata table full; couldn't load chat bot from f63.c\n");
}

// [SECTION] match templates -----------------------------------------------------

const char *kMatch = "1 {\n \"hi \", 0 = (1, 2);\n 0, \" says: \", 1 = (3, 4);\n \"hello\" = (5, 6);\n}\n"
                     "2 {\n \"yo\" | \"\", 0 = (7, 8);\n}\n";

TEST_F(ChatTest, TemplatesMatchAndSetVariables)
{
	SetUpChat("", "", kMatch, "");
	// A template has to cover the whole text, from its first character to its last, with trailing
	// newlines ignored; that is why "hello there" and "oh hello" fail. In context 2 the empty
	// alternative matches at the start, so "Hi Bob" goes to variable 0 entire, while "yo" uses up
	// only its own two letters and leaves " man" with its blank.
	struct Case {
		const char *text;
		unsigned context;
		int matched, type;
		const char *var0, *var1;
	} cases[] = {
		{"Hi Bob", 1, 1, 1, "Bob", ""},
		{"Hi Bob", 2, 1, 7, "Hi Bob", ""},
		{"Bob says: hello", 1, 1, 3, "Bob", "hello"},
		{"hello", 1, 1, 5, "", ""},
		{"hello\n\n", 1, 1, 5, "", ""},
		{"hello there", 1, 0, 0, "", ""},
		{"oh hello", 1, 0, 0, "", ""},
		{"yo man", 2, 1, 7, " man", ""},
		{"Hi Bob", 4, 0, 0, "", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		BotMatch m;
		memset(&m, 0, sizeof(m));
		EXPECT_EQ(be->BotFindMatch(c.text, &m, c.context), c.matched);
		if (!c.matched)
			continue;
		EXPECT_EQ(m.type, c.type);
		// Each template in kMatch has a subtype one above its type, so the cases list the type
		// alone.
		EXPECT_EQ(m.subtype, c.type + 1);
		EXPECT_EQ(Variable(&m, 0), c.var0);
		EXPECT_EQ(Variable(&m, 1), c.var1);
	}
	BotMatch m;
	ASSERT_EQ(be->BotFindMatch("Hi Bob", &m, 1), 1);
	// The text "hi " takes the first 3 characters, and "Bob" is the 3 that follow.
	EXPECT_EQ(m.variables[0].offset, 3);
	EXPECT_EQ(m.variables[0].length, 3);
	// A variable from position 128 on reads as unset.
	std::string longtext = std::string(130, 'y') + " says: late";
	// The second variable starts at 130 + 7 = 137, after the y's and " says: ".
	ASSERT_EQ(be->BotFindMatch(longtext.c_str(), &m, 1), 1);
	EXPECT_EQ(Variable(&m, 1), "");
	Harness().prints.clear();
	EXPECT_EQ(Variable(&m, 8), "");
	EXPECT_EQ(Printed(), "BotMatchVariable: variable out of range\n");
}

TEST_F(ChatTest, AHostileMatchRecordIsReadInsideItsText)
{
	BotMatch m;
	// Fills the record with a letter, so its text has no terminator and a reader that looked for
	// one would run past the end.
	memset(&m, 'x', sizeof(m));
	m.variables[0].offset = 100;
	m.variables[0].length = 1000;
	m.variables[1].offset = 127;
	m.variables[1].length = -5;
	char buf[400];
	be->BotMatchVariable(&m, 0, buf, sizeof(buf));
	// The length of 1000 is cut to what remains of the 256-byte text after offset 100, which is
	// 156.
	EXPECT_EQ(strlen(buf), 156u);
	be->BotMatchVariable(&m, 1, buf, sizeof(buf));
	// A negative length reads as an empty variable.
	EXPECT_STREQ(buf, "");
	// A buffer smaller than the variable gets what fits: 9 characters and the terminator.
	be->BotMatchVariable(&m, 0, buf, 10);
	EXPECT_EQ(strlen(buf), 9u);
	strcpy(buf, "keep");
	be->BotMatchVariable(&m, 0, buf, 0);
	EXPECT_STREQ(buf, "keep");
}

TEST_F(ChatTest, DamagedTemplateFilesGiveNoTemplates)
{
	// Two variables need text between them that shows where the first one ends. An alternative
	// that may be empty gives no such text, so it is refused just like variables written side by
	// side.
	struct Case {
		const char *name;
		const char *text;
		const char *error;
	} cases[] = {
		{"context not a number", "x { }", "expected integer, found x"},
		{"variable 8", "1 { 8 = (1, 1); }", "can't have more than 8 match variables"},
		{"adjacent variables", "1 { 0, 1 = (1, 1); }", "not allowed to have adjacent variables"},
		{"empty alternative does not separate", "1 { 0, \"a\" | \"\", 1 = (1, 1); }",
		 "not allowed to have adjacent variables"},
		{"invalid token", "1 { ; = (1, 1); }", "invalid token ;"},
		{"missing type", "1 { \"a\" = ( x, 1); }", "expected a number, found x"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		SetUpChat("", "", c.text, "");
		// An error anywhere in the file leaves no templates at all, not the ones read before it.
		EXPECT_EQ(matchtemplates, nullptr);
		EXPECT_NE(PrintedOfType(BotPrintError).find(std::string(", line 1: ") + c.error + "\n"), std::string::npos)
			<< Printed();
	}
}

// [SECTION] reply chats ---------------------------------------------------------

TEST_F(ChatTest, ReplyChatsAnswerByKeysAndPriority)
{
	// A key with & must hold and one with ! must not, while of the plain keys one is enough. Among
	// the reply chats whose keys fit and that have a free line, the highest priority wins, so
	// "hello Bob" gets the 5 and "hello Ann", lacking the name, the 1.
	SetUpChat("", "", kMatch,
	          "[\"hello\", & name] = 5 { \"hey \", 0; }\n"
	          "[\"hello\", ! \"bye\"] = 1 { \"plain hello\"; }\n"
	          "[\"three\"] = 3 { \"three\"; }\n[\"three\", \"seven\"] = 7 { \"seven\"; }\n"
	          // In the list the reply chats stand in the reverse of the file's order.
	          "[\"two\"] = 2.3 { \"two point three\"; }\n[\"two\"] = 2.5 { \"two and a half\"; }\n"
	          "[& female, \"who\"] = 1 { \"she\"; }\n[& male, \"who\"] = 1 { \"he\"; }\n"
	          "[& <\"Bob\", \"Al\">, \"list\"] = 1 { \"listed\"; }\n"
	          "[(\"hi \", 0)] = 1 { \"hi to \", 0; }\n");
	int bob = NewState("Bob", 2);
	// The order of the cases matters, because the clock stands still and a used line rests. The
	// message "three" also fits the chat of priority 7, but its only line went to "seven three"
	// just before, so the 3 answers. For "two" the 2.5 is met first and kept as 2, which 2.3 then
	// exceeds.
	struct Case {
		const char *message;
		const char *reply;
	} cases[] = {
		{"hello Bob", "hey "},
		{"hello Ann", "plain hello"},
		{"hello and bye", "(none)"},
		{"seven three", "seven"},
		{"three", "three"},
		{"two", "two point three"},  // 2.3 > the integer 2
		{"who", "he"},
		{"list", "listed"},
		{"hi Al", "hi to Al"},
		{"nothing here", "(none)"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Reply(bob, c.message), c.reply) << c.message;
	// The name and the gender come from the state that answers, so the same messages give
	// different results for Ann.
	int ann = NewState("Ann", 1);
	EXPECT_EQ(Reply(ann, "who"), "she");
	EXPECT_EQ(Reply(ann, "list"), "(none)");
	// The seven's one line used, the three answers within 20 s; then none.
	aasworld.time += 21;
	EXPECT_EQ(Reply(bob, "seven three"), "seven");
	EXPECT_EQ(Reply(bob, "seven three"), "three");
	EXPECT_EQ(Reply(bob, "seven three"), "(none)");
	aasworld.time += 21;
	EXPECT_EQ(Reply(bob, "seven three"), "seven");
	// A variable string replaces what the template set.
	aasworld.time += 21;
	// The template sets variable 0 to "Al" from the message; the variable passed by the caller
	// takes its place.
	EXPECT_EQ(Reply(bob, "hi Al", "Zed"), "hi to Zed");
}

TEST_F(ChatTest, TestModePrintsEveryLineOfTheReply)
{
	SetUpChat("", "", "", "[\"a\"] = 1 { \"one\"; \"two~\"; }\n");
	Set("bot_testrchat", "1");
	int cs = NewState();
	Harness().prints.clear();
	ASSERT_EQ(be->BotReplyChat(cs, "a", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
	// The lines come in the reverse of the file's order, without their tildes. Each is built in
	// turn, so the last one printed is the one left pending.
	EXPECT_EQ(Printed(), "two\none\n");
	EXPECT_EQ(Pending(cs), "one");
}

TEST_F(ChatTest, ReplyFilesWarnAboutTheirKeySetsAndFailWhole)
{
	SetUpChat("", "", "",
	          "[& \"a\", (\"x\")] = 1 { \"1\"; }\n"
	          "[! \"ell\", \"hello\"] = 1 { \"2\"; }\n"
	          "[! \"ell\", (\"hello\", 0)] = 1 { \"3\"; }\n"
	          "[& \"a\", ! \"b\"] = 1 { \"4\"; }\n"
	          "[(\"x \", 0), \"y\"] = 1 { \"5\"; }\n");
	// Each set of keys stands on a line of its own, so the line number in a warning ties it to its
	// set. In the first, the template covers the whole message and leaves no place for the
	// required a; in the last, "y" can match alone, and then no template has filled the variables.
	std::string w = PrintedOfType(BotPrintWarning);
	for (const char *warning :
	     {"line 1: one of the match templates does not leave space for the key a with the & prefix\n",
	      "line 2: the key ell with prefix ! is inside the key hello\n",
	      "line 3: the key ell with prefix ! is inside the match template string hello\n",
	      "line 4: all keys have a & or ! prefix\n",
	      "line 5: variables from the match template(s) could be invalid when outputting one of the chat messages\n"})
		EXPECT_NE(w.find(warning), std::string::npos) << warning << w;
	// Warnings do not reject anything; the reply chats are loaded all the same.
	ASSERT_NE(replychats, nullptr);

	struct Case {
		const char *name, *text, *error;
	} cases[] = {
		{"no bracket", "\"a\"] = 1 { }", "expected [, found \"a\""},
		{"ends after a template's parenthesis", "[(", "couldn't read expected token"},
		{"no priority", "[\"a\"] = { }", "expected a number, found {"},
		{"bad line", "[\"a\"] = 1 { 1.5; }", "unknown message component 1.5"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		SetUpChat("", "", "", std::string("[\"ok\"] = 1 { \"ok\"; }\n") + c.text);
		// The first line is valid, yet its reply chat goes too: one error drops the whole file.
		EXPECT_EQ(replychats, nullptr);
		EXPECT_NE(PrintedOfType(BotPrintError).find(std::string(", line 2: ") + c.error + "\n"), std::string::npos)
			<< Printed();
	}
	std::filesystem::remove(game + "/botfiles/rchat.c");
	WriteBotFile("rchat.c", "// none\n");
	// The empty text keeps SetUpChat from overwriting the file just written, which holds nothing
	// but a comment and so loads without a single reply chat.
	SetUpChat("", "", "", "");
	EXPECT_NE(Printed().find("loaded rchat.c\nno rchats\n"), std::string::npos);
}

TEST_F(ChatTest, TheDeveloperCheckLogsMissingRandomStringsOnce)
{
	Set("log", "1");
	std::string log = game + "/bot.log";
	Log_Open(log.c_str());
	// The check runs as part of the set-up, so the switch has to be on before SetUpChat and is
	// turned off right after it, to keep it from reaching other tests.
	botDeveloper = 1;
	SetUpChat("", "known = { \"k\"; }", "", "[\"a\"] = 1 { missing; known; missing, \"\x01q\"; }\n");
	botDeveloper = 0;
	Log_Close();
	// The name is used twice in the reply chat but logged once, in the notation of a random string
	// file; known exists and is not logged.
	EXPECT_EQ(test_support::ReadText(log), "missing = {\"missing\"} //MISSING RANDOM\r\n");
	// The letter q after an escape byte is neither the v of a variable nor the r of a random
	// string, so the message is reported in its stored form.
	EXPECT_EQ(PrintedOfType(BotPrintFatal),
	          "BotCheckChatMessageIntegrety: message \"\x01rmissing\x01\x01q\" invalid escape char\n");
}

// [SECTION] dumps ---------------------------------------------------------------

TEST_F(ChatTest, DumpsWriteTheLoadedDataInTheFilesNotationAndResetFreesReplyLines)
{
	Set("log", "1");
	std::string log = game + "/bot.log";
	Log_Open(log.c_str());
	SetUpChat("1 { [(\"hi\", 1), (\"hello\", 0.5)] 2 { [(\"yes\", 1), (\"yep\", 1)] } }",
	          "names = { \"Bob\"; \"An\\\"n\\\\\"; }\ngreet = { \"hi \", names, \"!\"; }",
	          "1 { \"hi \", 0 = (1, 2);\n 0, \" says: \" | \" said: \", 1 = (3, 4); }",
	          "[\"hello\", & name, ! \"bye\"] = 5 { \"hey \", 0; greet; }\n"
	          "[(\"hi \", 0), & <\"Al\", \"Cy\">, female, male, it] = 2.5 { \"\"; }\n");
	WriteBotFile("c.c", "chat \"bot\" { type \"death\" { \"gg \", 0, \"!\"; \"oops\"; } type \"hello\" { \"hi\\tthere\"; } }");
	int cs = NewState();
	ASSERT_EQ(be->BotLoadChatFile(cs, "c.c", "bot"), 0);
	InitialChat *ichat = BotChatStateFromHandle(cs)->chat;
	ASSERT_NE(ichat, nullptr);
	ASSERT_NE(replychats, nullptr);
	// Each dump on its own, so the log shows which wrote what.
	struct Dump {
		const char *name;
		// Lambdas without captures convert to plain function pointers, which lets all the dumps
		// share one table. They read the lists when called; only the dump of the initial chats
		// uses the argument.
		void (*dump)(InitialChat *);
		const char *text;
	} dumps[] = {
		{"synonyms", [](InitialChat *) { BotDumpSynonymList(synonyms); },
		 // A nested group carries the context bits of both blocks.
		 "1 { [(\"hi\", 1), (\"hello\", 0.5)] }\r\n3 { [(\"yes\", 1), (\"yep\", 1)] }\r\n"},
		{"random strings", [](InitialChat *) { BotDumpRandomStringList(randomstrings); },
		 // A list's lines are held in the reverse of the file's order.
		 "names = { \"An\\\"n\\\\\"; \"Bob\"; }\r\ngreet = { \"hi \", names, \"!\"; }\r\n"},
		{"match templates", [](InitialChat *) { BotDumpMatchTemplates(matchtemplates); },
		 "1 { \"hi \", 0 = (1, 2); }\r\n1 { 0, \" says: \" | \" said: \", 1 = (3, 4); }\r\n"},
		{"reply chat keys", [](InitialChat *) { BotPrintReplyChatKeys(replychats); },
		 "[it, male, female, & <\"Al\", \"Cy\">, (\"hi \", 0)]\r\n"},
		{"reply chats", [](InitialChat *) { BotDumpReplyChat(replychats); },
		 // Reply chats, their keys and their lines, all reversed.
		 "[it, male, female, & <\"Al\", \"Cy\">, (\"hi \", 0)] = 2.5 { \"\"; }\r\n"
		 "[! \"bye\", & name, \"hello\"] = 5 { greet; \"hey \", 0; }\r\n"},
		{"initial chats", [](InitialChat *ic) { BotDumpInitialChat(ic); },
		 "type \"hello\" { \"hi\\tthere\"; }\r\ntype \"death\" { \"oops\"; \"gg \", 0, \"!\"; }\r\n"},
	};
	std::string expected;
	// The log grows from dump to dump, so the expected text grows with it and each comparison
	// covers everything written so far. Templates come out in the file's order, while reply chats
	// and chat types come out reversed.
	for (const Dump &d : dumps) {
		d.dump(ichat);
		expected += d.text;
		EXPECT_EQ(test_support::ReadText(log), expected) << d.name;
	}
	Log_Close();

	// Reply lines used within 20 s are free again after the reset; the
	// initial chats' lines keep their times.
	be->BotInitialChat(cs, "hello", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
	// One reply chat fits this message and it has two lines, so two answers come and the third
	// finds both at rest.
	EXPECT_NE(Reply(cs, "hello Bob"), "(none)");
	EXPECT_NE(Reply(cs, "hello Bob"), "(none)");
	EXPECT_EQ(Reply(cs, "hello Bob"), "(none)");
	BotResetChatAI();
	for (const ReplyChat *rc = replychats; rc; rc = rc->next)
		for (const ChatMessage *cm = rc->firstchatmessage; cm; cm = cm->next)
			EXPECT_EQ(cm->time, 0.0f) << cm->chatmessage;
	EXPECT_NE(Reply(cs, "hello Bob"), "(none)");
	// The types are held in the reverse of the file's order, so hello, the last one written,
	// stands first.
	const ChatType *hello = ichat->types;
	ASSERT_STREQ(hello->name, "hello");
	// The stored time is the moment the line becomes free again, not the moment it was used. It
	// was said at 100 and keeps its value through the reset.
	EXPECT_EQ(hello->firstchatmessage->time, 100 + CHATMESSAGE_RECENTTIME);
}

// [SECTION] hostile texts -------------------------------------------------------

TEST_F(ChatTest, LongMessagesAndVariablesStayInsideTheirBuffers)
{
	SetUpChat("", "", "", "[\"aa\"] = 1 { 0, 1, 2, 3, 4, 5, 6, 7; }\n");
	WriteBotFile("c.c", "chat \"bot\" { type \"t\" { 0, 1, 2, 3, 4, 5, 6, 7, \"!\"; } }");
	int cs = NewState();
	ASSERT_EQ(be->BotLoadChatFile(cs, "c.c", "bot"), 0);
	std::string v(255, 'v');
	// The text is 3 + 252 = 255 characters long, the most a message may hold.
	std::string message = "aa " + std::string(252, 'm');
	const char *var = v.c_str();
	ASSERT_EQ(be->BotReplyChat(cs, message.c_str(), 0, 0, var, var, var, var, var, var, var, var), 1);
	EXPECT_LE(be->BotChatLength(cs), 255);
	Pending(cs);
	be->BotInitialChat(cs, "t", 0, var, var, var, var, var, var, var, var);
	std::string built = Pending(cs);
	EXPECT_EQ(built, v);  // the first fits, the others stay unset; "!" would pass 255
	std::string shortv = "ab";
	// The second variable would need 2 + 255 characters and stays unset, but the third still fits
	// behind the first. A variable that is too long is skipped and does not end the filling.
	be->BotInitialChat(cs, "t", 0, shortv.c_str(), var, shortv.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
	EXPECT_EQ(Pending(cs), "abab!");
}

TEST_F(ChatTest, SeededMutationsOfChatFilesAndMessagesStayInBounds)
{
	const std::string files[] = {
		"1 { [(\"hi\", 1), (\"hello\", 2)] 2 { [(\"a\", 1), (\"b\", 1)] } }",
		"names = { \"Bob\"; \"Ann\", names; }\nx = { \"\x01rnames\x01\", 3; }",
		kMatch,
		"[\"hello\", & name] = 5 { \"hey \", 0, names; }\n[(\"hi \", 0), ! \"x\"] = 2 { 0, \" \", 1; }",
	};
	// The default seed gives the same run each time; the environment can set another seed or
	// multiply the rounds. The numbers are taken straight from the generator, whose sequence the
	// C++ standard fixes.
	unsigned seed = 1234;
	if (const char *s = getenv("KVJW_FUZZ_SEED"))
		seed = unsigned(atoi(s));
	int rounds = 150;
	// A scale of 0, a negative one or one that is no number counts as 1, so the loop is not
	// emptied.
	if (const char *s = getenv("KVJW_FUZZ_SCALE"))
		rounds *= std::max(1, atoi(s));
	std::mt19937 rng(seed);
	for (int round = 0; round < rounds; round++) {
		std::string mutated[4];
		for (int f = 0; f < 4; f++) {
			mutated[f] = files[f];
			int edits = int(rng() % 6);
			// Erasing may use up the text, and then the position below would be a remainder by
			// zero.
			for (int e = 0; e < edits && !mutated[f].empty(); e++) {
				size_t at = rng() % mutated[f].size();
				switch (rng() % 3) {
				case 0: mutated[f][at] = char(rng() % 256); break;
				case 1: mutated[f].erase(at, 1); break;
				// The pool is mostly the punctuation of the file formats, so that edits change the
				// structure and not just the words. It has 19 characters; index 19 is the
				// literal's terminator, so a null byte can go in too.
				default: mutated[f].insert(at, 1, "\"{}[](),;|&!<>01~\x01 "[rng() % 20]); break;
				}
			}
			// An empty text would make SetUpChat skip the file, and the one from the round before
			// would be read again.
			if (mutated[f].empty())
				mutated[f] = " ";
		}
		SetUpChat(mutated[0], mutated[1], mutated[2], mutated[3]);
		int cs = NewState("Bob");
		std::string message;
		int len = int(rng() % 300);
		// The pool has 24 characters, and index 24 is its terminator. A message can therefore hold
		// null bytes, and the library sees it only up to the first one.
		for (int i = 0; i < len; i++)
			message += "hi hello Bob says: x~\x01v9"[rng() % 25];
		BotMatch m;
		be->BotFindMatch(message.c_str(), &m, 0xffffffffu);
		for (int v = 0; v < 8; v++)
			ASSERT_LT(Variable(&m, v).size(), 256u);
		be->BotReplyChat(cs, message.c_str(), 3, 3, message.c_str(), nullptr, "x", nullptr, nullptr, nullptr, nullptr,
		                 nullptr);
		ASSERT_LE(be->BotChatLength(cs), 255);
		char text[256];
		// Cuts the message to the size of the buffer first, so that the synonyms work on a text
		// that may already be full.
		Dr_strncpyz(text, message.c_str(), sizeof(text));
		be->BotReplaceSynonyms(text, 3);
		ASSERT_LT(strlen(text), 256u);
		be->BotFreeChatState(cs);
	}
}

TEST_F(ChatTest, MissingModuleAddressesDoNothing)
{
	SetUpChat("", "", kMatch, "[\"a\"] = 1 { \"b\"; }");
	int cs = NewState();
	be->BotQueueConsoleMessage(cs, 1, nullptr);
	// A null text is still queued as a message.
	EXPECT_EQ(be->BotNumConsoleMessages(cs), 1);
	// A message is waiting, but without a record to fill the answer is the same as for an empty
	// queue.
	EXPECT_EQ(be->BotNextConsoleMessage(cs, nullptr), 0);
	be->BotSetChatName(cs, nullptr, 1);
	EXPECT_EQ(be->BotFindMatch(nullptr, nullptr, 1), 0);
	BotMatch m{};
	EXPECT_EQ(be->BotFindMatch("Hi Bob", nullptr, 1), 0);
	be->BotMatchVariable(nullptr, 0, nullptr, 10);
	char buf[8] = "x";
	be->BotMatchVariable(nullptr, 0, buf, sizeof(buf));
	// The buffer was given with a valid size, so it is emptied even though there is no record to
	// read.
	EXPECT_STREQ(buf, "");
	be->BotMatchVariable(&m, 0, nullptr, 10);
	be->UnifyWhiteSpaces(nullptr);
	be->BotReplaceSynonyms(nullptr, 1);
	be->BotGetChatMessage(cs, nullptr, 10);
	EXPECT_EQ(be->BotReplyChat(cs, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
	EXPECT_EQ(be->BotLoadChatFile(cs, nullptr, "x"), BotLibCannotLoadInitialChat);
	be->BotInitialChat(cs, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
	EXPECT_EQ(be->BotNumInitialChats(cs, nullptr), 0);
	// From here on the same is asked of the other modules in the library table: characters,
	// weapons, genetic selection and routes.
	EXPECT_EQ(be->BotLoadCharacter(nullptr, 1), 0);
	be->Characteristic_String(1, 0, nullptr, 10);
	int ws = be->BotAllocWeaponState();
	EXPECT_EQ(be->BotLoadWeaponWeights(ws, nullptr), BotLibCannotLoadWeaponWeights);
	EXPECT_EQ(be->BotChooseBestFightWeapon(ws, nullptr), 0);
	be->BotGetWeaponInfo(ws, 1, nullptr);
	be->BotFreeWeaponState(ws);
	int p1 = 5;
	const float ranks[] = {1, 2, 3};
	EXPECT_EQ(be->GeneticParentsAndChildSelection(3, nullptr, &p1, nullptr, nullptr), 0);
	// The output that was given is set to 0 on failure, so the caller does not go on with an old
	// value of 5.
	EXPECT_EQ(p1, 0);
	// The ranks are present this time, so it is the lack of outputs that makes the call fail.
	EXPECT_EQ(be->GeneticParentsAndChildSelection(3, ranks, nullptr, nullptr, nullptr), 0);
	EXPECT_EQ(be->AAS_PredictRoute(nullptr, 1, nullptr, 2, 0, 0, 0, 0, 0, 0, 0), 0);
}
