// Module instances: the three slots, the bytecode loader, entry calls, the
// system-call bridge, address translation, restart and unload, symbol maps
// and the vminfo / vmprofile commands.
//
// A bytecode file comes from outside the engine. Every header field is
// checked against the file's size before a byte is copied, and a malformed
// file is refused with a drop error, never a fatal one.
#include "vm/vm_local.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

// [SECTION] STATE ---------------------------------------------------------------

vm_t vmTable[MAX_VM];
vm_t *currentVM;
vm_t *lastVM;
int vm_debugLevel;
VmErrorTrap vm_errorTrap;
int32_t vm_runLimit;

// The file's own state, cleared as a whole when the machine starts.
static struct VmState {
	bool forcedUnload;   // between VM_Forced_Unload_Start and _Done
	vm_t *creating;      // the slot of the module being created, for its abandon step
} vms;

// Zero bytes after the image. A module writes at most up to byte 3 of an
// image smaller than a word (a 4-byte store at address 0), so bytes 4 on
// stay zero: they end any string a module leaves unterminated and hold the
// tail of a word access to such a tiny image.
static constexpr int32_t VM_IMAGE_GUARD = 8;
// The largest image accepted; a larger request cannot be a real module.
static constexpr int64_t VM_MAX_IMAGE = int64_t(1) << 30;

// [SECTION] ERRORS --------------------------------------------------------------

void VM_Error(int level, const char *fmt, ...)
{
	char message[MAXPRINTMSG];
	va_list argptr;
	va_start(argptr, fmt);
	vsnprintf(message, sizeof(message), fmt, argptr);
	va_end(argptr);
	if (vm_errorTrap) {
		Com_AbandonLoads();
		vm_errorTrap(level, message);
	}
	Com_Error(level, "%s", message);
}

// [SECTION] ADDRESSES -----------------------------------------------------------

void *VM_ExplicitArgPtr(vm_t *vm, intptr_t vmAddr)
{
	if (!vmAddr || !vm || !currentVM)
		return nullptr;
	if (!vm->dataImage)
		return reinterpret_cast<void *>(vmAddr);
	return vm->dataImage + (uint32_t(vmAddr) & uint32_t(vm->dataMask));
}

void *VM_ArgPtr(intptr_t vmAddr)
{
	return VM_ExplicitArgPtr(currentVM, vmAddr);
}

void *VM_ExplicitArgBlock(vm_t *vm, intptr_t vmAddr, int32_t *length)
{
	void *p = VM_ExplicitArgPtr(vm, vmAddr);
	if (!p) {
		*length = 0;
		return nullptr;
	}
	if (*length < 0)
		*length = 0;
	if (vm->dataImage) {
		int64_t room = int64_t(vm->dataMask) + 1 - (uint32_t(vmAddr) & uint32_t(vm->dataMask));
		if (*length > room)
			*length = int32_t(room);
	}
	return p;
}

void *VM_ArgBlock(intptr_t vmAddr, int32_t *length)
{
	return VM_ExplicitArgBlock(currentVM, vmAddr, length);
}

void *VM_CheckedBlock(int32_t vmAddr, int64_t length, const char *what)
{
	if (length < 0)
		Com_Error(ErrorDrop, "%s: bad length %lld", what, static_cast<long long>(length));
	if (length == 0)
		return VM_ArgPtr(vmAddr);
	int32_t got = length > INT32_MAX ? INT32_MAX : int32_t(length);
	void *p = VM_ArgBlock(vmAddr, &got);
	if (!p || got < length)
		Com_Error(ErrorDrop, "%s: bad address 0x%x for %lld bytes", what, unsigned(vmAddr),
		          static_cast<long long>(length));
	return p;
}

char *VM_CheckedBuffer(int32_t vmAddr, int32_t size, const char *what)
{
	if (size < 1)
		Com_Error(ErrorDrop, "%s: bufferSize == %i", what, size);
	return static_cast<char *>(VM_CheckedBlock(vmAddr, size, what));
}

const char *VM_ArgString(int32_t vmAddr)
{
	const char *s = static_cast<const char *>(VM_ArgPtr(vmAddr));
	return s ? s : "";
}

void VM_ReadVec3(int32_t vmAddr, vec3_t out, const char *what)
{
	memcpy(out, VM_CheckedBlock(vmAddr, sizeof(vec3_t), what), sizeof(vec3_t));
}

void VM_ReadOptionalVec3(int32_t vmAddr, vec3_t out, const char *what)
{
	if (!vmAddr) {
		out[0] = out[1] = out[2] = 0;
		return;
	}
	VM_ReadVec3(vmAddr, out, what);
}

void VM_CvarRegisterCall(const int32_t *args)
{
	auto *vmCvar = static_cast<ModuleConsoleVariable *>(
		args[0] ? VM_CheckedBlock(args[0], sizeof(ModuleConsoleVariable), "Cvar_Register") : nullptr);
	Cvar_Register(vmCvar, VM_ArgString(args[1]), VM_ArgString(args[2]), args[3]);
}

void VM_CvarUpdateCall(const int32_t *args)
{
	Cvar_Update(static_cast<ModuleConsoleVariable *>(
		VM_CheckedBlock(args[0], sizeof(ModuleConsoleVariable), "Cvar_Update")));
}

int32_t VM_OpenFileCall(const int32_t *args)
{
	int mode = args[2];
	if (mode < FS_MODE_READ || mode > FS_MODE_APPEND_SYNC)
		Com_Error(ErrorDrop, "FS_FOpenFileByMode: bad mode %i", mode);
	void *out = args[1] ? VM_CheckedBlock(args[1], sizeof(FileHandle), "FS_FOpenFileByMode") : nullptr;
	FileHandle f = 0;
	int result = FS_FOpenFileByMode(VM_ArgString(args[0]), out ? &f : nullptr, mode);
	if (out)
		memcpy(out, &f, sizeof(f));
	return result;
}

int32_t VM_SeekCall(const int32_t *args)
{
	if (args[2] < FS_SEEK_CUR || args[2] > FS_SEEK_SET)
		Com_Error(ErrorDrop, "FS_Seek: bad origin %i", args[2]);
	return FS_Seek(args[0], args[1], args[2]);
}

int32_t VM_RealTimeCall(const int32_t *args)
{
	CalendarTime t;
	int result = Com_RealTime(&t);
	if (args[0])
		memcpy(VM_CheckedBlock(args[0], sizeof(t), "Com_RealTime"), &t, sizeof(t));
	return result;
}

void VM_RoundVectorCall(const int32_t *args)
{
	void *p = VM_CheckedBlock(args[0], sizeof(vec3_t), "SnapVector");
	vec3_t v;
	memcpy(v, p, sizeof(v));
	for (float &f : v)
		f = std::round(f);
	memcpy(p, v, sizeof(v));
}

static float VM_Float(int32_t bits)
{
	return std::bit_cast<float>(bits);
}

static int32_t VM_FloatBits(float f)
{
	return std::bit_cast<int32_t>(f);
}

bool VM_MemoryAndMathCall(int32_t call, const int32_t *args, int32_t *result)
{
	*result = 0;
	switch (call) {
	case 100:
		memset(VM_CheckedBlock(args[0], args[2], "memset"), args[1], size_t(args[2]));
		return true;
	case 101: {
		void *dest = VM_CheckedBlock(args[0], args[2], "memcpy");
		const void *src = VM_CheckedBlock(args[1], args[2], "memcpy");
		if (args[2])
			memmove(dest, src, size_t(args[2]));
		return true;
	}
	case 102: {
		char *dest = static_cast<char *>(VM_CheckedBlock(args[0], args[2], "strncpy"));
		if (args[2])
			strncpy(dest, VM_ArgString(args[1]), size_t(args[2]));
		*result = args[0];
		return true;
	}
	case 103:
		*result = VM_FloatBits(std::sin(VM_Float(args[0])));
		return true;
	case 104:
		*result = VM_FloatBits(std::cos(VM_Float(args[0])));
		return true;
	case 105:
		*result = VM_FloatBits(std::atan2(VM_Float(args[0]), VM_Float(args[1])));
		return true;
	case 106:
		*result = VM_FloatBits(std::sqrt(VM_Float(args[0])));
		return true;
	default:
		return false;
	}
}

// [SECTION] SYSTEM CALLS --------------------------------------------------------

static int32_t VM_ReadImageWord(const vm_t *vm, int32_t address)
{
	int32_t v;
	memcpy(&v, vm->dataImage + (uint32_t(address) & uint32_t(vm->dataMask) & ~3u), 4);
	return v;
}

static void VM_WriteImageWord(vm_t *vm, int32_t address, int32_t value)
{
	memcpy(vm->dataImage + (uint32_t(address) & uint32_t(vm->dataMask) & ~3u), &value, 4);
}

int32_t VM_SystemCall(vm_t *vm, int32_t frameBase, int32_t call)
{
	vm->stackPointer = int32_t(uint32_t(frameBase) - 4u);
	VM_WriteImageWord(vm, frameBase + 4, call);
	// The handler reads its arguments from a copy: a frame near the image's
	// end would otherwise let it read past the image.
	int32_t args[VM_SYSCALL_WORDS];
	args[0] = call;
	for (int i = 1; i < VM_SYSCALL_WORDS; i++)
		args[i] = VM_ReadImageWord(vm, int32_t(uint32_t(frameBase) + 4u + 4u * uint32_t(i)));
	return vm->systemCallHandler(args);
}

int32_t VM_PushEntryFrame(vm_t *vm, const int32_t *args)
{
	const int64_t imageSize = int64_t(uint32_t(vm->dataMask)) + 1;
	const int64_t stackLow = vm->stackLimit > 0 ? vm->stackLimit : 0;
	const int64_t p = int64_t(vm->stackPointer) - 48;
	if (p < stackLow || p > imageSize)
		VM_Error(ErrorDrop, "VM program stack overflow");
	const int32_t frame = int32_t(p);
	VM_WriteImageWord(vm, frame, -1);
	VM_WriteImageWord(vm, frame + 4, 0);
	for (int i = 0; i < 10; i++)
		VM_WriteImageWord(vm, frame + 8 + 4 * i, args[i]);
	return frame;
}

intptr_t VM_DllSyscall(intptr_t arg, ...)
{
	int32_t args[16];
	args[0] = int32_t(arg);
	va_list ap;
	va_start(ap, arg);
	for (int i = 1; i < 16; i++)
		args[i] = int32_t(va_arg(ap, intptr_t));
	va_end(ap);
	if (!currentVM || !currentVM->systemCallHandler)
		return 0;
	return currentVM->systemCallHandler(args);
}

// [SECTION] LOADER --------------------------------------------------------------

static int32_t VM_ImageSizeFor(int64_t content)
{
	int64_t size = 1;
	while (size < content)
		size <<= 1;
	return int32_t(size);
}

// Frees the slot and reports a malformed file. The slot goes first so that
// the error leaves no half-made module behind.
[[noreturn]] static void VM_RefuseFile(vm_t *vm, const char *fmt, const char *path)
{
	char copy[MAX_QPATH * 2];
	Dr_strncpyz(copy, path, sizeof(copy));
	VM_Free(vm);
	VM_Error(ErrorDrop, fmt, copy);
}

static constexpr const char *kBadHeader = "%s has bad header";
static constexpr const char *kBadMagic = "%s does not have a recognisable magic number in its header";
static constexpr const char *kNoHunk = "%s needs more hunk memory than is left";

// Checks the file and fills the module. Returns the error's format (with
// the path as its one argument) or none; nothing is written on an error.
static const char *VM_LoadImage(vm_t *vm, const byte *file, int32_t length, bool allocate, vmHeader_t *header)
{
	*header = {};
	if (!file || length < 4)
		return kBadHeader;
	int32_t magic = int32_t(Com_ReadLE32(file));
	int words;
	if (magic == VM_MAGIC_VER2) {
		Com_Printf("...which has vmMagic VM_MAGIC_VER2\n");
		words = 9;
	} else if (magic == VM_MAGIC) {
		words = 8;
	} else {
		return kBadMagic;
	}
	if (length < 4 * words)
		return kBadHeader;
	int32_t h[9] = {};
	for (int i = 0; i < words; i++)
		h[i] = int32_t(Com_ReadLE32(file + 4 * i));
	header->vmMagic = h[0];
	header->instructionCount = h[1];
	header->codeOffset = h[2];
	header->codeLength = h[3];
	header->dataOffset = h[4];
	header->dataLength = h[5];
	header->litLength = h[6];
	header->bssLength = h[7];
	header->jtrgLength = h[8];
	header->file = file;
	header->fileLength = length;

	// Every field against the file before anything is copied. 64-bit sums:
	// no field can wrap another into range.
	const int64_t fileLength = length;
	bool bad = header->bssLength < 0 || header->dataLength < 0 || header->litLength < 0 ||
	           header->codeLength <= 0 || header->jtrgLength < 0 || header->codeOffset < 0 ||
	           header->dataOffset < 0;
	// Each instruction takes at least one byte, and execution starts at 0.
	bad = bad || header->instructionCount <= 0 || header->instructionCount > header->codeLength;
	bad = bad || int64_t(header->codeOffset) + header->codeLength > fileLength;
	bad = bad || int64_t(header->dataOffset) + header->dataLength + header->litLength + header->jtrgLength > fileLength;
	const int64_t content = int64_t(header->dataLength) + header->litLength + header->bssLength;
	bad = bad || content > VM_MAX_IMAGE;
	if (bad)
		return kBadHeader;

	const int32_t imageSize = VM_ImageSizeFor(content);
	const int32_t jumpCount = header->jtrgLength / 4;

	if (allocate) {
		// Hunk_Alloc would fail with an error of its own and leave the slot
		// taken; refuse the file while the slot can still be freed.
		int64_t need = int64_t(imageSize) + VM_IMAGE_GUARD + 32 + header->jtrgLength + 32 +
		               int64_t(header->instructionCount) * 4 + 32;
		if (need > Hunk_MemoryRemaining())
			return kNoHunk;
		vm->dataImage = static_cast<byte *>(Hunk_Alloc(imageSize + VM_IMAGE_GUARD, h_high));
		vm->dataMask = imageSize - 1;
	} else {
		// Refilled in place: a file that changed its layout must not write
		// past the image or the jump table taken at creation.
		if (!vm->dataImage || imageSize != vm->dataMask + 1 ||
		    (header->vmMagic == VM_MAGIC_VER2 && jumpCount != vm->jumpTargetCount))
			return kBadHeader;
		memset(vm->dataImage, 0, size_t(imageSize) + VM_IMAGE_GUARD);
	}

	// Data words to host order, literal bytes as they are.
	memcpy(vm->dataImage, file + header->dataOffset, size_t(header->dataLength) + size_t(header->litLength));
	for (int32_t i = 0; i + 4 <= header->dataLength; i += 4) {
		int32_t v = int32_t(Com_ReadLE32(vm->dataImage + i));
		memcpy(vm->dataImage + i, &v, 4);
	}

	if (header->vmMagic == VM_MAGIC_VER2) {
		Com_Printf("Loading %d jump table targets\n", jumpCount);
		if (allocate) {
			vm->jumpTargetCount = jumpCount;
			vm->jumpTargets = static_cast<int32_t *>(Hunk_Alloc(header->jtrgLength, h_high));
		}
		// A refill has the same count (checked above): every entry is
		// written again below.
		const byte *src = file + header->dataOffset + header->dataLength + header->litLength;
		for (int32_t i = 0; i < jumpCount; i++)
			vm->jumpTargets[i] = int32_t(Com_ReadLE32(src + 4 * i));
	}
	return nullptr;
}

void VM_LoadDRVMBuffer(vm_t *vm, const char *path, const byte *file, int32_t length, bool allocate,
                       vmHeader_t *header)
{
	if (const char *error = VM_LoadImage(vm, file, length, allocate, header))
		VM_RefuseFile(vm, error, path);
}

bool VM_LoadDRVM(vm_t *vm, bool allocate, vmHeader_t *header, void **fileBuffer)
{
	char path[MAX_QPATH * 2];
	Com_sprintf(path, sizeof(path), "vm/%s.drvm", vm->name);
	Com_Printf("Loading vm file %s...\n", path);
	void *buffer = nullptr;
	long length = FS_ReadFile(path, &buffer);
	*fileBuffer = nullptr;
	if (!buffer || length < 0) {
		Com_Printf("Failed.\n");
		VM_Free(vm);
		return false;
	}
	Cbuf_ExecuteText(EXEC_NOW, va("which %s\n", path));
	const char *error = length > 0x7fffffff ? kBadHeader
	                                        : VM_LoadImage(vm, static_cast<const byte *>(buffer), int32_t(length),
	                                                       allocate, header);
	if (error) {
		FS_FreeFile(buffer);
		VM_RefuseFile(vm, error, path);
	}
	*fileBuffer = buffer;
	return true;
}

// [SECTION] SYMBOLS -------------------------------------------------------------

int ParseHex(const char *text)
{
	int value = 0;
	int c;
	while ((c = *text++) != 0) {
		if (c >= '0' && c <= '9')
			value = value * 16 + c - '0';
		else if (c >= 'a' && c <= 'f')
			value = value * 16 + 10 + c - 'a';
		else if (c >= 'A' && c <= 'F')
			value = value * 16 + 10 + c - 'A';
		else
			return value;
	}
	return value;
}

// Parses a symbol map's text into the module's list.
static void VM_ParseSymbols(vm_t *vm, const char *text, const char *path)
{
	VmSymbol **prev = &vm->symbols;
	int count = 0;
	const char *text_p = text;
	while (true) {
		const char *token = COM_Parse(&text_p);
		if (!token[0])
			break;
		int segment = ParseHex(token);
		if (segment) {
			COM_Parse(&text_p);
			COM_Parse(&text_p);
			continue;
		}
		token = COM_Parse(&text_p);
		if (!token[0]) {
			Com_Printf("WARNING: incomplete line at end of file\n");
			break;
		}
		int value = ParseHex(token);
		token = COM_Parse(&text_p);
		if (!token[0]) {
			Com_Printf("WARNING: incomplete line at end of file\n");
			break;
		}
		int chars = int(strlen(token));
		VmSymbol *sym = static_cast<VmSymbol *>(Hunk_Alloc(int(sizeof(VmSymbol)) + chars, h_high));
		*prev = sym;
		prev = &sym->next;
		count++;
		if (value >= 0 && value < vm->instructionCount)
			value = vm->instructionOffsets[value];
		sym->symValue = value;
		Dr_strncpyz(sym->symName, token, chars + 1);
	}
	vm->symbolCount = count;
	Com_Printf("%i symbols parsed from %s\n", count, path);
}

void VM_LoadSymbols(vm_t *vm)
{
	if (!com_developer || !com_developer->integer)
		return;
	char base[MAX_QPATH];
	COM_StripExtension(vm->name, base, sizeof(base));
	char path[MAX_QPATH * 2];
	Com_sprintf(path, sizeof(path), "vm/%s.map", base);
	void *buffer = nullptr;
	long length = FS_ReadFile(path, &buffer);
	if (!buffer || length < 0) {
		Com_Printf("Couldn't load symbol file: %s\n", path);
		return;
	}
	VM_ParseSymbols(vm, static_cast<const char *>(buffer), path);
	FS_FreeFile(buffer);
}

// The last symbol at or below value (the list is in address order), or none.
static const VmSymbol *VM_SymbolAtOrBelow(const vm_t *vm, int32_t value)
{
	const VmSymbol *best = nullptr;
	for (const VmSymbol *sym = vm->symbols; sym; sym = sym->next) {
		if (sym->symValue > value)
			break;
		best = sym;
	}
	return best;
}

const VmSymbol *VM_ValueToFunctionSymbol(vm_t *vm, int32_t value)
{
	static VmSymbol empty;
	const VmSymbol *best = VM_SymbolAtOrBelow(vm, value);
	return best ? best : &empty;
}

const char *VM_ValueToSymbol(vm_t *vm, int32_t value)
{
	static char text[MAX_STRING_CHARS];
	if (!vm->symbols)
		return "NO SYMBOLS";
	const VmSymbol *best = VM_SymbolAtOrBelow(vm, value);
	if (!best) {
		Com_sprintf(text, sizeof(text), "%i", value);
		return text;
	}
	if (best->symValue == value)
		Dr_strncpyz(text, best->symName, sizeof(text));
	else
		Com_sprintf(text, sizeof(text), "%s+%i", best->symName, value - best->symValue);
	return text;
}

int32_t VM_SymbolToValue(vm_t *vm, const char *symbol)
{
	for (const VmSymbol *sym = vm->symbols; sym; sym = sym->next)
		if (!strcmp(symbol, sym->symName))
			return sym->symValue;
	return 0;
}

void VM_StackTrace(vm_t *vm, int32_t programCounter, int32_t programStack)
{
	if (!vm->dataImage)
		return;
	int count = 0;
	do {
		Com_Printf("%s\n", VM_ValueToSymbol(vm, programCounter));
		programStack = VM_ReadImageWord(vm, programStack + 4);
		programCounter = VM_ReadImageWord(vm, programStack);
	} while (programCounter != -1 && ++count < 32);
}

const char *VM_Indent(vm_t *vm)
{
	static const char blanks[] = "                                        ";
	if (vm->callDepth > 20)
		return blanks;
	int level = vm->callDepth < 0 ? 0 : vm->callDepth;
	return blanks + 2 * (20 - level);
}

void VM_LogSyscalls(int32_t *args)
{
	static int callnum;
	static FILE *f;
	if (!currentVM)
		return;
	if (!f)
		f = Sys_FOpen("syscalls.log", "w");
	if (!f)
		return;
	callnum++;
	// In words, as the module counts its stack.
	intptr_t offset = currentVM->dataImage ? (reinterpret_cast<intptr_t>(args) -
	                                          reinterpret_cast<intptr_t>(currentVM->dataImage)) / 4
	                                       : 0;
	fprintf(f, "%i: %p (%i) = %i %i %i %i\n", callnum, reinterpret_cast<void *>(offset), args[0], args[1],
	        args[2], args[3], args[4]);
}

// [SECTION] INSTANCES -----------------------------------------------------------

// Steps shared by the file and the memory path once the slot holds the name
// and the handler. Returns the module, or none when the file is missing.
static vm_t *VM_CreateLoaded(vm_t *vm, int32_t interpret, const byte *memory, int32_t memoryLength, int hunkBefore)
{
	if (interpret == VMI_NATIVE) {
		Com_Printf("Loading dll file %s.\n", vm->name);
		vm->libraryHandle = Sys_LoadGameDll(vm->name, &vm->nativeEntry, VM_DllSyscall);
		if (vm->libraryHandle)
			return vm;
		Com_Printf("Failed to load dll, looking for drvm.\n");
		interpret = VMI_COMPILED;
	}

	vmHeader_t header;
	void *fileBuffer = nullptr;
	if (memory) {
		char path[MAX_QPATH * 2];
		Com_sprintf(path, sizeof(path), "vm/%s.drvm", vm->name);
		VM_LoadDRVMBuffer(vm, path, memory, memoryLength, true, &header);
	} else if (!VM_LoadDRVM(vm, true, &header, &fileBuffer)) {
		return nullptr;
	}

	vm->instructionCount = header.instructionCount;
	vm->instructionOffsets = static_cast<int32_t *>(Hunk_Alloc(vm->instructionCount * 4, h_high));
	vm->codeLength = header.codeLength;
	vm->compiled = 0;

	if (interpret != VMI_BYTECODE) {
		vm->compiled = 1;
		VM_Compile(vm, &header);
	}
	if (!vm->compiled)
		VM_PrepareInterpreter(vm, &header);

	if (fileBuffer)
		FS_FreeFile(fileBuffer);
	if (!memory)
		VM_LoadSymbols(vm);

	vm->stackPointer = vm->dataMask + 1;
	vm->stackLimit = vm->stackPointer - VM_STACK_RESERVE;
	Com_Printf("%s loaded in %d bytes on the hunk\n", vm->name, hunkBefore - Hunk_MemoryRemaining());
	return vm;
}

// Finds the module's slot: the loaded one of that name, or a fresh one.
static vm_t *VM_TakeSlot(const char *module, VmSystemCallHandler systemCalls, bool *existing)
{
	if (!module || !module[0] || !systemCalls)
		VM_Error(ErrorFatal, "VM_Create: bad parms");
	*existing = false;
	for (vm_t &slot : vmTable) {
		if (slot.name[0] && !Dr_stricmp(slot.name, module)) {
			*existing = true;
			return &slot;
		}
	}
	for (vm_t &slot : vmTable) {
		if (!slot.name[0]) {
			slot = {};
			Dr_strncpyz(slot.name, module, sizeof(slot.name));
			slot.systemCallHandler = systemCalls;
			return &slot;
		}
	}
	VM_Error(ErrorFatal, "VM_Create: no free vm_t");
}

// An error in the middle of a creation (a refused hunk block, say) frees the
// half-made module, so no slot keeps a name with nothing behind it.
static void VM_AbandonCreate()
{
	vm_t *vm = vms.creating;
	vms.creating = nullptr;
	if (vm && vm->name[0])
		VM_Free(vm);
}

// Both ways in: the image comes from `file` when given, else from the
// search path.
static vm_t *VM_CreateWith(const char *module, const byte *file, int32_t length, VmSystemCallHandler systemCalls,
                           int32_t interpret)
{
	int hunkBefore = Hunk_MemoryRemaining();
	bool existing;
	vm_t *vm = VM_TakeSlot(module, systemCalls, &existing);
	if (existing)
		return vm;
	vms.creating = vm;
	Com_BeginLoad(VM_AbandonCreate);
	vm = VM_CreateLoaded(vm, interpret, file, length, hunkBefore);
	Com_EndLoad();
	vms.creating = nullptr;
	return vm;
}

vm_t *VM_Create(const char *module, VmSystemCallHandler systemCalls, int32_t interpret)
{
	return VM_CreateWith(module, nullptr, 0, systemCalls, interpret);
}

vm_t *VM_CreateFromMemory(const char *module, const byte *file, int32_t length, VmSystemCallHandler systemCalls,
                          int32_t interpret)
{
	return VM_CreateWith(module, file, length, systemCalls, interpret);
}

void VM_Free(vm_t *vm)
{
	if (!vm)
		return;
	if (vm->callDepth > 0) {
		if (!vms.forcedUnload)
			VM_Error(ErrorFatal, "VM_Free(%s) on running vm", vm->name);
		Com_Printf("forcefully unloading %s vm\n", vm->name);
	}
	if (vm->destroy)
		vm->destroy(vm);
	if (vm->libraryHandle) {
		Sys_UnloadDll(vm->libraryHandle);
		vm->libraryHandle = nullptr;
	}
	if (vm->codeImage)
		free(vm->codeImage);
	*vm = {};
	// Only forget this module: another one whose system call freed it is
	// still running and must stay current.
	if (currentVM == vm)
		currentVM = nullptr;
	if (lastVM == vm)
		lastVM = nullptr;
}

void VM_Clear()
{
	// The hunk under the modules is being cleared: whatever was running is
	// gone with it, so this never refuses.
	bool wasForced = vms.forcedUnload;
	vms.forcedUnload = true;
	for (vm_t &slot : vmTable)
		if (slot.name[0])
			VM_Free(&slot);
	vms.forcedUnload = wasForced;
	currentVM = nullptr;
	lastVM = nullptr;
}

void VM_Forced_Unload_Start()
{
	vms.forcedUnload = true;
}

void VM_Forced_Unload_Done()
{
	vms.forcedUnload = false;
}

vm_t *VM_Restart(vm_t *vm)
{
	if (vm->libraryHandle) {
		char name[MAX_QPATH];
		Dr_strncpyz(name, vm->name, sizeof(name));
		VmSystemCallHandler systemCall = vm->systemCallHandler;
		VM_Free(vm);
		return VM_Create(name, systemCall, VMI_NATIVE);
	}
	Com_Printf("VM_Restart()\n");
	vmHeader_t header;
	void *fileBuffer = nullptr;
	if (!VM_LoadDRVM(vm, false, &header, &fileBuffer))
		VM_Error(ErrorDrop, "VM_Restart failed.\n");
	FS_FreeFile(fileBuffer);
	return vm;
}

void VM_Debug(int level)
{
	vm_debugLevel = level;
}

// [SECTION] CALLS ---------------------------------------------------------------

int32_t VM_Call(vm_t *vm, int32_t callnum, int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5,
                int32_t a6, int32_t a7, int32_t a8, int32_t a9)
{
	if (!vm || !vm->name[0])
		VM_Error(ErrorFatal, "VM_Call with NULL vm");
	vm_t *oldVM = currentVM;
	currentVM = vm;
	lastVM = vm;
	if (vm_debugLevel)
		Com_Printf("VM_Call( %d )\n", callnum);
	vm->callDepth++;
	int32_t r;
	if (vm->nativeEntry) {
		r = int32_t(vm->nativeEntry(callnum, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9));
	} else {
		int32_t args[1 + VM_ENTRY_ARGS] = {callnum, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9};
		if (vm->compiled)
			r = VM_CallCompiled(vm, args);
		else
			r = VM_CallInterpreted(vm, args);
	}
	vm->callDepth--;
	// A module freed while this call ran (by a system call) is no longer
	// one to go back to.
	if (oldVM && oldVM->name[0])
		currentVM = oldVM;
	return r;
}

// [SECTION] COMMANDS ------------------------------------------------------------

void VM_VmProfile_f()
{
	vm_t *vm = lastVM;
	if (!vm || !vm->symbolCount || !vm->symbols)
		return;
	int count = vm->symbolCount;
	VmSymbol **sorted = static_cast<VmSymbol **>(Z_Malloc(count * int(sizeof(VmSymbol *))));
	int n = 0;
	double total = 0;
	for (VmSymbol *sym = vm->symbols; sym && n < count; sym = sym->next) {
		sorted[n++] = sym;
		total += sym->profileCount;
	}
	std::stable_sort(sorted, sorted + n,
	                 [](const VmSymbol *a, const VmSymbol *b) { return a->profileCount < b->profileCount; });
	for (int i = 0; i < n; i++) {
		int perc = total > 0 ? int(100.0 * sorted[i]->profileCount / total) : 0;
		Com_Printf("%2i%% %9i %s\n", perc, sorted[i]->profileCount, sorted[i]->symName);
		sorted[i]->profileCount = 0;
	}
	Com_Printf("    %9.0f total\n", total);
	Z_Free(sorted);
}

void VM_VmInfo_f()
{
	Com_Printf("Registered virtual machines:\n");
	for (vm_t &vm : vmTable) {
		if (!vm.name[0])
			break;
		Com_Printf("%s : ", vm.name);
		if (vm.libraryHandle) {
			Com_Printf("native\n");
			continue;
		}
		if (vm.compiled)
			Com_Printf("compiled on load\n");
		else
			Com_Printf("interpreted\n");
		Com_Printf("    code length : %7i\n", vm.codeLength);
		Com_Printf("    table length: %7i\n", vm.instructionCount * 4);
		Com_Printf("    data length : %7i\n", vm.dataMask + 1);
	}
}

void VM_Init()
{
	Cvar_Get("vm_cgame", "2", CVAR_ARCHIVE);
	Cvar_Get("vm_game", "2", CVAR_ARCHIVE);
	Cvar_Get("vm_ui", "2", CVAR_ARCHIVE);
	Cmd_AddCommand("vmprofile", VM_VmProfile_f);
	Cmd_AddCommand("vminfo", VM_VmInfo_f);
	for (vm_t &vm : vmTable)
		vm = {};
	vms = {};
	currentVM = nullptr;
	lastVM = nullptr;
}
