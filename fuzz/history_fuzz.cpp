// The console history file as the client reads it back at start: the whole
// input is the file's text (the reader refuses 1024 bytes or more), parsed
// into the 32 history lines, then one line browsed back into the console
// field and drawn-length checked, as the console's up key and drawing do.
#include <cstring>

#include "client/client_local.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::InitEngine();
	if (size > 4096)
		return 0;
	if (!CL_ParseConsoleHistory(reinterpret_cast<const char *>(data), int(size)))
		return 0;
	for (const EditField &line : historyEditLines) {
		size_t len = strnlen(line.buffer, sizeof(line.buffer));
		if (len > MAX_EDIT_LINE - 2 || line.cursor < 0 || size_t(line.cursor) > len || line.scroll < 0
			|| size_t(line.scroll) > len)
			__builtin_trap();
	}
	if (nextHistoryLine < 0 || nextHistoryLine > COMMAND_HISTORY)
		__builtin_trap();
	if (nextHistoryLine > 0)
		g_consoleField = historyEditLines[(nextHistoryLine - 1) % COMMAND_HISTORY];
	Field_KeyDownEvent(&g_consoleField, K_END);
	Field_KeyDownEvent(&g_consoleField, K_LEFTARROW);
	Field_CharEvent(&g_consoleField, 'x');
	Field_Clear(&g_consoleField);
	return 0;
}
