// The binding: the slot order of the import and export records, the
// GlConfig layout the game modules read, and the interface version check.
#include "renderer_harness.h"

#include <cstddef>

using namespace renderer_test;

namespace {

// One slot is one pointer wide, so the expected offsets follow the build: slot 22 lies at byte 176
// with 8-byte pointers and at 88 with 4-byte ones.
constexpr size_t kSlot = sizeof(void *);

// The name is used both as text and in offsetof, so a failure names the member really measured,
// and a renamed member stops the build.
#define IMPORT_SLOT(name, index) {#name, offsetof(RendererImports, name), index}
// In the import and export tables index is a slot number; the GlConfig table puts a plain byte
// offset there.
struct Slot {
	const char *name;
	size_t offset;
	int index;
};

// EngineImports fills this record by position, so two swapped members with the same signature
// would still compile and each would get the other's function. The offsets catch that.
TEST(RendererRecords, ImportSlotsInOrder)
{
	const Slot slots[] = {
		IMPORT_SLOT(Printf, 0), IMPORT_SLOT(Error, 1), IMPORT_SLOT(Milliseconds, 2),
		IMPORT_SLOT(Hunk_Alloc, 3), IMPORT_SLOT(Hunk_AllocateTempMemory, 4), IMPORT_SLOT(Hunk_FreeTempMemory, 5),
		IMPORT_SLOT(Malloc, 6), IMPORT_SLOT(Free, 7), IMPORT_SLOT(Cvar_Get, 8), IMPORT_SLOT(Cvar_Set, 9),
		IMPORT_SLOT(Cvar_SetValue, 10), IMPORT_SLOT(Cvar_CheckRange, 11), IMPORT_SLOT(Cvar_SetDescription, 12),
		IMPORT_SLOT(Cvar_VariableIntegerValue, 13), IMPORT_SLOT(Cmd_AddCommand, 14),
		IMPORT_SLOT(Cmd_RemoveCommand, 15), IMPORT_SLOT(Cmd_Argc, 16), IMPORT_SLOT(Cmd_Argv, 17),
		IMPORT_SLOT(Cmd_ExecuteText, 18), IMPORT_SLOT(CM_ClusterPVS, 19), IMPORT_SLOT(CM_DrawDebugSurface, 20),
		IMPORT_SLOT(FS_FileIsInPAK, 21), IMPORT_SLOT(FS_ReadFile, 22), IMPORT_SLOT(FS_FreeFile, 23),
		IMPORT_SLOT(FS_ListFiles, 24), IMPORT_SLOT(FS_FreeFileList, 25), IMPORT_SLOT(FS_WriteFile, 26),
		IMPORT_SLOT(FS_FileExists, 27), IMPORT_SLOT(CIN_UploadCinematic, 28), IMPORT_SLOT(CIN_PlayCinematic, 29),
		IMPORT_SLOT(CIN_RunCinematic, 30), IMPORT_SLOT(CL_WriteAVIVideoFrame, 31), IMPORT_SLOT(IN_Init, 32),
		IMPORT_SLOT(IN_Shutdown, 33), IMPORT_SLOT(IN_Restart, 34), IMPORT_SLOT(lrintf, 35),
		IMPORT_SLOT(Sys_SetEnv, 36), IMPORT_SLOT(Sys_GLimpSafeInit, 37), IMPORT_SLOT(Sys_GLimpInit, 38),
		IMPORT_SLOT(Sys_LowPhysicalMemory, 39),
	};
	// Ties the table to the slot constant: if the constant grows, the test stops here until the
	// table has a row for the new slot.
	ASSERT_EQ(std::size(slots), size_t(RENDERER_IMPORT_SLOTS));
	for (const Slot &s : slots)
		EXPECT_EQ(s.offset, s.index * kSlot) << s.name;
}

#define EXPORT_SLOT(name, index) {#name, offsetof(RendererExports, name), index}

TEST(RendererRecords, ExportSlotsInOrder)
{
	const Slot slots[] = {
		EXPORT_SLOT(Shutdown, 0), EXPORT_SLOT(BeginRegistration, 1), EXPORT_SLOT(RegisterModel, 2),
		EXPORT_SLOT(RegisterSkin, 3), EXPORT_SLOT(RegisterShader, 4), EXPORT_SLOT(RegisterShaderNoMip, 5),
		EXPORT_SLOT(LoadWorld, 6), EXPORT_SLOT(SetWorldVisData, 7), EXPORT_SLOT(EndRegistration, 8),
		EXPORT_SLOT(ClearScene, 9), EXPORT_SLOT(AddRefEntityToScene, 10), EXPORT_SLOT(AddPolyToScene, 11),
		EXPORT_SLOT(LightForPoint, 12), EXPORT_SLOT(AddLightToScene, 13), EXPORT_SLOT(AddAdditiveLightToScene, 14),
		EXPORT_SLOT(RenderScene, 15), EXPORT_SLOT(SetColor, 16), EXPORT_SLOT(DrawStretchPic, 17),
		EXPORT_SLOT(DrawStretchRaw, 18), EXPORT_SLOT(UploadCinematic, 19), EXPORT_SLOT(BeginFrame, 20),
		EXPORT_SLOT(EndFrame, 21), EXPORT_SLOT(MarkFragments, 22), EXPORT_SLOT(LerpTag, 23),
		EXPORT_SLOT(ModelBounds, 24), EXPORT_SLOT(RegisterFont, 25), EXPORT_SLOT(RemapShader, 26),
		EXPORT_SLOT(GetEntityToken, 27), EXPORT_SLOT(inPVS, 28), EXPORT_SLOT(TakeVideoFrame, 29),
	};
	ASSERT_EQ(std::size(slots), size_t(RENDERER_EXPORT_SLOTS));
	for (const Slot &s : slots)
		EXPECT_EQ(s.offset, s.index * kSlot) << s.name;
}

// These offsets are literal bytes, the same for every pointer size. Each of the four strings must
// keep its length, since it moves all that follows: extensionsString runs from 3072 to 11264,
// which is 8192 bytes.
TEST(RendererRecords, GlConfigLayout)
{
	const Slot fields[] = {
		{"rendererString", offsetof(GlConfig, rendererString), 0},
		{"vendorString", offsetof(GlConfig, vendorString), 1024},
		{"versionString", offsetof(GlConfig, versionString), 2048},
		{"extensionsString", offsetof(GlConfig, extensionsString), 3072},
		{"maxTextureSize", offsetof(GlConfig, maxTextureSize), 11264},
		{"numTextureUnits", offsetof(GlConfig, numTextureUnits), 11268},
		{"colorBits", offsetof(GlConfig, colorBits), 11272},
		{"depthBits", offsetof(GlConfig, depthBits), 11276},
		{"stencilBits", offsetof(GlConfig, stencilBits), 11280},
		{"driverType", offsetof(GlConfig, driverType), 11284},
		{"hardwareType", offsetof(GlConfig, hardwareType), 11288},
		{"deviceSupportsGamma", offsetof(GlConfig, deviceSupportsGamma), 11292},
		{"textureCompression", offsetof(GlConfig, textureCompression), 11296},
		{"textureEnvAddAvailable", offsetof(GlConfig, textureEnvAddAvailable), 11300},
		{"vidWidth", offsetof(GlConfig, vidWidth), 11304},
		{"vidHeight", offsetof(GlConfig, vidHeight), 11308},
		{"windowAspect", offsetof(GlConfig, windowAspect), 11312},
		{"displayFrequency", offsetof(GlConfig, displayFrequency), 11316},
		{"isFullscreen", offsetof(GlConfig, isFullscreen), 11320},
		{"stereoEnabled", offsetof(GlConfig, stereoEnabled), 11324},
		{"smpActive", offsetof(GlConfig, smpActive), 11328},
	};
	for (const Slot &f : fields)
		EXPECT_EQ(f.offset, size_t(f.index)) << f.name;
	// The rows check only where fields start. The last one starts at 11328 and takes 4 bytes, so
	// the total of 11332 also catches anything appended after it.
	EXPECT_EQ(sizeof(GlConfig), 11332u);
	EXPECT_EQ(sizeof(RenderEntity), 140u);
	// Callers pass polygon vertices as a pointer and a count, so this size is the array stride; a
	// different one would misplace every vertex after the first.
	EXPECT_EQ(sizeof(PolyVertex), 24u);
}

TEST(RendererBinding, OtherVersionsAreRefused)
{
	// The neighbours on both sides of 8, then zero and the right number with the wrong sign.
	for (int version : {7, 9, 0, -8}) {
		// The message is compared whole, so text from the pass before must go.
		printed.clear();
		RendererImports imports = EngineImports();
		EXPECT_EQ(GetRefAPI(version, &imports), nullptr) << version;
		// The text arrives through the record's own Printf, so a refused call must still use the
		// imports it was given.
		EXPECT_EQ(printed, "Mismatched REF_API_VERSION: expected 8, got " + std::to_string(version) + "\n");
	}
}

TEST(RendererBinding, EverySlotFilledAndImportsKept)
{
	RendererImports imports = EngineImports();
	RendererExports *re = GetRefAPI(REF_API_VERSION, &imports);
	ASSERT_NE(re, nullptr);
	// Reading the record as an array of pointers relies on the gapless layout that
	// ExportSlotsInOrder checks.
	void *const *slots = reinterpret_cast<void *const *>(re);
	for (int i = 0; i < RENDERER_EXPORT_SLOTS; i++)
		EXPECT_NE(slots[i], nullptr) << "export slot " << i;
	// The loop finds only empty slots; comparing addresses shows that these three hold the right
	// functions.
	EXPECT_EQ(re->Shutdown, &RE_Shutdown);
	EXPECT_EQ(re->BeginRegistration, &RE_BeginRegistration);
	EXPECT_EQ(re->EndRegistration, &RE_EndRegistration);
	// A byte comparison works because the record is pointer-sized slots with no padding between
	// them.
	EXPECT_EQ(memcmp(&ri, &imports, sizeof(imports)), 0);
}

} // namespace
