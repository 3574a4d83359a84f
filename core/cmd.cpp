// Command buffer, tokenizer and command registry.
//
// Text from scripts, the command line, the console, key bindings, the game
// modules and the server is queued in one fixed 128 KB buffer, cut into
// lines, split into arguments and dispatched: to a registered command, else
// to a console variable, else to the game modules, else to the client for
// forwarding to its server.
//
// Depends on the zone (entries), console variables, the file system (exec),
// and the client and server bridges of the dispatcher. Main thread only.
//
// Index: [SECTION] BUFFER, TOKENIZER, REGISTRY, BUILT-IN COMMANDS, DISPATCH
#include "core/core.h"
#include "core/hooks.h"


#include <cstdlib>
#include <cstring>

static inline int SignedChar(char c) { return static_cast<signed char>(c); }

// [SECTION] BUFFER -------------------------------------------------------------

constexpr int MAX_CMD_BUFFER = 128 * 1024;
constexpr int MAX_CMD_LINE = 1024;

struct CommandBuffer {
	char *data;
	int maxsize;
	int cursize;
};

// The file's own state: the command buffer, the tokenized line and the
// registry. It lives as long as the process.
static struct CmdState {
	char textBuf[MAX_CMD_BUFFER];
	CommandBuffer text;
	int wait;
	// The line last tokenized.
	int argc;
	char *argv[MAX_STRING_TOKENS];
	int argvStart[MAX_STRING_TOKENS];  // where each token begins in cmd
	// Token text of a line of at most BIG_INFO_STRING - 1 characters, plus
	// one terminator for each token.
	char tokenized[BIG_INFO_STRING + MAX_STRING_TOKENS];
	char cmd[BIG_INFO_STRING];
	char args[MAX_STRING_CHARS];
	char argsFrom[BIG_INFO_STRING];
	CommandEntry *functions;  // the registry
} cmds;

void Cbuf_Init()
{
	cmds.text.data = cmds.textBuf;
	cmds.text.maxsize = MAX_CMD_BUFFER;
	cmds.text.cursize = 0;
	cmds.wait = 0;
}

void Cbuf_AddText(const char *text)
{
	if (!text)
		return;
	size_t len = strlen(text);
	if (len >= size_t(cmds.text.maxsize - cmds.text.cursize)) {
		Com_Printf("Cbuf_AddText: overflow\n");
		return;
	}
	memcpy(cmds.text.data + cmds.text.cursize, text, len);
	cmds.text.cursize += int(len);
}

void Cbuf_InsertText(const char *text)
{
	if (!text)
		text = "";
	size_t len = strlen(text);
	if (len + 1 > size_t(cmds.text.maxsize - cmds.text.cursize)) {
		Com_Printf("Cbuf_InsertText overflowed\n");
		return;
	}
	memmove(cmds.text.data + len + 1, cmds.text.data, size_t(cmds.text.cursize));
	memcpy(cmds.text.data, text, len);
	cmds.text.data[len] = '\n';
	cmds.text.cursize += int(len) + 1;
}

void Cbuf_ExecuteText(int exec_when, const char *text)
{
	switch (exec_when) {
	case EXEC_NOW:
		if (text && text[0]) {
			Com_DPrintf("^3EXEC_NOW %s\n", text);
			Cmd_ExecuteString(text);
		} else {
			Cbuf_Execute();
			Com_DPrintf("^3EXEC_NOW %.*s\n", cmds.text.cursize, cmds.text.data);
		}
		break;
	case EXEC_INSERT:
		Cbuf_InsertText(text);
		break;
	case EXEC_APPEND:
		Cbuf_AddText(text);
		break;
	default:
		Com_Error(ErrorFatal, "Cbuf_ExecuteText: bad exec_when");
	}
}

// Runs lines until the buffer is empty or a wait is pending. The comment
// flags live for the whole call, so a block comment may span lines.
void Cbuf_Execute()
{
	char line[MAX_CMD_LINE];
	bool inSlashComment = false, inStarComment = false;

	while (cmds.text.cursize > 0) {
		if (cmds.wait > 0) {
			// Leave the rest for a later frame.
			cmds.wait--;
			return;
		}

		const char *text = cmds.text.data;
		int quotes = 0;
		int i;
		for (i = 0; i < cmds.text.cursize; i++) {
			char c = text[i];
			if (c == '"')
				quotes++;
			if (!(quotes & 1)) {
				if (i < cmds.text.cursize - 1) {
					if (!inStarComment && c == '/' && text[i + 1] == '/') {
						inSlashComment = true;
					} else if (!inSlashComment && c == '/' && text[i + 1] == '*') {
						inStarComment = true;
					} else if (inStarComment && c == '*' && text[i + 1] == '/') {
						inStarComment = false;
						// The line keeps the '*'; the '/' goes with the separator.
						i++;
						break;
					}
				}
				if (!inSlashComment && !inStarComment && c == ';')
					break;
			}
			if (!inStarComment && (c == '\n' || c == '\r')) {
				inSlashComment = false;
				break;
			}
		}

		// An over-long line runs cut, and its tail is dropped with it: were the
		// tail left in the buffer it would run as a command of its own.
		int length = i;
		if (length >= MAX_CMD_LINE) {
			Com_Printf("^3WARNING: command line of %i characters cut to %i\n", length, MAX_CMD_LINE - 1);
			length = MAX_CMD_LINE - 1;
		}
		memcpy(line, text, size_t(length));
		line[length] = 0;

		// Remove the line before running it: the command may insert or append.
		if (i >= cmds.text.cursize) {
			cmds.text.cursize = 0;
		} else {
			i++;
			cmds.text.cursize -= i;
			memmove(cmds.text.data, text + i, size_t(cmds.text.cursize));
		}

		Cmd_ExecuteString(line);
	}
}

// [SECTION] TOKENIZER ----------------------------------------------------------


int Cmd_Argc() { return cmds.argc; }

const char *Cmd_Argv(int arg)
{
	if (unsigned(arg) >= unsigned(cmds.argc))
		return "";
	return cmds.argv[arg];
}

void Cmd_ArgvBuffer(int arg, char *buffer, int bufferLength)
{
	Dr_strncpyz(buffer, Cmd_Argv(arg), bufferLength);
}

// Joins tokens first..argc-1 with single blanks, cut at the buffer's end.
static const char *JoinArguments(int first, char *out, int size)
{
	out[0] = 0;
	if (first < 0)
		first = 0;
	for (int i = first; i < cmds.argc; i++) {
		Dr_strcat(out, size, cmds.argv[i]);
		if (i != cmds.argc - 1)
			Dr_strcat(out, size, " ");
	}
	return out;
}

const char *Cmd_Args()
{
	return JoinArguments(1, cmds.args, sizeof(cmds.args));
}

const char *Cmd_ArgsFrom(int arg)
{
	return JoinArguments(arg, cmds.argsFrom, sizeof(cmds.argsFrom));
}

void Cmd_ArgsBuffer(char *buffer, int bufferLength)
{
	Dr_strncpyz(buffer, Cmd_Args(), bufferLength);
}

const char *Cmd_Cmd() { return cmds.cmd; }

const char *Cmd_CmdFrom(int arg)
{
	if (arg < 0)
		arg = 0;
	if (arg >= cmds.argc)
		return "";
	return cmds.cmd + cmds.argvStart[arg];
}

void Cmd_Args_Sanitize()
{
	for (int i = 1; i < cmds.argc; i++) {
		char *c = cmds.argv[i];
		if (strlen(c) > MAX_CVAR_VALUE_STRING - 1)
			c[MAX_CVAR_VALUE_STRING - 1] = 0;
		for (; *c; c++)
			if (*c == '\n' || *c == '\r' || *c == ';')
				*c = ' ';
	}
}

static void TokenizeString(const char *text_in, bool ignoreQuotes)
{
	cmds.argc = 0;
	if (!text_in)
		return;
	// The tokens come from the copy, so a text that points into the current
	// tokens (Cmd_Argv of the last line) stays readable. Copied by length
	// rather than padded: every line that runs comes through here.
	if (text_in != cmds.cmd) {
		size_t len = strnlen(text_in, sizeof(cmds.cmd) - 1);
		memmove(cmds.cmd, text_in, len);
		cmds.cmd[len] = 0;
	}
	const char *text = cmds.cmd;
	char *textOut = cmds.tokenized;

	for (;;) {
		if (cmds.argc == MAX_STRING_TOKENS)
			return;

		for (;;) {
			while (*text && SignedChar(*text) <= ' ')
				text++;
			if (!*text)
				return;
			if (text[0] == '/' && text[1] == '/')
				return;  // the rest of the line is a comment
			if (text[0] == '/' && text[1] == '*') {
				text++;  // searched from the asterisk: "/*/" is a whole comment
				while (*text && !(text[0] == '*' && text[1] == '/'))
					text++;
				if (!*text)
					return;
				text += 2;
			} else {
				break;
			}
		}

		cmds.argvStart[cmds.argc] = int(text - cmds.cmd);
		if (!ignoreQuotes && *text == '"') {
			cmds.argv[cmds.argc++] = textOut;
			text++;
			while (*text && *text != '"')
				*textOut++ = *text++;
			*textOut++ = 0;
			if (!*text)
				return;
			text++;
			continue;
		}

		cmds.argv[cmds.argc++] = textOut;
		while (SignedChar(*text) > ' ') {
			if (!ignoreQuotes && text[0] == '"')
				break;
			if (text[0] == '/' && (text[1] == '/' || text[1] == '*'))
				break;
			*textOut++ = *text++;
		}
		*textOut++ = 0;
		if (!*text)
			return;
	}
}

void Cmd_TokenizeString(const char *text) { TokenizeString(text, false); }
void Cmd_TokenizeStringIgnoreQuotes(const char *text) { TokenizeString(text, true); }

// [SECTION] REGISTRY -----------------------------------------------------------

struct CommandEntry {
	CommandEntry *next;
	char *name;
	CommandHandler function;
	ArgumentCompleter complete;
};


CommandEntry *Cmd_FindCommand(const char *cmd_name)
{
	for (CommandEntry *cmd = cmds.functions; cmd; cmd = cmd->next)
		if (!Dr_stricmp(cmd_name, cmd->name))
			return cmd;
	return nullptr;
}

void Cmd_AddCommand(const char *cmd_name, CommandHandler function)
{
	if (Cmd_FindCommand(cmd_name)) {
		// A module re-adding its own name (no handler) is not worth a message.
		if (function)
			Com_Printf("Cmd_AddCommand: %s already defined\n", cmd_name);
		return;
	}
	CommandEntry *cmd = static_cast<CommandEntry *>(S_Malloc(sizeof(CommandEntry)));
	cmd->name = CopyString(cmd_name);
	cmd->function = function;
	cmd->complete = nullptr;
	cmd->next = cmds.functions;
	cmds.functions = cmd;
}

void Cmd_SetCommandCompletionFunc(const char *command, ArgumentCompleter complete)
{
	CommandEntry *cmd = Cmd_FindCommand(command);
	if (cmd)
		cmd->complete = complete;
}

void Cmd_RemoveCommand(const char *cmd_name)
{
	for (CommandEntry **back = &cmds.functions; *back; back = &(*back)->next) {
		CommandEntry *cmd = *back;
		if (!strcmp(cmd_name, cmd->name)) {
			*back = cmd->next;
			Z_Free(cmd->name);
			Z_Free(cmd);
			return;
		}
	}
}

void Cmd_RemoveCommandSafe(const char *cmd_name)
{
	CommandEntry *cmd = Cmd_FindCommand(cmd_name);
	if (!cmd)
		return;
	if (cmd->function)
		Com_Error(ErrorDrop, "Restricted source tried to remove system command \"%s\"", cmd_name);
	Cmd_RemoveCommand(cmd_name);
}

void Cmd_CommandCompletion(MatchCallback callback)
{
	for (CommandEntry *cmd = cmds.functions; cmd; cmd = cmd->next)
		callback(cmd->name);
}

void Cmd_CompleteArgument(const char *command, char *args, int argNum)
{
	CommandEntry *cmd = Cmd_FindCommand(command);
	if (cmd && cmd->complete)
		cmd->complete(args, argNum);
}

// The completion of exec and execq: script names from the root of the
// search path, loose files included.
void Cmd_CompleteCfgName(char *, int argNum)
{
	if (argNum == 2)
		Field_CompleteFilename("", "cfg", false, true);
}

// [SECTION] BUILT-IN COMMANDS --------------------------------------------------

static void Cmd_List_f()
{
	const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
	int i = 0;
	for (CommandEntry *cmd = cmds.functions; cmd; cmd = cmd->next) {
		if (match && !Com_Filter(match, cmd->name, false))
			continue;
		Com_Printf("%s\n", cmd->name);
		i++;
	}
	Com_Printf("%i commands\n", i);
}

static void Cmd_Exec_f()
{
	bool quiet = !Dr_stricmp(Cmd_Argv(0), "execq");
	if (Cmd_Argc() != 2) {
		Com_Printf("exec%s <filename> : execute a script file%s\n", quiet ? "q" : "", quiet ? " without notification" : "");
		return;
	}
	char filename[MAX_QPATH];
	Dr_strncpyz(filename, Cmd_Argv(1), sizeof(filename));
	COM_DefaultExtension(filename, sizeof(filename), ".cfg");

	void *buffer = nullptr;
	long len = FS_ReadFile(filename, &buffer);
	if (len < 0 || !buffer) {
		Com_Printf("couldn't exec %s\n", filename);
		return;
	}
	if (!quiet)
		Com_Printf("execing %s\n", filename);
	Cbuf_InsertText(static_cast<const char *>(buffer));
	FS_FreeFile(buffer);
}

static void Cmd_Vstr_f()
{
	if (Cmd_Argc() != 2) {
		Com_Printf("vstr <variablename> : execute a variable command\n");
		return;
	}
	// The string and a newline, then the insert's own newline; inserted in
	// two steps rather than formatted, so that no length of string is cut.
	Cbuf_InsertText("");
	Cbuf_InsertText(Cvar_VariableString(Cmd_Argv(1)));
}

static void Cmd_Echo_f()
{
	Com_Printf("%s\n", Cmd_Args());
}

static void Cmd_Wait_f()
{
	if (Cmd_Argc() == 2) {
		cmds.wait = atoi(Cmd_Argv(1));
		if (cmds.wait < 0)
			cmds.wait = 1;
	} else {
		cmds.wait = 1;
	}
}

void Cmd_Init()
{
	Cmd_AddCommand("cmdlist", Cmd_List_f);
	Cmd_AddCommand("exec", Cmd_Exec_f);
	Cmd_SetCommandCompletionFunc("exec", Cmd_CompleteCfgName);
	Cmd_AddCommand("execq", Cmd_Exec_f);
	Cmd_SetCommandCompletionFunc("execq", Cmd_CompleteCfgName);
	Cmd_AddCommand("vstr", Cmd_Vstr_f);
	Cmd_SetCommandCompletionFunc("vstr", Cvar_CompleteCvarName);
	Cmd_AddCommand("echo", Cmd_Echo_f);
	Cmd_AddCommand("wait", Cmd_Wait_f);
}

// [SECTION] DISPATCH -----------------------------------------------------------

void Cmd_ExecuteString(const char *text)
{
	Cmd_TokenizeString(text);
	if (!Cmd_Argc())
		return;

	for (CommandEntry **prev = &cmds.functions; *prev; prev = &(*prev)->next) {
		CommandEntry *cmd = *prev;
		if (Dr_stricmp(cmds.argv[0], cmd->name))
			continue;
		// Keep the list in order of last use.
		*prev = cmd->next;
		cmd->next = cmds.functions;
		cmds.functions = cmd;
		if (!cmd->function)
			break;  // a module's command: the module runs it below
		cmd->function();
		return;
	}

	if (Cvar_Command())
		return;
	bool clientRunning = com_cl_running && com_cl_running->integer;
	if (clientRunning && com_hooks.client.cgameCommand())
		return;
	if (com_sv_running && com_sv_running->integer && com_hooks.server.gameCommand())
		return;
	if (clientRunning && com_hooks.client.uiCommand())
		return;
	com_hooks.client.forwardCommandToServer(text);
}
