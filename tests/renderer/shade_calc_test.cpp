// What a shader does to a batch before it is drawn, on the numbers: the
// wave tables and their errors, wave evaluation, every vertex deform,
// colour and alpha generator, texture-coordinate generator and modifier,
// fog coordinates, dynamic-light strengths and the noise. The renderer
// runs on the null GL back end; the batch is filled by hand.
#include "renderer_harness.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace renderer_test;

namespace {

// Runs the renderer's per-batch calculations directly, with no drawing: a test fills the global
// tess by hand, calls one calculator and reads the result back from tess. SetUp must start the
// renderer first, because the wave tables, cvars and tr fields that the tests read come from
// there. Vertex and Indexes append the input, the fixture's own shader supplies deforms, portal
// range and the name seen in messages, and St reaches the computed texture coordinates. The state
// is global, so a test that changes a light level or a cvar field puts it back itself.
class ShadeCalc : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		Start();
		// The name is part of the expected error and warning texts below, so changing it here
		// breaks those comparisons.
		strcpy(shader.name, "test/calc");
		shader.numUnfoggedPasses = 1;
		RB_BeginSurface(&shader, 0);
		// Cleared after RB_BeginSurface, so that a test which sets no time works at time 0
		// whatever that call stored.
		tess.shaderTime = 0;
		backEnd.currentEntity = &tr.worldEntity;
		memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
		memset(&backEnd.orientation, 0, sizeof(backEnd.orientation));
		// The memsets leave zero axes, which would collapse anything built along them. Unit
		// diagonals make view axis 0 x, axis 1 y and axis 2 z, the directions the sprite tests
		// count on, with the eye at the origin.
		for (int i = 0; i < 3; i++) {
			backEnd.viewParms.orientation.axis[i][i] = 1;
			backEnd.orientation.axis[i][i] = 1;
		}
	}
	void TearDown() override
	{
		// tess.shader points at a member of this fixture and tr.world may point at a test's
		// hand-made fog world, so both are dropped before the base class shuts down and the
		// fixture is destroyed.
		tess.numIndexes = tess.numVertexes = 0;
		tess.shader = nullptr;
		tr.world = nullptr;
		RendererTest::TearDown();
	}
	// Adds a vertex with position, normal and surface coordinates.
	int Vertex(vec3_t xyz, vec3_t normal = nullptr, float s = 0, float t = 0)
	{
		// Nothing checks for a full batch, so callers must stay within tess's arrays. A null
		// normal is written as zero rather than skipped, since the slot may hold an earlier value.
		int n = tess.numVertexes++;
		VectorCopy(xyz, tess.xyz[n]);
		if (normal)
			VectorCopy(normal, tess.normal[n]);
		else
			VectorClear(tess.normal[n]);
		tess.texCoords[n][0][0] = s;
		tess.texCoords[n][0][1] = t;
		// The second coordinate pair is twice the first so that a generator reading the wrong pair
		// shows up: 0.25, 0.75 as texture coordinates is 0.5, 1.5 as lightmap coordinates.
		tess.texCoords[n][1][0] = s * 2;
		tess.texCoords[n][1][1] = t * 2;
		return n;
	}
	// Indexes are stored as given, counted from the start of the batch and not from the vertices
	// added last.
	void Indexes(std::initializer_list<int> list)
	{
		for (int i : list)
			tess.indexes[tess.numIndexes++] = i;
	}
	// Points at the computed coordinates, not the input ones in tess.texCoords. Passing the
	// address for vertex 0 gives a calculator the start of a bundle's output.
	float *St(int bundle, int vertex) { return tess.svarsTexcoords[bundle][vertex]; }
	Shader shader = {};
};

// The braces fill WaveForm by position, so the arguments must keep the order in which its fields
// are declared.
WaveForm Wave(WaveFunc func, float base, float amplitude, float phase, float frequency)
{
	return WaveForm{func, base, amplitude, phase, frequency};
}

// ---- wave tables ----------------------------------------------------------------

TEST_F(ShadeCalc, WaveTablesHoldTheirFunctions)
{
	// The tables have 1024 entries for one cycle. The triangle climbs to 1 at 256, so entry 128 is
	// 128 / 256 = 0.5; the inverse sawtooth is 1 - i / 1024, so entry 768 is 0.25.
	struct Entry {
		const char *table;
		const float *values;
		int index;
		float expected;
	} entries[] = {
		{"sine", tr.sinTable, 0, 0},
		{"sine", tr.sinTable, 256, float(sin(double(256 * (360.0f / 1023.0f)) * M_PI / 180.0))},
		{"sine", tr.sinTable, 512, float(sin(double(512 * (360.0f / 1023.0f)) * M_PI / 180.0))},
		{"square", tr.squareTable, 0, 1},
		{"square", tr.squareTable, 511, 1},
		{"square", tr.squareTable, 512, -1},
		{"square", tr.squareTable, 1023, -1},
		{"triangle", tr.triangleTable, 128, 0.5f},
		{"triangle", tr.triangleTable, 256, 1},
		{"triangle", tr.triangleTable, 384, 0.5f},
		{"triangle", tr.triangleTable, 640, -0.5f},
		{"triangle", tr.triangleTable, 768, -1},
		{"sawtooth", tr.sawToothTable, 0, 0},
		{"sawtooth", tr.sawToothTable, 512, 0.5f},
		{"sawtooth", tr.sawToothTable, 1023, 1023.0f / 1024},
		{"inverse sawtooth", tr.inverseSawToothTable, 0, 1},
		{"inverse sawtooth", tr.inverseSawToothTable, 768, 0.25f},
	};
	for (const Entry &e : entries)
		EXPECT_NEAR(e.values[e.index], e.expected, 1e-6) << e.table << "[" << e.index << "]";
	// the sine table's last entry is a whole turn, not the step before it
	EXPECT_NEAR(tr.sinTable[1023], 0, 1e-5);
	// Entry 256 stands at 256 x 360 / 1023 = 90.09 degrees, whose sine is about 0.9999988. The two
	// bounds tell this from a table stepped by 360 / 1024, where the entry would be exactly 1.
	EXPECT_GT(tr.sinTable[256], 0.99999f);
	EXPECT_LT(tr.sinTable[256], 1.0f);
}

TEST_F(ShadeCalc, TableForFuncNamesEachTableAndRefusesOtherFunctions)
{
	EXPECT_EQ(TableForFunc(WaveSin), tr.sinTable);
	EXPECT_EQ(TableForFunc(WaveSquare), tr.squareTable);
	EXPECT_EQ(TableForFunc(WaveTriangle), tr.triangleTable);
	EXPECT_EQ(TableForFunc(WaveSawtooth), tr.sawToothTable);
	EXPECT_EQ(TableForFunc(WaveInverseSawtooth), tr.inverseSawToothTable);
	// The first two are real wave functions that have no table; 99 and -1 lie outside the
	// enumeration. The number is printed as it came, which the expected text checks.
	for (int func : {int(WaveNone), int(WaveNoise), 99, -1}) {
		std::string error = CatchError([&] { TableForFunc(WaveFunc(func)); });
		EXPECT_EQ(error, "TableForFunc called with invalid function '" + std::to_string(func) +
							 "' in shader 'test/calc'");
		EXPECT_EQ(errorLevel, ErrorDrop);
	}
}

TEST_F(ShadeCalc, WaveValuesLookUpTheTableAtPhaseAndTime)
{
	tess.shaderTime = 7.3f;
	// With frequency 0 the time of 7.3 must drop out. The phase alone picks the entry, 0.25 x 1024
	// = 256, giving about 1 + 2 x 1 = 3.
	WaveForm still = Wave(WaveSin, 1, 2, 0.25f, 0);
	EXPECT_FLOAT_EQ(RB_EvalWaveForm(&still), 1 + 2 * tr.sinTable[256]);
	tess.shaderTime = 0.5f;
	WaveForm saw = Wave(WaveSawtooth, 0, 1, 0.125f, 0.5f);  // 0.125 + 0.25
	EXPECT_FLOAT_EQ(RB_EvalWaveForm(&saw), 0.375f);
	// The two waves overshoot on either side: 1 + 1 = 2 must clamp to 1, and phase 0.75 reads
	// entry 768 of the square table, so -1 - 1 = -2 must clamp to 0.
	WaveForm high = Wave(WaveSquare, 1, 1, 0, 0);
	WaveForm low = Wave(WaveSquare, -1, 1, 0.75f, 0);
	EXPECT_EQ(RB_EvalWaveFormClamped(&high), 1);
	EXPECT_EQ(RB_EvalWaveFormClamped(&low), 0);
	// a huge phase from a script still lands in the table
	WaveForm huge = Wave(WaveSin, 0, 1, 3e30f, 1e30f);
	float v = RB_EvalWaveForm(&huge);
	// With base 0 and amplitude 1 the result is the table entry itself. Both comparisons are false
	// for NaN, so that fails here too.
	EXPECT_TRUE(v >= -1 && v <= 1);
}

// ---- colours -------------------------------------------------------------------

TEST_F(ShadeCalc, WaveColourAndAlpha)
{
	vec3_t p = {0, 0, 0};
	Vertex(p);
	Vertex(p);
	// The sawtooth at phase 0.5 is exactly 0.5, so the product is 127.5, a value on which rounding
	// and truncating give different bytes. Two vertices are in the batch so that reading the
	// second shows the loop goes past the first.
	WaveForm half = Wave(WaveSawtooth, 0, 1, 0.5f, 0);
	RB_CalcWaveColor(&half, tess.svarsColors[0]);
	EXPECT_EQ(tess.svarsColors[1][0], 128) << "255 x 0.5 rounds to nearest";
	EXPECT_EQ(tess.svarsColors[1][3], 255);

	float savedLight = tr.identityLight;
	tr.identityLight = 0.5f;
	// 255 x 0.5 x 0.5 = 63.75, which rounds to 64.
	RB_CalcWaveColor(&half, tess.svarsColors[0]);
	EXPECT_EQ(tess.svarsColors[0][0], 64) << "the identity light halves the glow";
	RB_CalcWaveAlpha(&half, tess.svarsColors[0]);
	EXPECT_EQ(tess.svarsColors[0][3], 127) << "the alpha wave ignores the identity light and truncates";
	tr.identityLight = savedLight;

	// noise serves the colour wave, but is no table for the alpha wave
	WaveForm noise = Wave(WaveNoise, 0.5f, 0, 0, 1);
	// Amplitude 0 cancels whatever the noise returns and leaves the base of 0.5, hence 128 again.
	// The identity light has to be restored before this call, or the result would be halved.
	RB_CalcWaveColor(&noise, tess.svarsColors[0]);
	EXPECT_EQ(tess.svarsColors[0][0], 128);
	std::string error = CatchError([&] { RB_CalcWaveAlpha(&noise, tess.svarsColors[0]); });
	EXPECT_EQ(error, "TableForFunc called with invalid function '6' in shader 'test/calc'");
}

// One row of inputs for RB_ComputeColors and the red, green, blue and alpha bytes it must leave in
// the first vertex.
struct ColourCase {
	const char *label;
	ColorGen rgbGen;
	AlphaGen alphaGen;
	float identityLight;
	byte expected[4];
};

// Rows rely on the fixed sources set in the test: vertex colour 10 20 30 40, constant 5 6 7 8,
// entity 1 2 3 4. An expected 0x77 is the fill value and means the byte was not written. Scaled
// values truncate: one minus vertex at half light gives (255 - 10) x 0.5 = 122.5, stored as 122.
// Identity alpha with vertex colour is 40 at full light but 255 at half light.
const ColourCase kColourCases[] = {
	{"identity", ColorGenIdentity, AlphaGenIdentity, 1, {255, 255, 255, 255}},
	{"identity lighting", ColorGenIdentityLighting, AlphaGenSkip, 1, {255, 255, 255, 255}},
	{"identity lighting at half light", ColorGenIdentityLighting, AlphaGenSkip, 0.5f, {127, 127, 127, 127}},
	{"bad generator", ColorGenBad, AlphaGenSkip, 1, {255, 255, 255, 255}},
	{"exact vertex", ColorGenExactVertex, AlphaGenSkip, 0.5f, {10, 20, 30, 40}},
	{"constant", ColorGenConst, AlphaGenConst, 1, {5, 6, 7, 8}},
	{"constant, identity alpha", ColorGenConst, AlphaGenIdentity, 1, {5, 6, 7, 255}},
	{"vertex at full light keeps alpha", ColorGenVertex, AlphaGenIdentity, 1, {10, 20, 30, 40}},
	{"vertex at half light", ColorGenVertex, AlphaGenIdentity, 0.5f, {5, 10, 15, 255}},
	{"vertex, vertex alpha", ColorGenVertex, AlphaGenVertex, 0.5f, {5, 10, 15, 40}},
	{"one minus vertex leaves alpha", ColorGenOneMinusVertex, AlphaGenSkip, 1, {245, 235, 225, 0x77}},
	{"one minus vertex at half light", ColorGenOneMinusVertex, AlphaGenOneMinusVertex, 0.5f, {122, 117, 112, 215}},
	{"entity", ColorGenEntity, AlphaGenEntity, 1, {1, 2, 3, 4}},
	{"one minus entity", ColorGenOneMinusEntity, AlphaGenOneMinusEntity, 1, {254, 253, 252, 251}},
	{"exact vertex, constant alpha", ColorGenExactVertex, AlphaGenConst, 1, {10, 20, 30, 8}},
	{"exact vertex, entity alpha", ColorGenExactVertex, AlphaGenEntity, 1, {10, 20, 30, 4}},
	{"exact vertex, one minus entity alpha", ColorGenExactVertex, AlphaGenOneMinusEntity, 1, {10, 20, 30, 251}},
};

TEST_F(ShadeCalc, ColourAndAlphaGenerators)
{
	vec3_t p = {0, 0, 0};
	Vertex(p);
	const byte vertexColour[4] = {10, 20, 30, 40};
	memcpy(tess.vertexColors[0], vertexColour, 4);
	static SceneEntity entity;
	entity.e.shaderRGBA[0] = 1;
	entity.e.shaderRGBA[1] = 2;
	entity.e.shaderRGBA[2] = 3;
	entity.e.shaderRGBA[3] = 4;
	backEnd.currentEntity = &entity;
	float savedLight = tr.identityLight;
	int savedByte = tr.identityLightByte;
	for (const ColourCase &c : kColourCases) {
		ShaderStage stage = {};
		stage.rgbGen = c.rgbGen;
		stage.alphaGen = c.alphaGen;
		const byte constant[4] = {5, 6, 7, 8};
		memcpy(stage.constantColor, constant, 4);
		tr.identityLight = c.identityLight;
		// The light level is kept both as a float and as a byte, and the two must change together.
		// Half light gives int(127.5) = 127, the value the identity lighting row expects in all
		// four bytes.
		tr.identityLightByte = int(255 * c.identityLight);
		// Refilled for every row, so that a byte left alone by a generator shows the fill and not
		// the previous row's result.
		memset(tess.svarsColors, 0x77, sizeof(tess.svarsColors));
		RB_ComputeColors(&stage);
		for (int k = 0; k < 4; k++)
			EXPECT_EQ(int(tess.svarsColors[0][k]), int(c.expected[k])) << c.label << ", byte " << k;
	}
	tr.identityLight = savedLight;
	tr.identityLightByte = savedByte;

	// without a current entity the entity generators leave the colours
	backEnd.currentEntity = nullptr;
	memset(tess.svarsColors, 0x77, sizeof(tess.svarsColors));
	// Called directly rather than through RB_ComputeColors, so the fill can survive only if these
	// functions themselves return on a null entity.
	RB_CalcColorFromEntity(tess.svarsColors[0]);
	RB_CalcAlphaFromOneMinusEntity(tess.svarsColors[0]);
	EXPECT_EQ(tess.svarsColors[0][0], 0x77);
	EXPECT_EQ(tess.svarsColors[0][3], 0x77);
}

TEST_F(ShadeCalc, GreyscaleTurnsColoursToTheirLuminance)
{
	vec3_t p = {0, 0, 0};
	Vertex(p);
	ShaderStage stage = {};
	stage.rgbGen = ColorGenConst;
	stage.alphaGen = AlphaGenConst;
	const byte red[4] = {255, 0, 0, 200};
	memcpy(stage.constantColor, red, 4);
	float savedValue = r_greyscale->value;
	int savedInteger = r_greyscale->integer;
	// The cvar's fields are written directly, so both must be set as a real change would set them:
	// 1 gives integer 1, and 0.5 below gives integer 0, the case of a partial blend.
	r_greyscale->value = 1;
	r_greyscale->integer = 1;
	RB_ComputeColors(&stage);
	// Red's luminance weight is about 0.2126, so 255 becomes 54.2 and is stored as 54 in each
	// colour byte. Alpha is no part of the conversion and stays 200.
	EXPECT_EQ(tess.svarsColors[0][0], 54);
	EXPECT_EQ(tess.svarsColors[0][1], 54);
	EXPECT_EQ(tess.svarsColors[0][3], 200);
	r_greyscale->value = 0.5f;
	r_greyscale->integer = 0;
	RB_ComputeColors(&stage);
	EXPECT_EQ(tess.svarsColors[0][0], 154) << "54.2 x 0.5 + 255 x 0.5";
	// Green starts at 0, so only the grey half counts: 54.2 x 0.5 = 27.1, stored as 27.
	EXPECT_EQ(tess.svarsColors[0][1], 27);
	r_greyscale->value = savedValue;
	r_greyscale->integer = savedInteger;
}

TEST_F(ShadeCalc, SpecularAlphaPeaksAlongTheReflection)
{
	// The vertex sits at the origin, so the direction to a light at this position is the position
	// itself, normalised. Using it as the normal too makes the reflected ray run back along the
	// normal, and a viewer on that line is at the peak.
	vec3_t toLight = {-960, 1980, 96};
	VectorNormalize(toLight);
	vec3_t origin = {0, 0, 0};
	Vertex(origin, toLight);
	// viewer on the reflected ray, then behind the surface
	VectorScale(toLight, 100, backEnd.orientation.viewOrigin);
	RB_CalcSpecularAlpha(tess.svarsColors[0]);
	EXPECT_GE(tess.svarsColors[0][3], 250) << "the fast normalisation is close, not exact";
	VectorScale(toLight, -100, backEnd.orientation.viewOrigin);
	RB_CalcSpecularAlpha(tess.svarsColors[0]);
	EXPECT_EQ(tess.svarsColors[0][3], 0);
}

TEST_F(ShadeCalc, DiffuseColourFromTheEntityLight)
{
	// Static because backEnd.currentEntity still points here when the test body ends and TearDown
	// runs.
	static SceneEntity entity;
	VectorSet(entity.lightDir, 0, 0, 1);
	VectorSet(entity.ambientLight, 10, 20, 30);
	VectorSet(entity.directedLight, 100, 100, 100);
	// The ambient light is held as floats and as packed bytes. Both are filled by hand here and
	// must agree, since a vertex facing away is expected to show exactly the packed bytes.
	const byte ambient[4] = {10, 20, 30, 255};
	memcpy(entity.ambientLightRGBA, ambient, 4);
	backEnd.currentEntity = &entity;
	vec3_t p = {0, 0, 0}, up = {0, 0, 1}, down = {0, 0, -1}, slant = {0, 0.8f, 0.6f};
	Vertex(p, up);
	Vertex(p, down);
	Vertex(p, slant);
	RB_CalcDiffuseColor(tess.svarsColors[0]);
	// Colour is ambient plus directed light times the cosine, never below ambient: facing gives 10
	// + 100 = 110, facing away 10, and the slanted normal with cosine 0.6 gives 10 + 60 = 70.
	EXPECT_EQ(std::vector<int>(tess.svarsColors[0], tess.svarsColors[0] + 4), (std::vector<int>{110, 120, 130, 255}));
	EXPECT_EQ(std::vector<int>(tess.svarsColors[1], tess.svarsColors[1] + 4), (std::vector<int>{10, 20, 30, 255}));
	EXPECT_EQ(std::vector<int>(tess.svarsColors[2], tess.svarsColors[2] + 4), (std::vector<int>{70, 80, 90, 255}));
	// 10 + 300 = 310 would wrap if stored in a byte unclamped.
	VectorSet(entity.directedLight, 300, 300, 300);
	RB_CalcDiffuseColor(tess.svarsColors[0]);
	EXPECT_EQ(tess.svarsColors[0][0], 255) << "clamped";
}

TEST_F(ShadeCalc, PortalAlphaByDistance)
{
	shader.portalRange = 100;
	vec3_t near = {25, 0, 0}, far = {300, 0, 0};
	Vertex(near);
	Vertex(far);
	ShaderStage stage = {};
	stage.rgbGen = ColorGenIdentity;
	stage.alphaGen = AlphaGenPortal;
	RB_ComputeColors(&stage);
	// The eye is at the origin, so the first vertex is 25 / 100 of the range away: 255 x 0.25 =
	// 63.75, truncated to 63. The second lies past the range and is held at 255.
	EXPECT_EQ(tess.svarsColors[0][3], 63);
	EXPECT_EQ(tess.svarsColors[1][3], 255);
}

// ---- dynamic lights ----------------------------------------------------------------

TEST_F(ShadeCalc, DynamicLightStrengthByHeightAndFacing)
{
	DynamicLight light = {};
	VectorSet(light.transformed, 0, 0, 0);
	VectorSet(light.color, 1, 0.5f, 0);
	light.radius = 100;
	vec3_t up = {0, 0, 1};
	vec3_t below = {0, 0, -10}, lower = {0, 0, -75}, far = {0, 0, -150}, above = {10, 0, 10};
	Vertex(below, up);   // near the light's plane: full strength
	Vertex(above, up);   // above the light, facing away
	Vertex(lower, up);   // three quarters down: half strength
	Vertex(far, up);     // beyond the radius
	// RB_DlightVertexes writes one entry per batch vertex into these three arrays, so they must
	// grow if a vertex is added above.
	float st[4][2];
	byte colours[4][4];
	byte clip[4];
	Set("r_dlightBacks", "0");
	RB_DlightVertexes(&light, st, colours, clip);
	EXPECT_EQ(clip[0], 0);
	EXPECT_EQ(colours[0][0], 255);
	// 255 x 0.5 = 127.5 rounds up here, unlike the truncating generators above.
	EXPECT_EQ(colours[0][1], 128);
	EXPECT_EQ(colours[0][3], 255);
	// the vertex facing away gets no light, not the strength of the vertex
	// before it
	EXPECT_EQ(clip[1], 63);
	EXPECT_EQ(colours[1][0], 0);
	EXPECT_EQ(colours[1][1], 0);
	EXPECT_EQ(colours[1][3], 255);
	EXPECT_EQ(colours[2][0], 128) << "2 x (100 - 75) / 100 = 0.5";
	EXPECT_EQ(clip[3], 16);
	EXPECT_EQ(colours[3][0], 0);
	// The texture is centred on the light and scaled by the radius: 0.5 + (0 - 10) / 100 = 0.4
	// across, and no offset in y leaves 0.5.
	EXPECT_FLOAT_EQ(st[1][0], 0.4f);
	EXPECT_FLOAT_EQ(st[1][1], 0.5f);

	Set("r_dlightBacks", "1");
	RB_DlightVertexes(&light, st, colours, clip);
	EXPECT_EQ(clip[1], 0) << "with backs lit the height decides";
	// The vertex is 10 from the light's plane, within half the radius, so it gets full strength
	// once its facing is ignored.
	EXPECT_EQ(colours[1][0], 255);
}

// ---- texture coordinates -----------------------------------------------------------

TEST_F(ShadeCalc, TextureCoordinateGeneratorsAndModifiers)
{
	vec3_t p = {256, 64, 0}, n = {0, 0, 1};
	Vertex(p, n, 0.25f, 0.75f);
	TexMod mods[TR_MAX_TEXMODS] = {};
	ShaderStage stage = {};
	// The stage holds a pointer to this array, so each case's modifier written into mods[0] is
	// seen without setting the pointer again.
	stage.bundle[0].texMods = mods;
	stage.bundle[1].texMods = nullptr;

	struct Case {
		const char *label;
		TexCoordGen gen;
		std::function<void(TexMod &)> mod;  // null: no modifier
		float s, t;
	};
	// Scroll offsets are speed times time with the whole part dropped: 0.25 x 10.5 = 2.625 adds
	// 0.625, and -1 x 10.5 = -10.5 adds 0.5, because the floor is -11.
	tess.shaderTime = 10.5f;
	// Stretch scales by one over the wave about the centre: a wave of 0.5 doubles, so s becomes 2
	// x 0.25 - 0.5 = 0. Turbulence picks its sine entry by position, here x = 256 for s and y = 64
	// for t, which is why the vertex has those coordinates.
	const Case cases[] = {
		{"identity", TexCoordGenIdentity, nullptr, 0, 0},
		{"texture", TexCoordGenTexture, nullptr, 0.25f, 0.75f},
		{"lightmap", TexCoordGenLightmap, nullptr, 0.5f, 1.5f},
		{"vector", TexCoordGenVector, nullptr, 256 * 0.5f, 64 * 2.0f},
		{"scale", TexCoordGenTexture, [](TexMod &m) { m.type = TexModScale; m.scale[0] = 2; m.scale[1] = 3; }, 0.5f, 2.25f},
		{"scroll keeps the fraction", TexCoordGenTexture,
			[](TexMod &m) { m.type = TexModScroll; m.scroll[0] = 0.25f; m.scroll[1] = -1; }, 0.25f + 0.625f, 0.75f + 0.5f},
		{"transform", TexCoordGenTexture,
			[](TexMod &m) {
				m.type = TexModTransform;
				// Four different factors show which way the matrix is read: s = 0.25 x 1 + 0.75 x
				// 3 + 5 = 7.5 and t = 0.25 x 2 + 0.75 x 4 + 6 = 9.5. Swapping rows and columns
				// would change both.
				m.matrix[0][0] = 1;
				m.matrix[0][1] = 2;
				m.matrix[1][0] = 3;
				m.matrix[1][1] = 4;
				m.translate[0] = 5;
				m.translate[1] = 6;
			},
			0.25f + 0.75f * 3 + 5, 0.25f * 2 + 0.75f * 4 + 6},
		{"stretch by 1/2", TexCoordGenTexture,
			[](TexMod &m) { m.type = TexModStretch; m.wave = Wave(WaveSawtooth, 0.5f, 0, 0, 0); }, 2 * 0.25f - 0.5f,
			2 * 0.75f - 0.5f},
		{"turbulence", TexCoordGenTexture,
			[](TexMod &m) { m.type = TexModTurbulent; m.wave = Wave(WaveSin, 0, 0.1f, 0, 0); }, 0.25f + 0.1f * tr.sinTable[256],
			0.75f + 0.1f * tr.sinTable[64]},
	};
	for (const Case &c : cases) {
		stage.bundle[0].tcGen = c.gen;
		VectorSet(stage.bundle[0].tcGenVectors[0], 0.5f, 0, 0);
		VectorSet(stage.bundle[0].tcGenVectors[1], 0, 2, 0);
		// Wiped between cases so that no field of the previous modifier reaches the next one.
		memset(mods, 0, sizeof(mods));
		stage.bundle[0].numTexMods = 0;
		if (c.mod) {
			c.mod(mods[0]);
			stage.bundle[0].numTexMods = 1;
		}
		RB_ComputeTexCoords(&stage);
		EXPECT_NEAR(St(0, 0)[0], c.s, 1e-5) << c.label;
		EXPECT_NEAR(St(0, 0)[1], c.t, 1e-5) << c.label;
	}
}

TEST_F(ShadeCalc, RotationTurnsAboutTheCentre)
{
	vec3_t p = {0, 0, 0};
	Vertex(p, nullptr, 1, 0.5f);
	Vertex(p, nullptr, 0.5f, 0.5f);
	// The rotation works in place on the computed coordinates. No generator runs in this test, so
	// the input is copied there by hand.
	for (int i = 0; i < 2; i++)
		memcpy(St(0, i), tess.texCoords[i][0], sizeof(vec2_t));
	tess.shaderTime = 1;
	RB_CalcRotateTexCoords(90, St(0, 0));
	// a quarter turn a second: (1, 0.5) goes to (0.5, 0); the centre stays
	EXPECT_NEAR(St(0, 0)[0], 0.5f, 0.01f);
	EXPECT_NEAR(St(0, 0)[1], 0.0f, 0.01f);
	// The centre is held to a much tighter tolerance than the turned corner, since an error in the
	// angle cannot move it.
	EXPECT_NEAR(St(0, 1)[0], 0.5f, 1e-5);
	EXPECT_NEAR(St(0, 1)[1], 0.5f, 1e-5);
}

TEST_F(ShadeCalc, EnvironmentCoordinatesReflectTheViewer)
{
	vec3_t origin = {0, 0, 0}, x = {1, 0, 0}, z = {0, 0, 1};
	Vertex(origin, x);
	VectorSet(backEnd.orientation.viewOrigin, 10, 0, 0);
	RB_CalcEnvironmentTexCoords(St(0, 0));
	// Viewer and normal both lie along x, so the reflection is x as well and has no y or z part to
	// push either coordinate off 0.5.
	EXPECT_NEAR(St(0, 0)[0], 0.5f, 1e-3);
	EXPECT_NEAR(St(0, 0)[1], 0.5f, 1e-3);
	VectorCopy(z, tess.normal[0]);
	VectorSet(backEnd.orientation.viewOrigin, 0, 0, 10);
	RB_CalcEnvironmentTexCoords(St(0, 0));
	// The reflection now points straight up z, and t falls as it rises: 0.5 - 0.5 x 1 = 0.
	EXPECT_NEAR(St(0, 0)[1], 0.0f, 1e-3);
}

TEST_F(ShadeCalc, FogCoordinatesByDistanceAndDepth)
{
	// Static storage keeps its contents between runs of the test, hence the memsets. tr.world
	// points here until TearDown clears it.
	static WorldData world;
	static FogVolume fogs[2];
	memset(&world, 0, sizeof(world));
	memset(fogs, 0, sizeof(fogs));
	world.fogs = fogs;
	world.numfogs = 2;
	fogs[1].tcScale = 1.0f / 800;
	tr.world = &world;
	tess.fogNum = 1;
	// Fog depth uses the negated z terms of the matrix, so -1 makes a vertex at z = 100 lie 100
	// deep.
	backEnd.orientation.modelMatrix[10] = -1;  // distance along the view's z
	vec3_t deep = {0, 0, 100}, shallow = {0, 0, 20};
	Vertex(deep);
	Vertex(shallow);

	RB_CalcFogTexCoords(St(0, 0));
	EXPECT_NEAR(St(0, 0)[0], 100.0f / 800 + 1.0f / 512, 1e-6);
	EXPECT_FLOAT_EQ(St(0, 0)[1], 31.0f / 32) << "no surface: inside the fog";

	// a fog surface at z = 50 with the eye below it: the eye is outside
	fogs[1].hasSurface = 1;
	// The plane is stored as a normal and a distance, so height over it is z - 50: the eye at 0 is
	// at -50, the deep vertex at +50 and the shallow one at -30.
	fogs[1].surface[2] = 1;
	fogs[1].surface[3] = 50;
	RB_CalcFogTexCoords(St(0, 0));
	// The view ray spends 50 of its 50 + 50 units in the fog, so t = 1/32 + 30/32 x 0.5 = 0.5. The
	// shallow vertex is on the eye's side of the surface and gets the minimum.
	EXPECT_FLOAT_EQ(St(0, 0)[1], 1.0f / 32 + 30.0f / 32 * 50 / 100);
	EXPECT_FLOAT_EQ(St(0, 1)[1], 1.0f / 32);

	// a fog number the world lacks gives no coordinates rather than a read
	// past its volumes
	tess.fogNum = 7;
	RB_CalcFogTexCoords(St(0, 0));
	EXPECT_EQ(St(0, 0)[0], 0);
}

TEST_F(ShadeCalc, UnknownModifierIsADropError)
{
	vec3_t p = {0, 0, 0};
	Vertex(p);
	TexMod mod = {};
	mod.type = TexModType(9);
	ShaderStage stage = {};
	stage.bundle[0].tcGen = TexCoordGenTexture;
	stage.bundle[0].numTexMods = 1;
	stage.bundle[0].texMods = &mod;
	std::string error = CatchError([&] { RB_ComputeTexCoords(&stage); });
	EXPECT_EQ(error, "ERROR: unknown texmod '9' in shader 'test/calc'");
	// a bad generator on bundle 0 stops before bundle 1 is touched
	stage.bundle[0].tcGen = TexCoordGenBad;
	stage.bundle[1].tcGen = TexCoordGenTexture;
	// The vertex has s = 0, so bundle 1's texture generator would overwrite this marker with 0 if
	// it ran.
	St(1, 0)[0] = 42;
	RB_ComputeTexCoords(&stage);
	EXPECT_EQ(St(1, 0)[0], 42);
}

// ---- deforms ---------------------------------------------------------------------

TEST_F(ShadeCalc, WaveMoveAndBulgeDeforms)
{
	vec3_t p = {1, 2, 3}, n = {0, 0, 1};
	Vertex(p, n, 1, 0);
	DeformStage ds = {};
	ds.deformationWave = Wave(WaveSin, 1, 2, 0.25f, 0);
	RB_CalcDeformVertexes(&ds);
	// The vertex moves along its normal by the wave's value, about 3, so z goes from 3 to about 6.
	EXPECT_FLOAT_EQ(tess.xyz[0][2], 3 + 1 + 2 * tr.sinTable[256]);

	// Deforms change tess.xyz in place, so the position is put back before each one; otherwise the
	// offsets would add up.
	VectorCopy(p, tess.xyz[0]);
	ds.deformationWave = Wave(WaveSawtooth, 0, 1, 0, 1);
	ds.deformationSpread = 1.0f / 24;  // (1 + 2 + 3) / 24 = 0.25 of a cycle
	RB_CalcDeformVertexes(&ds);
	EXPECT_FLOAT_EQ(tess.xyz[0][2], 3.25f);

	VectorCopy(p, tess.xyz[0]);
	ds.deformationWave = Wave(WaveSawtooth, 0, 1, 0.5f, 0);
	VectorSet(ds.moveVector, 0, 8, 0);
	RB_CalcMoveVertexes(&ds);
	// The move adds the vector times the wave, 2 + 8 x 0.5 = 6, and does not follow the normal,
	// which points along z.
	EXPECT_FLOAT_EQ(tess.xyz[0][1], 6);

	VectorCopy(p, tess.xyz[0]);
	// With the time at 0 the bulge speed contributes nothing, and s alone selects the sine entry;
	// 260.8 is cut to 260.
	backEnd.refdef.time = 0;
	ds.bulgeWidth = 1.6f;  // s = 1: 1.6 x 1024 / 2 pi = 260.8
	ds.bulgeHeight = 4;
	ds.bulgeSpeed = 1;
	RB_CalcBulgeVertexes(&ds);
	EXPECT_FLOAT_EQ(tess.xyz[0][2], 3 + 4 * tr.sinTable[260]);
}

TEST_F(ShadeCalc, NormalDeformKeepsUnitNormals)
{
	vec3_t n = {0, 0, 1};
	for (int i = 0; i < 20; i++) {
		// The positions are spread out so that the vertices sample different noise and do not all
		// tilt alike.
		vec3_t p = {float(i) * 13.7f, float(i) * -3.1f, 5};
		Vertex(p, n);
	}
	DeformStage ds = {};
	// Only amplitude and frequency matter to this deform. WaveNone has no table, so a lookup
	// through TableForFunc would raise an error here.
	ds.deformationWave = Wave(WaveNone, 0, 0.3f, 0, 2);
	tess.shaderTime = 1.25f;
	RB_CalcDeformNormals(&ds);
	bool moved = false;
	for (int i = 0; i < tess.numVertexes; i++) {
		EXPECT_NEAR(VectorLength(tess.normal[i]), 1.0f, 2e-3) << i;
		// Unit length alone would also hold if the normals were left untouched, so at least one
		// must have tilted away from z.
		moved = moved || tess.normal[i][2] < 0.9999f;
	}
	EXPECT_TRUE(moved);
}

TEST_F(ShadeCalc, AutospriteFacesTheViewer)
{
	// a quad lying in the floor, centred on (10, 0, 0)
	vec3_t corners[4] = {{11, 1, 0}, {9, 1, 0}, {9, -1, 0}, {11, -1, 0}};
	for (vec3_t &c : corners)
		Vertex(c);
	Indexes({0, 1, 3, 3, 1, 2});
	// Only the first vertex is coloured. Finding 8 in the last vertex afterwards shows that the
	// rebuilt quad takes its colour from the first.
	const byte colour[4] = {9, 8, 7, 6};
	memcpy(tess.vertexColors[0], colour, 4);
	shader.numDeforms = 1;
	shader.deforms[0].deformation = DeformAutosprite;
	printed.clear();
	RB_DeformTessGeometry();
	EXPECT_EQ(printed, "");
	ASSERT_EQ(tess.numVertexes, 4);
	ASSERT_EQ(tess.numIndexes, 6);
	// The sprite's half size is the distance from centre to corner, sqrt(2), times 0.707, or about
	// 0.9998. The tolerance of 1e-5 is tight enough to need this product and not a plain 1.
	float r = sqrtf(2) * 0.707f;
	// left = view axis 1 (y), up = view axis 2 (z)
	EXPECT_NEAR(tess.xyz[0][0], 10, 1e-5);
	EXPECT_NEAR(tess.xyz[0][1], r, 1e-5);
	EXPECT_NEAR(tess.xyz[0][2], r, 1e-5);
	EXPECT_NEAR(tess.xyz[2][1], -r, 1e-5);
	EXPECT_NEAR(tess.xyz[2][2], -r, 1e-5);
	EXPECT_FLOAT_EQ(tess.normal[0][0], -1);
	EXPECT_EQ(tess.vertexColors[3][1], 8);

	// an odd batch warns and keeps only its whole quads
	Vertex(corners[0]);
	Vertex(corners[1]);
	// The first pass left four vertices and two more were added. Six is no multiple of four, so
	// the last two are dropped and one quad with six indexes remains.
	printed.clear();
	RB_DeformTessGeometry();
	EXPECT_EQ(printed, "Autosprite shader test/calc had odd vertex count\n");
	EXPECT_EQ(tess.numVertexes, 4);
	EXPECT_EQ(tess.numIndexes, 6);
}

TEST_F(ShadeCalc, Autosprite2KeepsTheLongAxisAndTurnsTheShortEdges)
{
	// a 1 x 10 beam along z, edge-on to the viewer (looking along x)
	vec3_t corners[4] = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 0, 10}, {-0.5f, 0, 10}};
	for (vec3_t &c : corners)
		Vertex(c);
	// The index order matters as well as the shape, since it decides which end of a short edge
	// goes to which side.
	Indexes({0, 1, 2, 0, 2, 3});
	shader.numDeforms = 1;
	shader.deforms[0].deformation = DeformAutosprite2;
	RB_DeformTessGeometry();
	ASSERT_EQ(tess.numVertexes, 4);
	for (int i = 0; i < 4; i++) {
		// The short edges' midpoints, (0, 0, 0) and (0, 0, 10), stay put. Each edge keeps its
		// length of 1 but turns from x to y, so x becomes 0 and y becomes plus or minus 0.5.
		EXPECT_NEAR(tess.xyz[i][0], 0, 1e-5) << i;
		EXPECT_NEAR(fabsf(tess.xyz[i][1]), 0.5f, 1e-5) << i;
		EXPECT_FLOAT_EQ(tess.xyz[i][2], i < 2 ? 0 : 10) << i;
	}
	EXPECT_LT(tess.xyz[0][1], 0) << "the edge that follows the index order runs along +minor";
	EXPECT_GT(tess.xyz[1][1], 0);
}

TEST_F(ShadeCalc, TextDeformMakesOneQuadPerCharacter)
{
	vec3_t corners[4] = {{0, 8, 0}, {0, -8, 0}, {0, -8, 16}, {0, 8, 16}};
	vec3_t n = {-1, 0, 0};
	for (vec3_t &c : corners)
		Vertex(c, n);
	Indexes({0, 1, 2, 0, 2, 3});
	DeformText("AB");
	ASSERT_EQ(tess.numVertexes, 8);
	ASSERT_EQ(tess.numIndexes, 12);
	// The font is a grid of 16 by 16 cells indexed by character code. 'A' is 65 = 4 x 16 + 1, so
	// its cell starts at 1/16, 4/16 and ends one sixteenth further on.
	EXPECT_FLOAT_EQ(tess.texCoords[0][0][0], 0.0625f) << "A: column 1";
	EXPECT_FLOAT_EQ(tess.texCoords[0][0][1], 0.25f) << "row 4";
	EXPECT_FLOAT_EQ(tess.texCoords[2][0][0], 0.125f);
	EXPECT_FLOAT_EQ(tess.texCoords[2][0][1], 0.3125f);
	EXPECT_FLOAT_EQ(tess.texCoords[4][0][0], 0.125f) << "B: column 2";
	EXPECT_FLOAT_EQ(tess.texCoords[4][0][1], 0.25f);
	// a blank leaves a gap; an unterminated scene text stops at its size
	tess.numVertexes = tess.numIndexes = 0;
	// DeformText replaced the source quad with the characters' quads, so it has to be built again.
	for (vec3_t &c : corners)
		Vertex(c, n);
	char text[32];
	memset(text, 'x', sizeof(text));
	text[1] = ' ';
	DeformText(text);
	// 32 characters less the one blank make 31 quads.
	EXPECT_EQ(tess.numVertexes, 31 * 4);
}

// ---- noise -------------------------------------------------------------------------

TEST_F(ShadeCalc, NoiseIsSmoothBoundedAndRepeatable)
{
	// R_NoiseInit draws its table from rand, so the same seed must come directly before each call
	// for the two tables to match exactly.
	srand(1234);
	R_NoiseInit();
	float first = R_NoiseGet4f(1.5f, 2.25f, -3.75f, 0.5f);
	srand(1234);
	R_NoiseInit();
	EXPECT_EQ(R_NoiseGet4f(1.5f, 2.25f, -3.75f, 0.5f), first) << "the same sequence gives the same noise";
	bool varied = false;
	for (int i = 0; i < 2000; i++) {
		// x and y cross or go below zero, z stays on whole lattice steps and the others fall
		// between them, so the bounds are checked on negative, whole and fractional input.
		float x = float(i) * 0.173f - 100, y = float(i) * -0.031f, z = float(i % 37), t = float(i) * 0.011f;
		float v = R_NoiseGet4f(x, y, z, t);
		ASSERT_GE(v, -1.0f);
		ASSERT_LE(v, 1.0f);
		EXPECT_NEAR(R_NoiseGet4f(x + 1e-4f, y, z, t), v, 1e-2) << "continuous";
		varied = varied || fabsf(v - first) > 0.01f;
	}
	EXPECT_TRUE(varied);
	// lattice points repeat every 256 steps; huge inputs stay defined
	EXPECT_EQ(R_NoiseGet4f(3, 4, 5, 6), R_NoiseGet4f(3 + 256, 4, 5 - 256, 6));
	float huge = R_NoiseGet4f(3e30f, NAN, -1e20f, 0);
	// A NaN result fails both comparisons, so the NaN input must not come through.
	EXPECT_TRUE(huge >= -1 && huge <= 1);
}

} // namespace
