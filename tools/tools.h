// Fixture builders used by the tests and the command-line tools in tools/.
// Each builder gets its own section below.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <sstream>
#include <map>
#include <string>
#include <vector>

namespace kvjw_tools {

bool WriteWholeFile(const std::string &path, const std::vector<uint8_t> &data);
// A fresh folder "kvjw-<tag>-XXXXXX" (mkdtemp) in the temporary folder
// (TMPDIR), removed with all it holds when the process that made it ends
// (a forked child's end leaves it); "" when none could be made.
std::string MakeScratchDir(const std::string &tag);
void PutLE32(std::vector<uint8_t> &out, uint32_t v);

// One item line of a text description: its first word, then the rest.
struct DescLine {
	std::string word;
	std::istringstream rest;
	bool Floats(float *out, int n);
};
// Hands each line that holds a word ('#' starts a comment) to `item`, which
// answers "" when it took the line or why not; false at the first refusal,
// with "line N: why" in *error.
bool ParseDescription(const std::string &text, std::string *error, const std::function<std::string(DescLine &)> &item);

// ---- archive writer --------------------------------------------------------

// One file of a pk3/zip archive. Stored entries are written uncompressed,
// the others deflated.
struct ZipEntry {
	std::string name;
	std::vector<uint8_t> data;
	bool stored = false;
};
ZipEntry ZipText(const std::string &name, const std::string &text, bool stored = false);
// Writes the archive (replacing a file of that name); false on any failure.
bool WriteZipArchive(const std::string &path, const std::vector<ZipEntry> &entries);

// ---- bytecode assembler ----------------------------------------------------
// Text in, a bytecode module file ("vm/<name>.drvm") and its symbol map out.
//
//   ; comment   // comment   # comment (to the end of the line)
//   .version 2              header version 1 (default) or 2 (with jump table)
//   .stack 65536            bytes reserved for the program stack (default
//                           65536), added to the zero-filled length
//   .syscall Print 0        a named system call: as an operand it stands for
//                           the call target -1 - 0
//   .equ SIZE 64            a named constant
//   .code .data .lit .bss .jumptable   switch segment
//   name:                   a label: an instruction number in code, a
//                           module address elsewhere; an instruction may
//                           follow on the same line
// In code: one instruction per line, the mnemonics of the instruction set
// (undef ignore break enter leave call push pop const local jump eq ne lti
// lei gti gei ltu leu gtu geu eqf nef ltf lef gtf gef load1 load2 load4
// store1 store2 store4 arg block_copy sex8 sex16 negi add sub divi divu modi
// modu muli mulu band bor bxor bcom lsh rshi rshu negf addf subf divf mulf
// cvif cvfi), plus
//   syscall Print           const of the call target, then call
//   .opcode 60              a raw opcode byte with no operand
//   .raw 0x12 0x34          raw code bytes (they do not count as instructions)
//   .count 7                override the header's instruction count
// Operands: decimal or 0x hexadecimal integers, floats (2.5, -1e3, 2.5f:
// their bit pattern), 'c' characters, labels, system-call and equ names, and
// name+N / name-N.
// Data: .word v, v (32-bit, labels allowed) and .float f, f; literal bytes:
// .byte b, b, .string "text" (with a terminating zero; \n \t \\ \" \0),
// .ascii "text" (without), .align N; zero-filled: .space N; jump table
// (version 2): .word label, ...
// The literal segment is padded to a multiple of 4, so zero-filled labels are
// word aligned.

struct VmAsmOutput {
	bool ok = false;
	std::string error;                      // "line N: reason"
	std::vector<uint8_t> drvm;              // the module file
	std::string map;                        // the symbol map text
	std::map<std::string, int32_t> labels;  // instruction numbers and addresses
	int32_t instructionCount = 0;
	int32_t codeLength = 0;
	int32_t dataLength = 0, litLength = 0, bssLength = 0, jtrgLength = 0;
};

VmAsmOutput AssembleVm(const std::string &source);

// A module file from its parts, with every header field given as is (fault
// tests set inconsistent ones on purpose).
struct DrvmParts {
	int version = 1;
	int32_t instructionCount = 0;
	std::vector<uint8_t> code;
	std::vector<uint8_t> data;  // little-endian words
	std::vector<uint8_t> lit;
	int32_t bssLength = 0;
	std::vector<uint8_t> jumpTable;  // little-endian words (version 2)
};
std::vector<uint8_t> BuildDrvm(const DrvmParts &parts);

// Header word positions of a module file (byte offset = 4 * index).
enum DrvmHeaderWord : int {
	DRVM_MAGIC, DRVM_INSTRUCTION_COUNT, DRVM_CODE_OFFSET, DRVM_CODE_LENGTH, DRVM_DATA_OFFSET,
	DRVM_DATA_LENGTH, DRVM_LIT_LENGTH, DRVM_BSS_LENGTH, DRVM_JTRG_LENGTH,
};
void SetDrvmHeaderWord(std::vector<uint8_t> &file, int index, int32_t value);

// Writes <directory>/vm/<name>.drvm and, with withMap, <directory>/vm/<name>.map.
bool WriteVmModule(const std::string &directory, const std::string &name, const VmAsmOutput &out, bool withMap);

// ---- map builder -----------------------------------------------------------
// Writes version-46 map files with every lump the collision model, the
// renderer and the bot code read. Brushes are axial boxes (optionally with
// extra slanted sides); the node tree is built from the regions (a
// guillotine partition of the world box into clusters and areas), each
// region split further until its leafs hold few brushes.

struct MapPlaneDesc {
	float normal[3];
	float dist;
};

struct MapShaderDesc {
	std::string name;
	int32_t surfaceFlags = 0;
	int32_t contents = 1;  // solid
};

struct MapBrushDesc {
	float mins[3];
	float maxs[3];
	int shader = 0;
	int model = 0;  // 0 the world, 1 and up inline models
	std::vector<MapPlaneDesc> extraSides;  // beyond the six axial ones
	int sideShader = -1;  // shader of the sides; -1 = the brush's
	// Shader of each drawn face (-x, +x, -y, +y, -z, +z); -1 = the brush's.
	int faceShaders[6] = {-1, -1, -1, -1, -1, -1};
};

struct MapVertexDesc {
	float xyz[3] = {0, 0, 0};
	float st[2] = {0, 0};
	float lightmap[2] = {0, 0};
	float normal[3] = {0, 0, 1};
	uint8_t color[4] = {255, 255, 255, 255};
};

// Surface types of the file: 1 planar, 2 curved patch, 3 triangle soup, 4 flare.
struct MapSurfaceDesc {
	int type = 1;
	int shader = 0;
	int model = 0;
	int fog = -1;
	int lightmap = -1;
	std::vector<MapVertexDesc> verts;
	std::vector<int32_t> indexes;  // relative to the first vertex
	int patchWidth = 0, patchHeight = 0;
	float lightmapOrigin[3] = {0, 0, 0};
	float lightmapVecs[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}};
};

struct MapRegionDesc {
	float mins[3];
	float maxs[3];
	int cluster = 0;  // -1 for solid space
	int area = 0;     // -1 for none
};

struct MapFogDesc {
	std::string shader;
	int brush;
	int visibleSide = -1;
};

struct MapDesc {
	std::vector<MapShaderDesc> shaders;
	std::vector<MapBrushDesc> brushes;
	std::vector<MapSurfaceDesc> surfaces;
	// Tiles the world box; empty = one region (cluster 0, area 0) over it.
	std::vector<MapRegionDesc> regions;
	// The tree covers this box; when it is empty (mins > maxs) it is the
	// bounds of the brushes and surfaces grown by 64.
	float worldMins[3] = {1, 1, 1};
	float worldMaxs[3] = {0, 0, 0};
	int maxLeafBrushes = 8;  // leafs are split further above this
	int maxDepth = 24;
	// Visibility: rows[c] is the bit set seen from cluster c; all visible
	// when empty. Without it the map has no visibility lump.
	bool visibility = false;
	std::vector<std::vector<uint8_t>> visRows;
	std::string entities;  // "" = a worldspawn entity (plus one per inline model)
	std::vector<MapFogDesc> fogs;
	int lightmaps = 0;
	bool lightGrid = true;
	// Also write a planar quad surface for each face of every axial brush
	// (for maps that are drawn), in the brush's shader and model.
	bool brushFaces = false;
	int brushFaceLightmap = -1;  // the lightmap those faces use; -1 none
	// The light grid's spacing; other than the default it is also written
	// as the worldspawn's "gridsize" (when the entity text is generated).
	float gridSize[3] = {64, 64, 128};
	// Lightmap bytes (R, G, B, 128 x 128 per lightmap) and light grid
	// points (8 bytes each) from the first on; the rest stay mid grey.
	std::vector<uint8_t> lightmapPixels;
	std::vector<uint8_t> lightGridPoints;
};

// Adds a shader and gives its number.
int MapAddShader(MapDesc &map, const std::string &name, int32_t surfaceFlags, int32_t contents);
// Adds an axial brush and gives its number among the brushes of the description.
int MapAddBox(MapDesc &map, const float mins[3], const float maxs[3], int shader, int model = 0);
// Adds a curved patch of width x height control points (row by row).
int MapAddPatch(MapDesc &map, int width, int height, const std::vector<std::array<float, 3>> &points, int shader,
	int model = 0);
// Adds a triangle soup of one right triangle at the origin, its legs `size`
// long along x and y.
int MapAddTriangle(MapDesc &map, float size, int shader = 0);
// Adds a flare at height z above the origin, facing along x.
int MapAddFlare(MapDesc &map, float z, int shader = 0);
// Adds the six faces of an axial brush as planar quads (in the order -x,
// +x, -y, +y, -z, +z), in the brush's shader and model, and gives the
// number of the first; for maps that draw only some brushes' faces.
int MapAddBrushFaces(MapDesc &map, int brush);
// The file. Brushes and surfaces are written grouped by model, in the
// description's order within a model.
std::vector<uint8_t> BuildMap(const MapDesc &map);
// The same description as text, one item a line ('#' starts a comment):
//   shader NAME SURFACEFLAGS CONTENTS
//   brush X0 Y0 Z0 X1 Y1 Z1 SHADER [MODEL]
//   side NX NY NZ DIST              (a slanted side of the last brush)
//   faceshader FACE SHADER          (the drawn face FACE of the last brush,
//                                   0..5 as -x +x -y +y -z +z, in SHADER)
//   region X0 Y0 Z0 X1 Y1 Z1 CLUSTER AREA
//   world X0 Y0 Z0 X1 Y1 Z1
//   patch WIDTH HEIGHT SHADER MODEL X Y Z ...   (WIDTH x HEIGHT points)
//   vis [HEXBYTES]                  (visibility on; each line adds a row)
//   entity TEXT                     (a line of entity text)
//   fog SHADERNAME BRUSH SIDE
//   lightmaps N, maxleafbrushes N, lightgrid 0|1
//   brushfaces LIGHTMAP             (draw every axial brush's faces, lit by
//                                   that lightmap, or -1 for none)
// Answers false with a message naming the line on a bad line.
bool ParseMapDesc(const std::string &text, MapDesc *map, std::string *error);
// Offset and length of a lump in a built file (for tests that damage maps).
void MapLumpRange(const std::vector<uint8_t> &file, int lump, int *offset, int *length);

// ---- image writers ---------------------------------------------------------
// Image files for the image decoders' tests and benchmarks. Pixels are RGBA,
// rows top first.

struct RgbaImage {
	int width = 0, height = 0;
	std::vector<uint8_t> rgba;
};

// TGA of type 2 (24 or 32 bits), 3 (8-bit grey: the red channel) or 10
// (run-length, 24 or 32 bits; runs of equal pixels and raw packets, which
// run on across rows). topDown sets attribute bit 0x20 and stores the rows
// top first.
std::vector<uint8_t> WriteTga(const RgbaImage &image, int type, int pixelSize, bool topDown = false);
// Uncompressed BMP of 8 (a palette of the image's colours, at most 256), 16
// (5-5-5), 24 or 32 bits; rows padded to 4 bytes; topDown stores a negative
// height and the rows top first. infoSize is the info header's size (40,
// or 108 and 124 of the later versions, their extra fields zero).
std::vector<uint8_t> WriteBmp(const RgbaImage &image, int bits, bool topDown = false, int infoSize = 40);
// Version 5 run-length PCX with the palette of the image's colours (at most
// 256); each line holds bytesPerLine (at least the width) bytes.
std::vector<uint8_t> WritePcx(const RgbaImage &image, int bytesPerLine);

// The sample game's character set picture: a 5 x 7 dot font of our own for
// the printable ASCII characters (and the console's cursors 10 and 11), each
// dot 2 x 2 pixels, in 16 x 16 cells of a 256 x 256 picture, in code order,
// 16 cells a row; white opaque dots on transparent black.
constexpr int CHARSET_CELL = 16, CHARSET_COLUMNS = 16;
// The dots' corner in a cell: on even texels, so a cell drawn at half its
// size (the console's 8 x 16) takes each dot's two texels into one pixel.
constexpr int CHARSET_GLYPH_LEFT = 2, CHARSET_GLYPH_TOP = 0;
RgbaImage CharsetImage();

// PNG: samples holds width x height x channels values of bitDepth bits (one
// channel for grey and indexed, 2 grey with alpha, 3 truecolour, 4 with
// alpha), rows top first. Rows are filtered with the filter types 0..4 in
// turn; the zlib stream is split over idatChunks chunks.
struct PngDesc {
	int width = 0, height = 0, colorType = 6, bitDepth = 8, interlace = 0;
	std::vector<uint16_t> samples;
	std::vector<uint8_t> palette;       // PLTE data (RGB triples), when not empty
	std::vector<uint8_t> transparency;  // tRNS data, when not empty
	int idatChunks = 1;
	bool extraChunks = false;  // an empty chunk before the data, a text chunk after it
};
std::vector<uint8_t> WritePng(const PngDesc &desc);
int PngChannels(int colorType);
// A chunk as PNG frames it: length, type, data, CRC.
void PngChunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data);
// ---- WAV writer --------------------------------------------------------------
// RIFF/WAVE files built chunk by chunk, so tests can also write damaged ones.

struct RiffChunk {
	std::string tag;             // four characters
	std::vector<uint8_t> body;
	int64_t lengthField = -1;    // the length written in the head; -1: the body's
};
struct WavFormat {
	uint16_t formatTag = 1;      // PCM
	uint16_t channels = 1;
	uint32_t rate = 22050;
	uint16_t bits = 16;
	uint16_t extraBytes = 0;     // zero bytes after the 16 of the plain format
};
RiffChunk WavFmtChunk(const WavFormat &format);
// Little-endian 16-bit samples, interleaved when stereo.
RiffChunk WavData16(const std::vector<int16_t> &samples);
RiffChunk WavData8(const std::vector<uint8_t> &samples);
// "RIFF", the length, "WAVE", then each chunk with its body padded to an
// even length.
std::vector<uint8_t> BuildRiff(const std::vector<RiffChunk> &chunks);
// A plain file: format chunk, then the samples.
std::vector<uint8_t> BuildWav16(uint16_t channels, uint32_t rate, const std::vector<int16_t> &samples);

// ---- area-file builder -----------------------------------------------------
// Writes navigation area files ("maps/<name>.aas") of disjoint axial box
// areas: faces, edges, vertexes, plane pairs and the area tree, and when
// described reachabilities, clusters and portals. Areas are numbered from 1
// in description order; the tree needs boxes that box sides can separate.

enum AasFileLump : int {
	AASFILE_BBOXES, AASFILE_VERTEXES, AASFILE_PLANES, AASFILE_EDGES, AASFILE_EDGEINDEX, AASFILE_FACES,
	AASFILE_FACEINDEX, AASFILE_AREAS, AASFILE_AREASETTINGS, AASFILE_REACHABILITY, AASFILE_NODES, AASFILE_PORTALS,
	AASFILE_PORTALINDEX, AASFILE_CLUSTERS, AASFILE_NUM_LUMPS
};
// Record sizes by lump.
constexpr int kAasRecordSize[AASFILE_NUM_LUMPS] = {32, 12, 20, 8, 4, 24, 4, 48, 28, 44, 12, 20, 4, 16};

struct AasBoxDesc {
	float mins[3] = {0, 0, 0};
	float maxs[3] = {0, 0, 0};
	int32_t contents = 0;
	int32_t areaflags = 1;     // grounded
	int32_t presencetype = 2;  // normal
	int32_t cluster = 0;       // 0: no cluster
	bool portal = false;       // a portal area between two clusters
	int32_t frontcluster = 0, backcluster = 0;
	// Face flags added to each side's face, in the order -x, +x, -y, +y, -z, +z.
	int32_t sideflags[6] = {0, 0, 0, 0, 0, 0};
};

struct AasReachDesc {
	int32_t from = 0, to = 0;
	int32_t traveltype = 2;  // walk
	int32_t traveltime = 100;
	int32_t facenum = 0, edgenum = 0;
	float start[3] = {0, 0, 0}, end[3] = {0, 0, 0};
};

struct AasBoundingBoxDesc {
	int32_t presencetype;
	int32_t flags;
	float mins[3], maxs[3];
};

struct AasFileDesc {
	int version = 5;        // 4 plain header, 5 scrambled
	int32_t checksum = 0;   // of the map the file is for
	std::vector<AasBoxDesc> areas;
	// Empty: the file has no reachabilities (they are still to compute).
	std::vector<AasReachDesc> reachabilities;
	std::vector<AasBoundingBoxDesc> bboxes = {
		{2, 0, {-15, -15, -24}, {15, 15, 32}},
		{4, 0, {-15, -15, -24}, {15, 15, 8}},
	};
};

// The file; throws std::runtime_error when the tree cannot be built.
std::vector<uint8_t> BuildAasFile(const AasFileDesc &desc);
// The checksum the engine gives a map file (what sv_mapChecksum holds).
int32_t MapChecksum(const std::vector<uint8_t> &bsp);
// Header bytes 8-123 of a version-5 file, scrambled or plain again.
void AasScrambleHeader(std::vector<uint8_t> &file);
// Offset and length of a lump of a built file (either version).
void AasLumpRange(const std::vector<uint8_t> &file, int lump, int *offset, int *length);
// Sets the header word at byte `at` as plain text, scrambling it back in.
void AasSetHeaderWord(std::vector<uint8_t> &file, int at, int32_t value);
// The same description as text, one item a line ('#' starts a comment):
//   version 4|5
//   checksum N
//   map PATH                      (the checksum of that map file)
//   area X0 Y0 Z0 X1 Y1 Z1 [contents N] [flags N] [presence N] [cluster N]
//   portal X0 Y0 Z0 X1 Y1 Z1 FRONTCLUSTER BACKCLUSTER [contents N] ...
//   reach FROM TO TYPE TIME       (from centre to centre of the two areas)
bool ParseAasDesc(const std::string &text, AasFileDesc *desc, std::string *error);

// ---- model builder -----------------------------------------------------------
// Writes MD3 model levels. Positions are given in units and stored in 1/64
// units; normals are given as vectors and stored as latitude and longitude
// bytes. Counts and offsets come from the description, except where a field
// says otherwise, so fixtures of damaged files start from a sound one.

struct Md3FrameDesc {
	float mins[3] = {0, 0, 0};
	float maxs[3] = {0, 0, 0};
	float origin[3] = {0, 0, 0};
	float radius = -1;  // below 0: the distance of the farthest corner from origin
	std::string name;
};
struct Md3TagDesc {
	std::string name;
	float origin[3] = {0, 0, 0};
	float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};
struct Md3VertexDesc {
	float xyz[3] = {0, 0, 0};
	float normal[3] = {0, 0, 1};
};
struct Md3SurfaceDesc {
	std::string name;
	std::vector<std::string> shaders;
	std::vector<std::array<float, 2>> st;             // per vertex
	std::vector<std::array<int32_t, 3>> triangles;
	std::vector<std::vector<Md3VertexDesc>> frames;   // [frame][vertex]
	int frameCount = -1;                              // written as is when 0 or more
};
struct Md3Desc {
	std::string name;
	int version = 15;
	std::vector<Md3FrameDesc> frames;
	std::vector<std::vector<Md3TagDesc>> tags;  // [frame][tag], the same tags in every frame
	std::vector<Md3SurfaceDesc> surfaces;
};
// Header field offsets of an MD3 file and of its surfaces (tests damage them).
enum Md3HeaderField : int {
	MD3_OFS_VERSION = 4, MD3_NUM_FRAMES = 76, MD3_NUM_TAGS = 80, MD3_NUM_SURFACES = 84, MD3_OFS_FRAMES = 92,
	MD3_OFS_TAGS = 96, MD3_OFS_SURFACES = 100, MD3_OFS_END = 104, MD3_HEADER_SIZE = 108,
};
enum Md3SurfaceField : int {
	MD3S_NUM_FRAMES = 72, MD3S_NUM_SHADERS = 76, MD3S_NUM_VERTS = 80, MD3S_NUM_TRIANGLES = 84,
	MD3S_OFS_TRIANGLES = 88, MD3S_OFS_SHADERS = 92, MD3S_OFS_ST = 96, MD3S_OFS_XYZNORMALS = 100, MD3S_OFS_END = 104,
};
std::vector<uint8_t> BuildMd3(const Md3Desc &desc);
// The packed normal of a direction: latitude byte high, longitude byte low.
uint16_t Md3EncodeNormal(const float normal[3]);
// One frame of an axial box surface: 24 vertexes, 12 triangles facing out.
Md3SurfaceDesc Md3Box(const std::string &name, const std::string &shader, const float mins[3], const float maxs[3]);
// The same description as text, one item a line ('#' starts a comment):
//   name NAME, version N
//   frame X0 Y0 Z0 X1 Y1 Z1 [OX OY OZ RADIUS [NAME]]
//   tag NAME X Y Z  AXIS0 AXIS1 AXIS2        (of the last frame; 9 values)
//   surface NAME
//   shader NAME                               (of the last surface)
//   st S T                                    (the next vertex's coordinates)
//   vertex FRAME X Y Z NX NY NZ               (appended to that frame)
//   tri A B C
//   box FRAME X0 Y0 Z0 X1 Y1 Z1               (the surface's vertexes in that frame)
bool ParseMd3Desc(const std::string &text, Md3Desc *desc, std::string *error);

// MDR files: bone-animated levels of detail. Each frame holds one 3 x 4
// matrix per bone (rows of three rotation values and a translation);
// compressed files store them as 16-bit values (translation x 64 and
// rotation x 32766, both + 32768, rounded) and no frame names.
struct MdrFrameDesc {
	float mins[3] = {0, 0, 0};
	float maxs[3] = {0, 0, 0};
	float origin[3] = {0, 0, 0};
	float radius = -1;  // below 0: from the corners, as for MD3
	std::string name;
	std::vector<std::array<float, 12>> bones;
};
struct MdrWeightDesc {
	int32_t bone = 0;
	float weight = 1;
	float offset[3] = {0, 0, 0};
};
struct MdrVertexDesc {
	float normal[3] = {0, 0, 1};
	float st[2] = {0, 0};
	std::vector<MdrWeightDesc> weights;
};
struct MdrSurfaceDesc {
	std::string name, shader;
	std::vector<MdrVertexDesc> verts;
	std::vector<std::array<int32_t, 3>> triangles;
};
struct MdrTagDesc {
	int32_t bone = 0;
	std::string name;
};
struct MdrDesc {
	std::string name;
	int version = 2;
	int numBones = 0;
	bool compressed = false;
	std::vector<MdrFrameDesc> frames;
	std::vector<std::vector<MdrSurfaceDesc>> lods;
	std::vector<MdrTagDesc> tags;
};
enum MdrHeaderField : int {
	MDR_OFS_VERSION = 4, MDR_NUM_FRAMES = 72, MDR_NUM_BONES = 76, MDR_OFS_FRAMES = 80, MDR_NUM_LODS = 84,
	MDR_OFS_LODS = 88, MDR_NUM_TAGS = 92, MDR_OFS_TAGS = 96, MDR_OFS_END = 100, MDR_HEADER_SIZE = 104,
};
enum MdrSurfaceField : int {
	MDRS_NUM_VERTS = 140, MDRS_OFS_VERTS = 144, MDRS_NUM_TRIANGLES = 148, MDRS_OFS_TRIANGLES = 152, MDRS_OFS_END = 164,
	MDRS_HEADER_SIZE = 168,
};
std::vector<uint8_t> BuildMdr(const MdrDesc &desc);
// The 16-bit value a compressed frame stores for a bone's translation or
// rotation value.
uint16_t MdrCompressTranslation(float v);
uint16_t MdrCompressRotation(float v);
// The same description as text, one item a line ('#' starts a comment):
//   name NAME, version N, bones N, compressed 0|1
//   frame X0 Y0 Z0 X1 Y1 Z1 [OX OY OZ RADIUS [NAME]]
//   bone R00 R01 R02 T0 R10 R11 R12 T1 R20 R21 R22 T2   (the last frame's next bone)
//   lod                                    (a new level of detail)
//   surface NAME SHADER                    (in the last level)
//   vertex NX NY NZ S T
//   weight BONE WEIGHT X Y Z               (of the last vertex)
//   tri A B C
//   tag BONE NAME
bool ParseMdrDesc(const std::string &text, MdrDesc *desc, std::string *error);

// ---- RoQ writer ----------------------------------------------------------------
// RoQ cinematics. From text, chunks exactly as given (sizes can be set
// wrong on purpose), so damaged streams are easy to make:
//
//   signature [RATE] [TYPE]   the 8-byte file start (type 0x1084 unless given)
//   info W H                  0x1001 with W, H and two further values
//   codebook ARG BYTES...     0x1002; ARG and BYTES in hexadecimal
//   frame ARG BYTES...        0x1011
//   mono ARG BYTES...         0x1020
//   stereo ARG BYTES...       0x1021
//   chunk TYPE ARG BYTES...   any type
//   packet N                  0x1030 holding the next N chunk lines
//   size N                    sets the size field of the chunk before it
//   fill N BYTE               appends N copies of BYTE to the chunk before it
//
// From RGB frames a test supplies, an encoder: one codebook of the frame's
// 2 x 2 blocks (at most 256, nearest kept beyond) and 4 x 4 combinations,
// then each 8 x 8 block coded as skip (unchanged in the frame buffer it
// lands in), motion (found within 8 pixels in the other buffer), an 8 x 8
// entry (a 4 x 4 entry doubled) or split into 4 x 4 quarters, each skip,
// motion, 4 x 4 entry or four 2 x 2 entries. It predicts the decoded RGBA
// pixels of every frame with the decoder's colour conversion.

struct RoqChunkSpec {
	uint16_t type = 0;
	uint16_t argument = 0;
	std::vector<uint8_t> body;
	int64_t sizeField = -1;     // -1: the body's
};
std::vector<uint8_t> RoqChunkBytes(const RoqChunkSpec &chunk);
// The file start: type, four unread bytes, the frame rate.
std::vector<uint8_t> RoqSignatureBytes(uint16_t frameRate = 30, uint16_t type = 0x1084);
bool RoqFromText(const std::string &text, std::vector<uint8_t> *out, std::string *error);

struct RoqImage {
	int width = 0, height = 0;
	std::vector<uint8_t> rgb;   // 3 bytes a pixel, rows top first
};
struct RoqEncodeOptions {
	bool packets = false;       // each frame's codebook and frame in a packet
	bool motion = true;         // search motion copies
	bool skips = true;
	bool bigBlocks = true;      // 8 x 8 entries where a block allows
};
struct RoqEncoded {
	bool ok = false;
	std::string error;
	std::vector<uint8_t> file;
	std::vector<std::vector<uint8_t>> frames;   // predicted RGBA, width x height x 4
	int motionBlocks = 0, skipBlocks = 0, bigBlocks = 0, splitBlocks = 0;
};
// Frames of equal size, width and height multiples of 16 and at most 512.
RoqEncoded EncodeRoq(const std::vector<RoqImage> &frames, const RoqEncodeOptions &options = {});
// The decoder's colour of a sample with its block's U and V (RGBA).
void RoqYuvToRgba(int y, int u, int v, uint8_t *out);

// Skeletal ("INTERDRUNEMODEL") files: typed vertex arrays, meshes,
// triangles, joints, poses with quantised channels, frame data and bounds.
// Array values are written in the array's format (0 int8, 1 uint8, 4 int32,
// 5 uint32, 7 float; the 2-byte formats 2, 3, 6 and the 8-byte 8 as raw
// zeros of their size); counts and offsets follow the description.
struct IxmArrayDesc {
	uint32_t type = 0, flags = 0, format = 7, size = 3;
	std::vector<double> values;  // vertex count x size of them
};
struct IxmMeshDesc {
	std::string name, material;
	uint32_t firstVertex = 0, numVertexes = 0, firstTriangle = 0, numTriangles = 0;
};
struct IxmJointDesc {
	std::string name;
	int32_t parent = -1;
	float translate[3] = {0, 0, 0};
	float rotate[4] = {0, 0, 0, 1};
	float scale[3] = {1, 1, 1};
};
struct IxmPoseDesc {
	int32_t parent = -1;
	uint32_t mask = 0x3ff;
	float offset[10] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
	float scale[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};
struct IxmBoundsDesc {
	float mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
	float xyRadius = 0, radius = 0;
};
struct IxmDesc {
	uint32_t version = 2;
	uint32_t numVertexes = 0;
	std::vector<IxmArrayDesc> arrays;
	std::vector<IxmMeshDesc> meshes;
	std::vector<std::array<uint32_t, 3>> triangles;
	std::vector<IxmJointDesc> joints;
	std::vector<IxmPoseDesc> poses;
	uint32_t numFrames = 0;
	std::vector<uint16_t> frameData;  // frame after frame, pose after pose, each set channel
	std::vector<IxmBoundsDesc> bounds;  // empty: no bounds
};
enum IxmHeaderField : int {
	IXM_VERSION = 16, IXM_FILESIZE = 20, IXM_NUM_TEXT = 28, IXM_OFS_TEXT = 32, IXM_NUM_MESHES = 36,
	IXM_OFS_MESHES = 40, IXM_NUM_VERTEXARRAYS = 44, IXM_NUM_VERTEXES = 48, IXM_OFS_VERTEXARRAYS = 52,
	IXM_NUM_TRIANGLES = 56, IXM_OFS_TRIANGLES = 60, IXM_NUM_JOINTS = 68, IXM_OFS_JOINTS = 72, IXM_NUM_POSES = 76,
	IXM_OFS_POSES = 80, IXM_NUM_FRAMES = 92, IXM_OFS_FRAMES = 100, IXM_OFS_BOUNDS = 104, IXM_HEADER_SIZE = 124,
};
std::vector<uint8_t> BuildIxm(const IxmDesc &desc);
// The same description as text, one item a line ('#' starts a comment):
//   version N, vertexes N, frames N
//   array TYPE FORMAT SIZE VALUE...      (vertex count x size values)
//   mesh NAME MATERIAL FIRSTVERTEX VERTEXES FIRSTTRIANGLE TRIANGLES
//   tri A B C
//   joint NAME PARENT TX TY TZ QX QY QZ QW SX SY SZ
//   pose PARENT MASK OFFSET0..9 SCALE0..9
//   framedata VALUE...                   (16-bit channel values, appended)
//   bounds X0 Y0 Z0 X1 Y1 Z1 [XYRADIUS RADIUS]   (the next frame's)
bool ParseIxmDesc(const std::string &text, IxmDesc *desc, std::string *error);
// The channel value a pose stores for a wanted value: (value - offset) / scale, rounded.
uint16_t IxmQuantise(float value, float offset, float scale);

} // namespace kvjw_tools
