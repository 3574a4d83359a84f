// Damaged configuration scripts through exec: scripts built from the
// commands a configuration holds, then cut, joined and sprinkled with
// quotes, comment marks, separators, control and high bytes, over-long lines
// and texts larger than the command buffer. Each one runs to the end (or is
// refused with the engine's warnings) without leaving the buffers it works
// in. Bounded and seeded (KVJW_FUZZ_SCALE / KVJW_FUZZ_SEED explore further);
// run under AddressSanitizer (KVJW_SANITIZE) to see stray accesses.
//
// A script that runs itself again, directly or through vstr, never ends by
// design (that is how repeating binds are written), so the vocabulary only
// reaches a fixed leaf script and a read-only variable.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cmd_console.h"
#include "core/core.h"
#include "support/capture.h"
#include "support/test_support.h"

namespace {

const char *const kAtoms[] = {
	"set fz_a 1", "seta fz_b \"two words\"", "sets fz_c x", "setu fz_d y", "set fz_a", "set",
	"set fz_b one two three", "toggle fz_a", "toggle fz_b 1 2 3", "reset fz_c", "unset fz_d",
	"print fz_a", "fz_a 5", "fz_b", "fz_leaf", "echo hello", "echo", "wait", "wait 2", "wait -5",
	"exec fz_leaf", "execq fz_leaf.cfg", "exec fz_missing", "exec ../fz_leaf", "exec", "exec \"\"",
	"vstr fz_leaf", "vstr fz_none", "vstr", "cmdlist fz", "cvarlist fz", "no_such_command a b",
	"// a comment", "/* a block", "*/", "\"", ";", "\n", "\r\n", "\\", "//", "/*", "set \"fz_a\" \"",
	"echo \"unterminated", "seta fz_e \"a;b\" // x",
};

std::string Atom(std::mt19937 &rng)
{
	switch (rng() % 12) {
	case 0: return "echo " + std::string(500 + rng() % 1500, 'w');             // over one line
	case 1: return "set fz_a \"" + std::string(rng() % 9000, 'v') + "\"";    // over a value
	case 2: {                                                                 // many tokens
		std::string s = "echo";
		for (int n = int(rng() % 1200); n > 0; n--)
			s += " t";
		return s;
	}
	default: return kAtoms[rng() % std::size(kAtoms)];
	}
}

std::string RandomScript(std::mt19937 &rng)
{
	const char *const separators[] = {"\n", "\n", ";", " ", "", "\r", "\r\n", "; "};
	std::string s;
	for (int n = 1 + int(rng() % 40); n > 0; n--)
		s += Atom(rng) + separators[rng() % std::size(separators)];
	const char punctuation[] = {'"', '/', '*', ';', '\n', '\r', '\\', ' ', '\t', 1, 0x7f, char(0x80), char(0xff), 0};
	for (int n = int(rng() % 8); n > 0 && !s.empty(); n--) {
		size_t at = rng() % s.size();
		char c = punctuation[rng() % std::size(punctuation)];
		if (rng() % 2)
			s.insert(s.begin() + long(at), c);
		else
			s[at] = c;
	}
	if (rng() % 4 == 0 && !s.empty())
		s.resize(rng() % s.size());
	if (rng() % 25 == 0)  // larger than the whole command buffer
		while (s.size() < 140 * 1024)
			s += s.empty() ? std::string("echo x\n") : s;
	return s;
}

} // namespace

TEST(CmdScriptFuzz, DamagedScriptsRunWithinTheirBuffers)
{
	const std::string dir = console_test::EnsureFileSystem();
	test_support::WriteText(dir + "/fz_leaf.cfg", "set fz_a leaf\necho leaf\n");
	Cvar_Get("fz_leaf", "echo from a variable; set fz_b 2", CVAR_ROM);
	std::mt19937 rng(test_support::FuzzSeed(5150));
	test_support::PrintCapture capture;
	int ran = 0;
	for (int round = 0; round < test_support::FuzzRounds(300); round++) {
		test_support::WriteText(dir + "/fz_script.cfg", RandomScript(rng));
		Cbuf_AddText(rng() % 2 ? "exec fz_script\n" : "execq fz_script.cfg\n");
		std::string err = test_support::DropMessage([] {
			// waits leave text behind for later frames
			for (int frame = 0; frame < 8; frame++)
				Cbuf_Execute();
		});
		EXPECT_EQ(err, "");
		Cbuf_Init();  // what waits left
		EXPECT_LT(strlen(Cvar_VariableString("fz_a")), size_t(MAX_STRING_CHARS));
		if (capture.Text().find("execing fz_script.cfg") != std::string::npos)
			ran++;
		capture.Clear();
		if (HasFailure())
			break;
	}
	EXPECT_GT(ran, 0) << "the scripts were read and run";
	RecordProperty("ran", ran);
	EXPECT_STREQ(Cvar_VariableString("fz_leaf"), "echo from a variable; set fz_b 2");
}
