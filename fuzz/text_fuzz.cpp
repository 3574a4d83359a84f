// Text from outside (configuration files in an archive, commands a server
// sends, info strings from peers): through the command buffer and the
// command system with the core's own commands, through the text parser, and
// through the info-string readers and writers.
//
// Input: up to four texts separated by zero bytes: command and parser text,
// an info string, a key, a value (missing ones are empty).
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

// The input's texts, each ended by a zero byte.
struct Texts {
	const char *part[4] = {"", "", "", ""};
};

void RunCommands(const char *text)
{
	Cbuf_Init();
	Cbuf_AddText(text);
	Cbuf_AddText("\n");
	// A few frames, for the waits.
	for (int frame = 0; frame < 4; frame++)
		Cbuf_Execute();
	Cbuf_Init();
	Cmd_TokenizeString(text);
	Cmd_Args();
	Cmd_ArgsFrom(2);
	Cmd_Cmd();
	Cmd_Args_Sanitize();
	Cmd_TokenizeStringIgnoreQuotes(text);
	for (int i = 0; i < Cmd_Argc(); i++)
		Cmd_Argv(i);
}

void Parse(const char *text, size_t length)
{
	COM_BeginParseSession("fuzz");
	const char *p = text;
	for (int tokens = 0; p && tokens < 4096; tokens++) {
		const char *token = COM_ParseExt(&p, (tokens & 3) != 0);
		if (!token[0] && !p)
			break;
		if (token[0] == '{' && (tokens & 1))
			SkipBracedSection(&p, 1);
		else if (token[0] == '#')
			SkipRestOfLine(&p);
	}
	const char *q = text;
	float matrix[2][3];
	fuzz_support::CatchDrop([&] { Parse2DMatrix(&q, 2, 3, &matrix[0][0]); });
	std::vector<char> copy(text, text + length + 1);
	COM_Compress(copy.data());
}

void Info(const char *info, const char *key, const char *value)
{
	static char small[MAX_INFO_STRING], big[BIG_INFO_STRING];
	Dr_strncpyz(small, info, sizeof(small));
	Dr_strncpyz(big, info, sizeof(big));
	Info_Validate(info);
	Info_ValueForKey(big, key);
	static char k[BIG_INFO_STRING], v[BIG_INFO_STRING];
	const char *p = big;
	for (int pairs = 0; *p && pairs < BIG_INFO_STRING; pairs++)
		Info_NextPair(&p, k, v);
	Info_Print(small);
	Info_SetValueForKey(small, key, value);
	Info_SetValueForKey_Big(big, key, value);
	Info_ValueForKey(small, key);
	Info_RemoveKey(small, key);
	Info_RemoveKey_Big(big, key);
	Info_SetValueForKey(small, value, key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::InitFileSystem();
	if (size >= BIG_INFO_STRING)
		return 0;
	std::vector<char> text(data, data + size);
	text.push_back(0);
	Texts t;
	size_t starts[4] = {0, 0, 0, 0};
	for (size_t i = 0, part = 1; i < size && part < 4; i++)
		if (text[i] == 0)
			starts[part++] = i + 1;
	for (int i = 0; i < 4; i++)
		if (i == 0 || starts[i])
			t.part[i] = text.data() + starts[i];

	fuzz_support::CatchDrop([&] { RunCommands(t.part[0]); });
	Parse(t.part[0], strlen(t.part[0]));
	fuzz_support::CatchDrop([&] { Info(t.part[1], t.part[2], t.part[3]); });
	// Each input starts from the same variables.
	Cvar_Restart(true);
	return 0;
}
