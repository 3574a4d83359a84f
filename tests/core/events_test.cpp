// Event queue overflow and the redirect buffer, inside the test process.
#include "core/core.h"
#include "support/capture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Takes every queued event until the empty one that ends a loop.
std::vector<SysEvent> Drain()
{
	std::vector<SysEvent> got;
	for (int guard = 0; guard < 2000; guard++) {
		SysEvent ev = Com_GetEvent();
		if (ev.evType == SE_NONE)
			break;
		got.push_back(ev);
	}
	return got;
}

} // namespace

TEST(EventQueue, ThreeHundredKeysDropTheOldestFortyFour)
{
	Com_InitPushEvent();
	Drain();
	test_support::PrintCapture capture;
	for (int i = 0; i < 300; i++)
		Com_QueueEvent(1000 + i, SE_KEY, i, 1, 0, nullptr);
	std::string out = capture.Text();
	size_t lines = 0;
	for (size_t at = out.find("Com_QueueEvent: overflow\n"); at != std::string::npos; at = out.find("Com_QueueEvent: overflow\n", at + 1))
		lines++;
	EXPECT_EQ(lines, 44u);
	std::vector<SysEvent> got = Drain();
	ASSERT_EQ(got.size(), 256u);
	for (size_t i = 0; i < got.size(); i++)
		EXPECT_EQ(got[i].evValue, int(44 + i));
}

TEST(EventQueue, OverflowKeepsKeyReleases)
{
	// A press, then its release, then a flood: the release must survive, or
	// the key would stay held down.
	Com_InitPushEvent();
	Drain();
	test_support::PrintCapture capture;
	Com_QueueEvent(1, SE_KEY, 'a', 1, 0, nullptr);
	Com_QueueEvent(2, SE_KEY, 'a', 0, 0, nullptr);
	for (int i = 0; i < 300; i++)
		Com_QueueEvent(10 + i, SE_MOUSE, i, i, 0, nullptr);
	std::vector<SysEvent> got = Drain();
	ASSERT_EQ(got.size(), 256u);
	bool release = false;
	for (const SysEvent &ev : got)
		release |= ev.evType == SE_KEY && ev.evValue == 'a' && ev.evValue2 == 0;
	EXPECT_TRUE(release);
	// the events kept are still in their order
	for (size_t i = 1; i < got.size(); i++)
		EXPECT_LE(got[i - 1].evTime, got[i].evTime);
}

TEST(EventQueue, DroppedConsoleLinesFreeTheirText)
{
	Com_InitPushEvent();
	Drain();
	test_support::PrintCapture capture;
	int before = Z_AvailableMemory();
	for (int i = 0; i < 300; i++)
		Com_QueueEvent(0, SE_CONSOLE, 0, 0, 6, CopyString("line"));
	for (SysEvent &ev : Drain())
		Z_Free(ev.evPtr);
	EXPECT_EQ(Z_AvailableMemory(), before);
}

namespace {
std::vector<std::string> flushed;
void RecordFlush(const char *text) { flushed.push_back(text); }
} // namespace

TEST(Redirect, LongTextIsFlushedInPiecesNotLost)
{
	char buffer[16];
	flushed.clear();
	Com_BeginRedirect(buffer, sizeof(buffer), RecordFlush);
	Com_Printf("%s", "abcdefghijklmnopqrst");  // 20 characters, 15 fit
	Com_Printf("%s", "++");
	Com_EndRedirect();
	std::string all;
	for (const std::string &piece : flushed) {
		EXPECT_LE(piece.size(), 15u);
		all += piece;
	}
	EXPECT_EQ(all, "abcdefghijklmnopqrst++");
}

TEST(Redirect, NeedsAllThreeParts)
{
	char buffer[16] = "kept";
	Com_BeginRedirect(buffer, sizeof(buffer), nullptr);
	Com_BeginRedirect(nullptr, 16, RecordFlush);
	// Sizes that leave no room for text are refused too (a 1-byte buffer
	// would otherwise never make progress with a message).
	Com_BeginRedirect(buffer, 1, RecordFlush);
	Com_BeginRedirect(buffer, 0, RecordFlush);
	Com_BeginRedirect(buffer, -16, RecordFlush);
	EXPECT_STREQ(buffer, "kept");
	flushed.clear();
	Com_EndRedirect();
	EXPECT_TRUE(flushed.empty());
}
