// Shaders: script bodies into stage records with their warnings, finishing
// (sort order, collapsing, lightmap rules), the script files' checks, the
// registry's lookups and remapping, random and mutated scripts, and a
// scripted 2D shader drawn and read back.
#include "renderer_harness.h"

#include "support/test_support.h"
#include "tools/tools.h"

#include <functional>
#include <random>
#include <vector>

using namespace renderer_test;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Runs the shader code over in-memory script files with the null back end. A test sets its cvars,
// loads script text, then looks shaders up by name; a script body is turned into a record at its
// first lookup, so the messages collected in printed belong to that lookup once printed has been
// cleared just before it. Tests then compare the record's fields, the printed text and the
// renderer's global tables in tr.
class Shaders : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		// These are defaults for the tests. They are set before the renderer starts, and a test
		// that needs another value sets it again after SetUp and before it loads its scripts.
		Set("r_vertexLight", "0");
		Set("r_detailtextures", "1");
	}
	// Starts the renderer over these script files (null back end).
	void Load(const Files &files)
	{
		// The files must be in place before Start, because the start reads and checks the script
		// files; shaders are parsed later, when looked up.
		UseGameFiles(files);
		Start();
		// as a real GL driver start sets it: no forced vertex lighting
		tamselspeedupengine = 1;
		// Drops the start-up messages, so a test that wants those calls Start itself instead of
		// Load.
		printed.clear();
	}
	void LoadScript(const std::string &text) { Load({{"scripts/test.shader", text}}); }
	// Looks up the 2D variant. The lightmap index is part of a record's identity: the same name
	// asked for with another index gives a second record.
	Shader *Find(const char *name) { return R_FindShader(name, Lightmap2D, true); }
};

// Counts matches that may overlap, since the search goes on one character after the last hit: "aa"
// is found twice in "aaa". It relies on a non-empty search text.
int Count(const std::string &text, const std::string &what)
{
	int n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
}

// ---- script bodies ---------------------------------------------------------------

struct BodyCase {
	// Shown through SCOPED_TRACE, so a failure inside a shared check can be tied to its case.
	const char *label;
	const char *body;       // after the name "s"
	const char *warning;    // printed exactly, or "" for none
	// Expects both the record's defaultShader flag and a zero handle from RE_RegisterShader, which
	// must agree.
	bool defaulted;
	// Further checks on the record, or nullptr for none. They run for defaulted shaders too, so a
	// check must not reach into stages that such a record lacks.
	std::function<void(const Shader *)> check;
};

// A case's shader is named after its place in this table, s0, s1 and so on, so cases can be added
// or moved freely. Warnings are written as if the name were plain s and are adapted when the test
// runs. The line breaks inside some bodies matter: they end a keyword's parameters early, which is
// how the missing-parameter cases work.
const BodyCase kBodies[] = {
	{"plain stage", "{ { map *white } }", "", false,
		[](const Shader *s) {
			// An ASSERT, because the lines below dereference the first stage.
			ASSERT_EQ(s->numUnfoggedPasses, 1);
			EXPECT_EQ(s->stages[0]->bundle[0].image[0], tr.whiteImage);
			// Depth writing is on for a stage that names no blend, and the GL_ONE GL_ZERO case
			// below must come out the same.
			EXPECT_EQ(s->stages[0]->stateBits, GLS_DEPTHMASK_TRUE);
			EXPECT_EQ(s->stages[0]->rgbGen, ColorGenIdentityLighting);
			EXPECT_EQ(s->stages[0]->bundle[0].tcGen, TexCoordGenTexture);
			EXPECT_EQ(s->sort, SortOpaque);
			EXPECT_TRUE(s->explicitlyDefined);
		}},
	{"GL_ONE GL_ZERO is opaque", "{ { map *white blendfunc GL_ONE GL_ZERO } }", "", false,
		[](const Shader *s) { EXPECT_EQ(s->stages[0]->stateBits, GLS_DEPTHMASK_TRUE); }},
	{"add then depthwrite", "{ { map *white blendfunc add depthwrite } }", "", false,
		[](const Shader *s) { EXPECT_EQ(s->stages[0]->stateBits, 0x122u); }},
	{"depthwrite then add", "{ { map *white depthwrite blendfunc add } }", "", false,
		[](const Shader *s) {
			// Both keyword orders must give the same bits, so a later blendfunc may not clear a
			// depthwrite that the script asked for.
			EXPECT_EQ(s->stages[0]->stateBits, 0x122u);
			// A blended stage that also writes depth sorts as see-through; without depthwrite, as
			// in the next case, it sorts as blend.
			EXPECT_EQ(s->sort, SortSeeThrough);
		}},
	{"blend without depthwrite sorts as blend", "{ { map *white blendfunc blend } }", "", false,
		[](const Shader *s) {
			EXPECT_EQ(s->stages[0]->stateBits, 0x65u);
			EXPECT_EQ(s->sort, SortBlend);
			// With this blend the stage's fog adjustment works on alpha.
			EXPECT_EQ(s->stages[0]->adjustColorsForFog, FogAdjustAlpha);
		}},
	{"unknown blend mode", "{ { map *white blendfunc GL_BAD GL_ZERO } }",
		"WARNING: unknown blend mode 'GL_BAD' in shader 's', substituting GL_ONE\n", false,
		[](const Shader *s) { EXPECT_EQ(s->stages[0]->stateBits, GLS_DEPTHMASK_TRUE); }},
	{"rgbGen vertex keeps constant alpha", "{ { map *white alphaGen const 0.5 rgbGen vertex } }", "", false,
		[](const Shader *s) {
			// An alphaGen given earlier in the stage wins over the alpha that rgbGen vertex would
			// bring along; the next case shows that vertex alpha being set when none was given.
			EXPECT_EQ(s->stages[0]->alphaGen, AlphaGenConst);
			// 0.5 * 255 is 127.5, and the fraction is cut off rather than rounded up.
			EXPECT_EQ(s->stages[0]->constantColor[3], 127);
			EXPECT_EQ(s->stages[0]->rgbGen, ColorGenVertex);
		}},
	{"rgbGen vertex sets vertex alpha", "{ { map *white rgbGen vertex } }", "", false,
		[](const Shader *s) { EXPECT_EQ(s->stages[0]->alphaGen, AlphaGenVertex); }},
	{"rgbGen const saturates", "{ { map *white rgbGen const ( 2.0 0.5 -1 ) } }", "", false,
		[](const Shader *s) {
			EXPECT_EQ(s->stages[0]->rgbGen, ColorGenConst);
			// Constants are clamped to 0..1 before they become bytes: 2.0 gives 255, 0.5 gives 127
			// and -1 gives 0 instead of wrapping.
			EXPECT_EQ(s->stages[0]->constantColor[0], 255);
			EXPECT_EQ(s->stages[0]->constantColor[1], 127);
			EXPECT_EQ(s->stages[0]->constantColor[2], 0);
		}},
	{"rgbGen const missing parenthesis", "{ { map *white rgbGen const 1 1 1\n } }",
		"WARNING: missing parenthesis in shader 's'\nWARNING: unknown parameter '1' in shader 's'\n", true, nullptr},
	{"rgbGen wave", "{ { map *white rgbGen wave square 0.1 0.2 0.3 0.4 } }", "", false,
		[](const Shader *s) {
			// The fourth number after the function name is the frequency, so 0.1 0.2 0.3 0.4 must
			// leave 0.4 there.
			const WaveForm &w = s->stages[0]->rgbWave;
			EXPECT_EQ(s->stages[0]->rgbGen, ColorGenWave);
			EXPECT_EQ(w.func, WaveSquare);
			EXPECT_FLOAT_EQ(w.frequency, 0.4f);
		}},
	{"short wave", "{ { map *white rgbGen wave sin 1\n } }", "WARNING: missing waveform parm in shader 's'\n",
		false, [](const Shader *s) { EXPECT_FLOAT_EQ(s->stages[0]->rgbWave.base, 1); }},
	{"bad genfunc", "{ { map *white rgbGen wave wobble 1 2 3 4 } }",
		"WARNING: invalid genfunc name 'wobble' in shader 's'\n", false,
		[](const Shader *s) { EXPECT_EQ(s->stages[0]->rgbWave.func, WaveSin); }},
	{"alphaGen wave noise is refused", "{ { map *white alphaGen wave noise 0 1 0 1 } }",
		"WARNING: alphaGen wave noise is not supported in shader 's'\n", false,
		[](const Shader *s) { EXPECT_EQ(s->stages[0]->alphaGen, AlphaGenIdentity); }},
	{"alphaGen portal default range", "{ { map *white alphaGen portal\n } }",
		"WARNING: missing range parameter for alphaGen portal in shader 's', defaulting to 256\n", false,
		[](const Shader *s) {
			// The generator is kept although its range is missing; the range falls back to 256 and
			// the shader stays usable.
			EXPECT_EQ(s->stages[0]->alphaGen, AlphaGenPortal);
			EXPECT_FLOAT_EQ(s->portalRange, 256);
		}},
	{"unknown rgbGen", "{ { map *white rgbGen sparkle } }",
		"WARNING: unknown rgbGen parameter 'sparkle' in shader 's'\n", false, nullptr},
	{"alphaFunc and depthfunc", "{ { map *white alphaFunc GE128 depthfunc equal } }", "", false,
		[](const Shader *s) { EXPECT_EQ(s->stages[0]->stateBits, 0x40020100u); }},
	{"bad alphaFunc", "{ { map *white alphaFunc GT1 } }", "WARNING: invalid alphaFunc name 'GT1' in shader 's'\n",
		false, [](const Shader *s) { EXPECT_EQ(s->stages[0]->stateBits, GLS_DEPTHMASK_TRUE); }},
	{"missing alphaFunc fails", "{ { map *white alphaFunc\n } }",
		"WARNING: missing parameter for 'alphaFunc' keyword in shader 's'\n", true, nullptr},
	{"tcGen vector", "{ { map *white tcGen vector ( 1 0 0 ) ( 0 1 0 ) } }", "", false,
		[](const Shader *s) {
			EXPECT_EQ(s->stages[0]->bundle[0].tcGen, TexCoordGenVector);
			// Indexed by vector, then by component: this is the middle 1 of the second vector, ( 0
			// 1 0 ).
			EXPECT_FLOAT_EQ(s->stages[0]->bundle[0].tcGenVectors[1][1], 1);
		}},
	{"tcMod scale with one number", "{ { map *white tcMod scale 1\n } }",
		"WARNING: missing scale parms in shader 's'\n", false,
		[](const Shader *s) {
			// A tcMod with missing numbers still takes up a slot, left typed TexModNone, so it
			// counts towards the limit of four.
			ASSERT_EQ(s->stages[0]->bundle[0].numTexMods, 1);
			EXPECT_EQ(s->stages[0]->bundle[0].texMods[0].type, TexModNone);
		}},
	{"tcMods in order", "{ { map *white tcMod scroll 1 2\n tcMod rotate 30\n tcMod turb 0 1 0 2\n } }", "", false,
		[](const Shader *s) {
			const TextureBundle &b = s->stages[0]->bundle[0];
			// The modifiers are kept in script order, which matters because scrolling before
			// rotating is a different transform from rotating before scrolling.
			ASSERT_EQ(b.numTexMods, 3);
			EXPECT_EQ(b.texMods[0].type, TexModScroll);
			EXPECT_FLOAT_EQ(b.texMods[0].scroll[1], 2);
			EXPECT_EQ(b.texMods[1].type, TexModRotate);
			EXPECT_EQ(b.texMods[2].type, TexModTurbulent);
			// turb takes its numbers in waveform order, so the last of 0 1 0 2 is the frequency.
			EXPECT_FLOAT_EQ(b.texMods[2].wave.frequency, 2);
		}},
	{"a fifth tcMod is ignored",
		"{ { map *white\n tcMod scale 1 1\n tcMod scale 1 1\n tcMod scale 1 1\n tcMod scale 1 1\n tcMod rotate 5\n } }",
		"WARNING: too many tcMod stages in shader 's'\n", false,
		[](const Shader *s) { EXPECT_EQ(s->stages[0]->bundle[0].numTexMods, 4); }},
	{"unknown tcMod", "{ { map *white tcMod wiggle 1\n } }", "WARNING: unknown tcMod 'wiggle' in shader 's'\n",
		false, nullptr},
	{"animMap frames past eight are read and ignored",
		"{ { animMap 5 *white *white *white *white *white *white *white *white *white *white\n } }", "", false,
		[](const Shader *s) {
			// The names beyond the eighth have to be consumed as well; left unread, the next one
			// would be taken for a stage keyword and fail the shader.
			EXPECT_EQ(s->stages[0]->bundle[0].numImageAnimations, 8);
			EXPECT_FLOAT_EQ(s->stages[0]->bundle[0].imageAnimationSpeed, 5);
		}},
	{"animMap frame missing", "{ { animMap 5 *white textures/none } }",
		"WARNING: R_FindImageFile could not find 'textures/none' in shader 's'\n", true, nullptr},
	{"missing map image", "{ { map textures/none.tga } }",
		"WARNING: R_FindImageFile could not find 'textures/none.tga' in shader 's'\n", true,
		[](const Shader *s) { EXPECT_EQ(s->numUnfoggedPasses, 0); }},
	{"map without name", "{ { map\n } }", "WARNING: missing parameter for 'map' keyword in shader 's'\n", true,
		nullptr},
	{"unknown stage keyword", "{ { map *white shimmer } }", "WARNING: unknown parameter 'shimmer' in shader 's'\n",
		true, nullptr},
	{"stage without image", "{ { rgbGen identity } }", "Shader s has a stage with no image\n", false,
		[](const Shader *s) { EXPECT_EQ(s->numUnfoggedPasses, 0); }},
	{"nine stages", "{ { map *white } { map *white } { map *white } { map *white } { map *white } { map *white } "
					"{ map *white } { map *white } { map *white } }",
		"WARNING: too many stages in shader s (max is 8)\n", true, nullptr},
	{"fog volume without stages", "{ surfaceParm fog fogParms ( 1 0.5 0 ) 300\n }", "", false,
		[](const Shader *s) {
			EXPECT_EQ(s->contentFlags, 0x40);
			// A fog volume has nothing to draw by itself, yet it counts as a valid shader, unlike
			// the nodraw case below, which is defaulted with no stages.
			EXPECT_EQ(s->numUnfoggedPasses, 0);
			EXPECT_EQ(s->sort, SortFog);
			// The fog pass is chosen from the fog content flag set by surfaceParm, as there is no
			// stage to derive it from.
			EXPECT_EQ(s->fogPass, FogPassLessEqual);
			EXPECT_FLOAT_EQ(s->fogParms.color[1], 0.5f);
			EXPECT_FLOAT_EQ(s->fogParms.depthForOpaque, 300);
		}},
	{"fogParms without depth", "{ surfaceParm fog fogParms ( 1 1 1 )\n }",
		"WARNING: missing parm for 'fogParms' keyword in shader 's'\n", false, nullptr},
	{"nodraw alone fails", "{ surfaceParm nodraw }", "", true,
		[](const Shader *s) { EXPECT_EQ(s->surfaceFlags, 0x80); }},
	{"surfaceParm outside the table", "{ surfaceParm shiny { map *white } }", "", false,
		[](const Shader *s) { EXPECT_EQ(s->surfaceFlags | s->contentFlags, 0); }},
	{"sky without boxes", "{ skyparms - 0 - }", "", false,
		[](const Shader *s) {
			EXPECT_TRUE(s->isSky);
			// A cloud height of 0 is replaced by 512, while the 128 of the next case is taken as
			// written.
			EXPECT_FLOAT_EQ(s->sky.cloudHeight, 512);
			EXPECT_EQ(s->sort, SortEnvironment);
			EXPECT_EQ(s->optimalStageIteratorFunc, StageIteratorSky);
			// A dash asks for no box, which leaves the image pointer null; a box whose files are
			// missing gets the default image instead.
			EXPECT_EQ(s->sky.outerbox[0], nullptr);
		}},
	{"sky boxes missing use the default image", "{ skyparms env/none 128 - }", "", false,
		[](const Shader *s) {
			// Index 5 is the last of the six sides, so the fallback has to reach the whole box and
			// not stop at the first missing side.
			EXPECT_EQ(s->sky.outerbox[5], tr.defaultImage);
			EXPECT_FLOAT_EQ(s->sky.cloudHeight, 128);
		}},
	{"skyparms short", "{ skyparms -\n }", "WARNING: 'skyParms' missing parameter in shader 's'\n", true,
		[](const Shader *s) { EXPECT_FALSE(s->isSky); }},
	{"text9 deform", "{ deformVertexes text9 { map *white } }", "", false,
		[](const Shader *s) {
			ASSERT_EQ(s->numDeforms, 1);
			// text9 is outside the known text slots and falls back to slot 0, whereas text5 below
			// keeps its own.
			EXPECT_EQ(s->deforms[0].deformation, DeformText0);
		}},
	{"text5 deform", "{ deformVertexes text5 { map *white } }", "", false,
		[](const Shader *s) { EXPECT_EQ(s->deforms[0].deformation, DeformText5); }},
	{"wave deform with div 0", "{ deformVertexes wave 0 sin 1 2 3 4 { map *white } }",
		"WARNING: illegal div value of 0 in deformVertexes command for shader 's'\n", false,
		[](const Shader *s) {
			EXPECT_EQ(s->deforms[0].deformation, DeformWave);
			// The spread is not computed from a div of 0, which would be a division by zero; it
			// becomes 100, and the waveform after it is still read.
			EXPECT_FLOAT_EQ(s->deforms[0].deformationSpread, 100);
			EXPECT_FLOAT_EQ(s->deforms[0].deformationWave.frequency, 4);
		}},
	{"bulge short is counted, untyped", "{ deformVertexes bulge 1 2\n { map *white } }",
		"WARNING: missing deformVertexes bulge parm in shader 's'\n", false,
		[](const Shader *s) {
			// The deform is counted although its parameters ran out, so it holds a slot as
			// DeformNone, much like a short tcMod.
			ASSERT_EQ(s->numDeforms, 1);
			EXPECT_EQ(s->deforms[0].deformation, DeformNone);
		}},
	{"a fourth deform", "{ deformVertexes autosprite\n deformVertexes autosprite2\n deformVertexes move 1 2 3 sin 0 1 0 1\n"
					   " deformVertexes normal 1 2\n { map *white } }",
		"WARNING: MAX_SHADER_DEFORMS in 's'\n", false,
		[](const Shader *s) {
			// The limit is three: the fourth deform is dropped with a warning, and the three
			// before it stay intact.
			ASSERT_EQ(s->numDeforms, 3);
			EXPECT_EQ(s->deforms[2].deformation, DeformMove);
			EXPECT_FLOAT_EQ(s->deforms[2].moveVector[2], 3);
		}},
	{"unknown deform", "{ deformVertexes shake { map *white } }",
		"WARNING: unknown deformVertexes subtype 'shake' found in shader 's'\n", false, nullptr},
	{"cull modes", "{ cull twosided { map *white } }", "", false,
		[](const Shader *s) { EXPECT_EQ(s->cullType, CullTwoSided); }},
	{"cull back", "{ cull backsided { map *white } }", "", false,
		[](const Shader *s) { EXPECT_EQ(s->cullType, CullBack); }},
	{"cull bad", "{ cull sideways { map *white } }", "WARNING: invalid cull parm 'sideways' in shader 's'\n", false,
		[](const Shader *s) { EXPECT_EQ(s->cullType, CullFront); }},
	{"sort keyword", "{ sort nearest { map *white } }", "", false,
		[](const Shader *s) { EXPECT_EQ(s->sort, SortNearest); }},
	{"sort number", "{ sort 12.5 { map *white } }", "", false,
		[](const Shader *s) { EXPECT_FLOAT_EQ(s->sort, 12.5f); }},
	{"polygonOffset is a decal", "{ polygonOffset { map *white } }", "", false,
		[](const Shader *s) { EXPECT_EQ(s->sort, SortDecal); }},
	{"portal", "{ portal { map *white } }", "", false, [](const Shader *s) { EXPECT_EQ(s->sort, SortPortal); }},
	{"general flags", "{ nomipmaps entityMergable clampTime 3 light 1\n tesssize 64\n { map *white } }", "", false,
		[](const Shader *s) {
			EXPECT_TRUE(s->noMipMaps);
			// The body has no nopicmip keyword; nomipmaps turns picmip off as well.
			EXPECT_TRUE(s->noPicMip);
			EXPECT_TRUE(s->entityMergable);
			EXPECT_FLOAT_EQ(s->clampTime, 3);
		}},
	{"prefixed editor lines", "{ drer_editorimage foo.tga\n jwmap_lightmapsize 128 128\n { map *white } }", "", false,
		[](const Shader *s) { EXPECT_EQ(s->numUnfoggedPasses, 1); }},
	{"sun direction", "{ jwmap_sun 1 1 1 100 90 0\n { map *white } }", "", false,
		[](const Shader *) {
			// The angles are 90 degrees around and 0 degrees up, so the direction is (cos 90, sin
			// 90, 0) = (0, 1, 0). The tolerance is there because the cosine of 90 degrees is not
			// exactly 0 in floating point. The result lands in global renderer state, not in the
			// shader, which is why the check ignores its argument.
			EXPECT_NEAR(tr.sunDirection[0], 0, 1e-6);
			EXPECT_NEAR(tr.sunDirection[1], 1, 1e-6);
		}},
	{"detail stage while detail textures are on", "{ nopicmip { map *white } { map *default detail blendfunc filter } }", "",
		false, [](const Shader *s) { EXPECT_EQ(s->numUnfoggedPasses, 2); }},
};

// Loads the whole table in one start, then looks the shaders up one by one, so that each lookup's
// messages, record and handle can be held against its own case.
TEST_F(Shaders, ScriptBodiesGiveTheirStagesAndWarnings)
{
	// a file each: a body that fails the file check leaves out its file
	Files files;
	for (size_t i = 0; i < std::size(kBodies); i++)
		files.push_back({"scripts/s" + std::to_string(i) + ".shader", "s" + std::to_string(i) + "\n" + kBodies[i].body + "\n"});
	Load(files);
	for (size_t i = 0; i < std::size(kBodies); i++) {
		const BodyCase &c = kBodies[i];
		SCOPED_TRACE(c.label);
		std::string name = "s" + std::to_string(i);
		// The lookup on the next line is what parses the body, so clearing here leaves just this
		// case's messages in printed.
		printed.clear();
		Shader *s = Find(name.c_str());
		// First the quoted 's' is replaced by the real name, then the unquoted forms. With s12,
		// "in shader 's'" becomes "in shader 's12'", which no longer matches the search, so the
		// loop ends.
		std::string warning = c.warning;
		// the messages name the shader by its own name
		for (size_t at = warning.find("'s'"); at != std::string::npos; at = warning.find("'s'", at + 1))
			warning.replace(at + 1, 1, name);
		// Some messages name the shader without quotes. Cutting two characters from "shader s "
		// leaves "shader ", and the name and a space are put back: "shader s12 ". The trailing
		// space keeps longer words that start with s from matching.
		for (const char *plain : {"shader s ", "Shader s "}) {
			std::string p = plain;
			size_t at = warning.find(p);
			if (at != std::string::npos)
				warning.replace(at, p.size(), p.substr(0, p.size() - 2) + name + " ");
		}
		// A case without a warning must print nothing at all, while an expected warning may stand
		// among other messages, so that side is a substring search.
		if (warning.empty())
			EXPECT_EQ(printed, "");
		else
			EXPECT_NE(printed.find(warning), std::string::npos) << printed;
		EXPECT_EQ(bool(s->defaultShader), c.defaulted) << printed;
		// Runs after the lookup, so it meets a shader that is already registered; a defaulted one
		// must still be reported as handle 0.
		EXPECT_EQ(RE_RegisterShader(name.c_str()) == 0, c.defaulted);
		// An ASSERT that fails in a check returns from that check alone, so the remaining cases
		// still run.
		if (c.check)
			c.check(s);
	}
}

// Editors and map compilers write keywords of their own between the ones
// the renderer reads; each is skipped with one warning.
TEST_F(Shaders, UnknownGeneralKeywordsAreSkipped)
{
	Set("developer", "1");
	LoadScript("plain\n{\n cull none\n { map *white\n blendfunc add }\n { map *default\n rgbGen vertex }\n}\n"
			   "noisy\n{\n editorcolor 1 0 0\n cull none\n q3_flag\n { map *white\n blendfunc add }\n"
			   " compiler_hint lots of words here\n { map *default\n rgbGen vertex }\n trailer\n}\n"
			   "inside\n{\n { map *white\n editorcolor 1 0 0 }\n}\n");
	// The reference: the same shader without the foreign lines, looked up first so that its
	// messages are cleared away before the noisy one is parsed.
	Shader *plain = Find("plain");
	printed.clear();
	Shader *noisy = Find("noisy");
	// One each for editorcolor, q3_flag, compiler_hint and trailer. The rest of the line goes with
	// the keyword; if "1 0 0" or "lots of words here" were read as keywords, the count would be
	// higher.
	EXPECT_EQ(Count(printed, "WARNING: unknown general shader parameter '"), 4) << printed;
	EXPECT_NE(printed.find("WARNING: unknown general shader parameter 'editorcolor' in 'noisy'\n"), std::string::npos);
	EXPECT_NE(printed.find("WARNING: unknown general shader parameter 'trailer' in 'noisy'\n"), std::string::npos);
	ASSERT_FALSE(noisy->defaultShader);
	EXPECT_EQ(noisy->cullType, plain->cullType);
	EXPECT_EQ(noisy->sort, plain->sort);
	// Stops here on a mismatch, since the loop indexes both stage arrays by the plain shader's
	// count.
	ASSERT_EQ(noisy->numUnfoggedPasses, plain->numUnfoggedPasses);
	for (int i = 0; i < plain->numUnfoggedPasses; i++) {
		EXPECT_EQ(noisy->stages[i]->stateBits, plain->stages[i]->stateBits);
		EXPECT_EQ(noisy->stages[i]->rgbGen, plain->stages[i]->rgbGen);
		EXPECT_EQ(noisy->stages[i]->alphaGen, plain->stages[i]->alphaGen);
		EXPECT_EQ(noisy->stages[i]->bundle[0].image[0], plain->stages[i]->bundle[0].image[0]);
	}
	printed.clear();
	// Skipping applies between stages; the same keyword inside a stage defaults the whole shader.
	EXPECT_TRUE(Find("inside")->defaultShader);
	EXPECT_NE(printed.find("WARNING: unknown parameter 'editorcolor' in shader 'inside'\n"), std::string::npos);
}

// A foreign line stands before the first stage and another between the two, so losing track of a
// line or a brace in one shader would show as a wrong pass count there or as a failed lookup
// further on.
TEST_F(Shaders, ManyShadersWithForeignLinesAllLoad)
{
	std::string text;
	for (int i = 0; i < 300; i++)
		text += "gen/s" + std::to_string(i) + "\n{\n tool_a " + std::to_string(i) +
				"\n { map *white\n blendfunc blend }\n tool_b x y\n { map *default }\n}\n";
	LoadScript(text);
	for (int i = 0; i < 300; i++) {
		Shader *s = Find(("gen/s" + std::to_string(i)).c_str());
		ASSERT_FALSE(s->defaultShader) << i;
		EXPECT_EQ(s->numUnfoggedPasses, 2) << i;
	}
}

// ---- script files ----------------------------------------------------------------

TEST_F(Shaders, BrokenScriptFilesAreIgnoredWithTheirWarning)
{
	// Three files are broken in different ways and one is sound, to show that a rejected file does
	// not take the others with it.
	UseGameFiles({{"scripts/good.shader", "good\n{\n { map *white }\n}\n"},
		{"scripts/open.shader", "first\n{\n}\nsecond\nmap *white\n"},
		{"scripts/close.shader", "// a comment\nlost\n{\n { map *white }\n"},
		{"scripts/eof.shader", "alone\n"}});
	// Start is called directly because the file checks report during the start, and Load would
	// clear those messages.
	Start();
	EXPECT_NE(printed.find("WARNING: Ignoring shader file scripts/open.shader. Shader \"second\" on line 4 missing "
						   "opening brace (found \"map\" on line 5).\n"),
		std::string::npos)
		<< printed;
	EXPECT_NE(printed.find("WARNING: Ignoring shader file scripts/close.shader. Shader \"lost\" on line 2 missing "
						   "closing brace.\n"),
		std::string::npos)
		<< printed;
	// The file ends right after the name, so this message has no "found" part.
	EXPECT_NE(printed.find("WARNING: Ignoring shader file scripts/eof.shader. Shader \"alone\" on line 1 missing "
						   "opening brace.\n"),
		std::string::npos)
		<< printed;
	EXPECT_FALSE(Find("good")->defaultShader);
	EXPECT_TRUE(Find("first")->defaultShader) << "a broken file is left out whole";
	EXPECT_TRUE(Find("lost")->defaultShader);
}

TEST_F(Shaders, LaterFilesComeFirstInTheText)
{
	// both files name "same": the text holds the files in reverse list order
	Load({{"scripts/a.shader", "same\n{\n { map *white }\n}\n"},
		{"scripts/b.shader", "same\n{\n { map *default }\n}\n"}});
	// The first match in the text wins, so b.shader's body with *default is used although a.shader
	// is listed first.
	Shader *s = Find("same");
	ASSERT_EQ(s->numUnfoggedPasses, 1);
	EXPECT_EQ(s->stages[0]->bundle[0].image[0], tr.defaultImage);
}

TEST_F(Shaders, NoScriptFilesWarns)
{
	// Uses Start for the same reason as above: the warning comes during the start. Finding no
	// scripts is not fatal, and the renderer still comes up.
	Start();
	EXPECT_NE(printed.find("WARNING: no shader files found\n"), std::string::npos);
	EXPECT_NE(printed.find("Initializing Shaders\n"), std::string::npos);
}

// ---- finishing and sort order ----------------------------------------------------

TEST_F(Shaders, SortedListKeepsRegistrationOrderAndRenumbers)
{
	// Checks the order of the sorted table, and that registering a shader in the middle of a frame
	// keeps surfaces already queued pointing at the right shaders.
	LoadScript("add1 { sort additive { map *white } }\nopq1 { { map *white } }\nopq2 { { map *white } }\n"
			   "por { sort portal { map *white } }\n");
	// Registered first but additive, so it must end up behind both opaque shaders; the two opaque
	// ones tie on sort and keep their registration order.
	Shader *add1 = Find("add1");
	Shader *opq1 = Find("opq1");
	Shader *opq2 = Find("opq2");
	EXPECT_LT(opq1->sortedIndex, opq2->sortedIndex);
	EXPECT_LT(opq2->sortedIndex, add1->sortedIndex);
	// Remembered because the portal shader registered below moves these places up by one.
	int add1Before = add1->sortedIndex, opq1Before = opq1->sortedIndex;

	// a queued frame: a screenshot and a colour mask ahead of the surfaces
	DrawSurface *surfs = backEndData->drawSurfs;
	// A sort key holds the shader's sorted index from bit 17 up, the entity from bit 7, the fog
	// from bit 2 and the dynamic light flags in the low two bits. Here the low part is 5 * 128 + 3
	// * 4 + 1 = 653, which must survive when the index above it is rewritten.
	surfs[0].sort = (uint32_t(add1->sortedIndex) << 17) | (5u << 7) | (3u << 2) | 1u;
	surfs[1].sort = uint32_t(opq1->sortedIndex) << 17;
	surfs[2].sort = uint32_t(tr.defaultShader->sortedIndex) << 17;
	backEndData->commands.used = 0;
	// The two commands ahead of the surfaces have sizes of their own, so the renumbering has to
	// step over both correctly to find the surface list.
	auto *shot = static_cast<ScreenshotCommand *>(R_GetCommandBuffer(sizeof(ScreenshotCommand)));
	shot->commandId = RenderCommandScreenshot;
	auto *mask = static_cast<ColorMaskCommand *>(R_GetCommandBuffer(sizeof(ColorMaskCommand)));
	mask->commandId = RenderCommandColorMask;
	auto *draw = static_cast<DrawSurfsCommand *>(R_GetCommandBuffer(sizeof(DrawSurfsCommand)));
	draw->commandId = RenderCommandDrawSurfaces;
	draw->drawSurfs = surfs;
	draw->numDrawSurfs = 3;

	// This lookup is the event under test: a portal sorts ahead of the opaque shaders, so
	// inserting it shifts them, and the queued keys must be renumbered along with the table.
	Shader *por = Find("por");
	EXPECT_EQ(por->sort, SortPortal);
	EXPECT_LT(por->sortedIndex, opq1->sortedIndex);
	EXPECT_EQ(add1->sortedIndex, add1Before + 1);
	EXPECT_EQ(opq1->sortedIndex, opq1Before + 1);
	// The table's invariant: a shader's sortedIndex is its place in the table, and the sort values
	// do not fall from one entry to the next.
	for (int i = 0; i < tr.numShaders; i++) {
		EXPECT_EQ(tr.sortedShaders[i]->sortedIndex, i);
		if (i) {
			EXPECT_LE(tr.sortedShaders[i - 1]->sort, tr.sortedShaders[i]->sort);
		}
	}
	// each queued surface still names its own shader
	Shader *sh;
	int entity, fog, dlight;
	// Splits the rewritten key again. The old index would now name the shader one place earlier,
	// so a key that was not updated shows up as a wrong pointer.
	R_DecomposeSort(surfs[0].sort, &entity, &sh, &fog, &dlight);
	EXPECT_EQ(sh, add1);
	EXPECT_EQ(entity, 5);
	EXPECT_EQ(fog, 3);
	EXPECT_EQ(dlight, 1);
	R_DecomposeSort(surfs[1].sort, &entity, &sh, &fog, &dlight);
	EXPECT_EQ(sh, opq1);
	R_DecomposeSort(surfs[2].sort, &entity, &sh, &fog, &dlight);
	EXPECT_EQ(sh, tr.defaultShader);
	// Empties the queue again, so these hand-built commands do not stay behind for the renderer to
	// run.
	backEndData->commands.used = 0;
}

TEST_F(Shaders, VertexLightCollapsesAnOpaqueLightmappedShader)
{
	// Overrides the fixture's 0, and has to come before the script is loaded and parsed.
	Set("r_vertexLight", "1");
	LoadScript("vl { { map $lightmap } { map *default blendfunc filter } }\n");
	Shader *s = Find("vl");
	// The lightmap stage goes and the texture stage remains. Its light now comes from the
	// vertices, and its filter blend is gone because there is nothing beneath it to multiply with.
	ASSERT_EQ(s->numUnfoggedPasses, 1);
	EXPECT_EQ(s->stages[0]->bundle[0].image[0], tr.defaultImage);
	EXPECT_EQ(s->stages[0]->rgbGen, ColorGenExactVertex);
	EXPECT_EQ(s->stages[0]->alphaGen, AlphaGenSkip);
	EXPECT_EQ(s->stages[0]->stateBits, GLS_DEPTHMASK_TRUE);
}

TEST_F(Shaders, LightmapAndFilterStagesStayApartWithDifferentColourGenerators)
{
	LoadScript("lm { { map $lightmap } { map *default blendfunc filter } }\n");
	Shader *s = Find("lm");
	// The lightmap stage gets identity lighting and the filter stage plain identity. One pass
	// could not apply both, so the pair is not folded into multitexture and the environment stays
	// 0.
	ASSERT_EQ(s->numUnfoggedPasses, 2);
	EXPECT_EQ(s->multitextureEnv, 0);
	EXPECT_EQ(s->stages[0]->rgbGen, ColorGenIdentityLighting);
	EXPECT_EQ(s->stages[1]->rgbGen, ColorGenIdentity);
	EXPECT_EQ(s->stages[0]->bundle[0].tcGen, TexCoordGenLightmap);
}

TEST_F(Shaders, DetailStageLeavesWhenDetailTexturesAreOff)
{
	// Turns the fixture's default off before loading, so the detail stage is dropped while the
	// shader is built.
	Set("r_detailtextures", "0");
	LoadScript("d { { map *white } { map *default detail blendfunc filter } { map *white blendfunc add } }\n");
	Shader *s = Find("d");
	ASSERT_EQ(s->numUnfoggedPasses, 2);
	// The third stage must move down into the freed slot, as passes are walked by count and a gap
	// would be drawn. White with add's blend bits proves it is that stage and not the detail one.
	EXPECT_EQ(s->stages[1]->bundle[0].image[0], tr.whiteImage);
	EXPECT_EQ(s->stages[1]->stateBits & 0xFF, 0x22u);
}

// ---- registry --------------------------------------------------------------------

TEST_F(Shaders, NameHash)
{
	// Both names hash alike because case is ignored and the extension is left out; the next line
	// adds that a backslash counts as a slash. Lookups depend on this, since equal names must
	// reach the same bucket.
	EXPECT_EQ(R_ShaderNameHash("a", 1024), 284);
	EXPECT_EQ(R_ShaderNameHash("A.tga", 1024), 284);
	EXPECT_EQ(R_ShaderNameHash("tex\\wall", 2048), R_ShaderNameHash("TEX/wall", 2048));
	// signed characters and a wrapping sum stay inside the table
	std::string high(300, '\xff');
	EXPECT_GE(R_ShaderNameHash(high.c_str(), 1024), 0);
	EXPECT_LT(R_ShaderNameHash(high.c_str(), 1024), 1024);
}

TEST_F(Shaders, LookupsByNameImageAndHandle)
{
	LoadScript("gfx/pic { { map *white blendfunc blend rgbGen vertex } }\n");
	qhandle_t pic = RE_RegisterShader("gfx/pic");
	ASSERT_GT(pic, 0);
	EXPECT_EQ(RE_RegisterShader("gfx/pic.tga"), pic) << "the extension is not part of the name";
	EXPECT_EQ(RE_RegisterShader("GFX/PIC"), pic);
	EXPECT_EQ(R_FindShaderByName("gfx/pic"), R_GetShaderByHandle(pic));

	printed.clear();
	// Neither a script nor an image has this name, so the caller gets 0, yet a defaulted record is
	// registered under the name, as the next lookup shows.
	EXPECT_EQ(RE_RegisterShader("gfx/none"), 0);
	EXPECT_NE(printed.find("Couldn't find image file for shader gfx/none\n"), std::string::npos);
	Shader *none = Find("gfx/none");
	EXPECT_TRUE(none->defaultShader);
	// With no stages the record sorts as fog, the same place as a fog volume without stages.
	EXPECT_EQ(none->numUnfoggedPasses, 0);
	EXPECT_EQ(none->sort, SortFog);
	int count = tr.numShaders;
	EXPECT_EQ(RE_RegisterShader("gfx/none"), 0);
	// The failed name is remembered, so asking again adds no further record.
	EXPECT_EQ(tr.numShaders, count) << "a defaulted shader stays registered";

	// MAX_QPATH characters leave no room for the terminating zero, so this is the shortest name
	// that is refused.
	std::string longName(MAX_QPATH, 'x');
	printed.clear();
	EXPECT_EQ(RE_RegisterShader(longName.c_str()), 0);
	EXPECT_EQ(printed, "Shader name exceeds MAX_QPATH\n");

	printed.clear();
	// Valid handles run from 0 to numShaders - 1, so these are the nearest values outside on
	// either side. Both give the default shader, so a caller can still use the result.
	EXPECT_EQ(R_GetShaderByHandle(-1), tr.defaultShader);
	EXPECT_EQ(R_GetShaderByHandle(tr.numShaders), tr.defaultShader);
	EXPECT_EQ(Count(printed, "R_GetShaderByHandle: out of range hShader"), 2);
	EXPECT_EQ(R_FindShader("", LightmapNone, true), tr.defaultShader);
	EXPECT_EQ(R_FindShaderByName(nullptr), tr.defaultShader);
}

TEST_F(Shaders, ImageShadersFollowTheLightmapIndex)
{
	// No scripts are loaded, so the shaders below are built from the image alone, and their stages
	// depend on the lightmap index asked for.
	Start();
	tamselspeedupengine = 1;
	printed.clear();
	Shader *twoD = R_FindShader("*white", Lightmap2D, true);
	// The low bits are the same 0x65 that a scripted blendfunc blend gives.
	EXPECT_EQ(twoD->stages[0]->stateBits, 0x10065u);
	EXPECT_EQ(twoD->stages[0]->rgbGen, ColorGenVertex);
	EXPECT_FALSE(twoD->explicitlyDefined);
	Shader *white = R_FindShader("*white", LightmapWhiteImage, true);
	// Here the white lightmap gets a pass of its own, where the 2D variant has its picture in the
	// first stage.
	ASSERT_EQ(white->numUnfoggedPasses, 2);
	EXPECT_EQ(white->stages[1]->stateBits, 0x13u);
	Shader *none = R_FindShader("*white", LightmapNone, true);
	EXPECT_EQ(none->stages[0]->rgbGen, ColorGenLightingDiffuse);
	// no world: every lightmap number is vertex lighting
	Shader *byVertex = R_FindShader("*white", 7, true);
	EXPECT_EQ(byVertex->lightmapIndex, LightmapByVertex);
	EXPECT_EQ(byVertex->stages[0]->rgbGen, ColorGenExactVertex);
	printed.clear();
	// An invalid index is reported and then treated as vertex lighting, so the lookup lands on the
	// record made just above instead of creating another.
	EXPECT_EQ(R_FindShader("*white", -9, true), byVertex);
	EXPECT_EQ(printed, "WARNING: shader '*white' has invalid lightmap index of -9\n");
	// An existing record with the same name and index is reused, so the handle is the one from the
	// earlier lookup.
	EXPECT_EQ(RE_RegisterShaderFromImage("*white", LightmapNone, tr.whiteImage), none->index);
	// No world is loaded, so lightmap 0 does not exist; for an image shader it becomes the white
	// image, unlike index 7 above, which became vertex lighting.
	qhandle_t font = RE_RegisterShaderFromImage("fonts/glyph.tga", 0, tr.whiteImage);
	EXPECT_EQ(R_GetShaderByHandle(font)->lightmapIndex, LightmapWhiteImage);
	EXPECT_TRUE(R_GetShaderByHandle(font)->needsNormal);
	EXPECT_FALSE(tr.defaultShader->needsNormal);
}

TEST_F(Shaders, RemapPointsEveryLightmapOfTheName)
{
	LoadScript("old { { map *white } }\nnew { { map *default } }\n");
	// The order matters further down: oldV is registered after old2D, which makes it the newest
	// record of the name.
	Shader *old2D = Find("old");
	Shader *oldV = R_FindShader("old", LightmapByVertex, true);
	Shader *fresh = Find("new");
	// The remap goes by name and so reaches both records. The time offset arrives as text and is
	// stored on the target, not on the shaders being replaced.
	R_RemapShader("old", "new", "2.5");
	EXPECT_EQ(old2D->remappedShader, fresh);
	EXPECT_EQ(oldV->remappedShader, fresh);
	EXPECT_EQ(fresh->remappedShader, nullptr);
	EXPECT_FLOAT_EQ(fresh->timeOffset, 2.5f);

	// onto itself: the newest of the name is the target
	R_RemapShader("old", "old", nullptr);
	// The target must not point at itself, or following the remap would not end; its earlier link
	// to the new shader is cleared, and the other record now leads to it.
	EXPECT_EQ(oldV->remappedShader, nullptr);
	EXPECT_EQ(old2D->remappedShader, oldV);

	printed.clear();
	R_RemapShader("missing/a", "new", nullptr);
	EXPECT_NE(printed.find("WARNING: R_RemapShader: shader missing/a not found\n"), std::string::npos) << printed;
	printed.clear();
	// The reverse of the case above: the source exists and the target does not, and the message
	// says which of the two is missing.
	R_RemapShader("old", "missing/b", nullptr);
	EXPECT_NE(printed.find("WARNING: R_RemapShader: new shader missing/b not found\n"), std::string::npos);
}

TEST_F(Shaders, ShaderListInHandleAndSortOrder)
{
	LoadScript("late { sort nearest { map *white } }\nsky1 { skyparms - 0 - }\n");
	// Looked up in this order to fix their handles: late comes before sky1 here, while the sorted
	// list must turn them round.
	Find("late");
	Find("sky1");
	printed.clear();
	Cmd_ExecuteString("shaderlist");
	// The leading number is the pass count, 1 for late and 0 for the sky without stages. The total
	// of 7 is these two plus the five shaders the renderer registers at start, so a new built-in
	// shader changes it.
	EXPECT_NE(printed.find("1         E gen : late\n0         E sky : sky1\n7 total shaders\n"), std::string::npos)
		<< printed;
	printed.clear();
	Cmd_ExecuteString("shaderlist sorted");
	EXPECT_NE(printed.find("0         E sky : sky1\n"), std::string::npos);
	// Compares positions in the printed text: the sky comes before the default shader, and the
	// nearest sort comes after the stencil shadow.
	EXPECT_LT(printed.find("sky1"), printed.find("<default>")) << printed;
	EXPECT_GT(printed.find("late"), printed.find("<stencil shadow>")) << printed;
}

TEST_F(Shaders, FlareShaderDrawsWithoutDepthTest)
{
	// The renderer looks this name up itself during the start, so the script has to be loaded by
	// then, and the result is read from tr.flareShader without a lookup here.
	LoadScript("flareShader { { map *white blendfunc add } }\n");
	ASSERT_FALSE(tr.flareShader->defaultShader);
	// The script does not ask for this; the renderer sets it on its own flare shader. The sun
	// shader has no script in this test and stays defaulted.
	EXPECT_TRUE(tr.flareShader->stages[0]->stateBits & GLS_DEPTHTEST_DISABLE);
	EXPECT_EQ(tr.flareShader->stages[0]->adjustColorsForFog, FogAdjustNone);
	EXPECT_TRUE(tr.sunShader->defaultShader);
}

// ---- random and mutated scripts --------------------------------------------------

const char *const kWords[] = {"{", "}", "{", "}", "map", "clampmap", "animMap", "videoMap", "*white", "$lightmap",
	"$whiteimage", "blendfunc", "add", "filter", "blend", "GL_ONE", "GL_ZERO", "GL_DST_COLOR", "rgbGen", "alphaGen",
	"wave", "const", "(", ")", "sin", "noise", "tcMod", "scale", "scroll", "turb", "stretch", "transform", "rotate",
	"tcGen", "vector", "environment", "deformVertexes", "bulge", "move", "normal", "text3", "autosprite",
	"surfaceParm", "fog", "sky", "nodraw", "skyparms", "-", "fogParms", "sort", "cull", "alphaFunc", "GT0",
	"depthfunc", "equal", "detail", "depthwrite", "portal", "polygonOffset", "jwmap_sun", "drerfoo", "nomipmaps",
	"0", "1", "-1", "2.5", "1e30", "\n", "\n", "\n", "\"quoted words\"", "//", "/*", "*/"};

// Builds a body of 0 to 59 pieces between one opening and one closing brace. The pieces hold
// braces, quotes and comment marks as well, so the body as a whole is often unbalanced.
std::string RandomBody(std::mt19937 &rng)
{
	std::string body = "{";
	int n = int(rng() % 60);
	for (int i = 0; i < n; i++) {
		body += ' ';
		// About one piece in ten is junk of 1 to 80 characters in the range 33 to 126, which has
		// no spaces and so stretches the token handling; the others are real keywords and values
		// that get further into the parser.
		if (rng() % 10 == 0) {
			std::string junk(rng() % 80 + 1, 'x');
			for (char &c : junk)
				c = char(33 + rng() % 94);
			body += junk;
		} else {
			body += kWords[rng() % std::size(kWords)];
		}
	}
	return body + " }";
}

// Makes 1 to 6 small edits to a valid body, which keeps most of its structure and so reaches
// deeper than random words do. It works on its own copy of the text.
std::string Mutate(std::string text, std::mt19937 &rng)
{
	int edits = int(rng() % 6) + 1;
	// The empty check has to come first: an erase or a cut can leave nothing, and the modulo by
	// the size below would then divide by zero.
	for (int i = 0; i < edits && !text.empty(); i++) {
		size_t at = rng() % text.size();
		switch (rng() % 4) {
		// Any byte may be written, zero included. The erase takes 0 to 7 characters and stops at
		// the end of the text, and the last case cuts the text off at the chosen place.
		case 0: text[at] = char(rng() % 256); break;
		case 1: text.erase(at, rng() % 8); break;
		case 2: text.insert(at, kWords[rng() % std::size(kWords)]); break;
		default: text.resize(at); break;
		}
	}
	return text;
}

TEST_F(Shaders, RandomAndMutatedScriptsOnlyWarn)
{
	// Touches deforms, waves, texture modifiers, alpha tests and a lightmap stage, so that edits
	// hit many different parsing paths.
	const std::string valid =
		"{\n deformVertexes wave 10 sin 0 1 0 1\n cull none\n { map *white\n blendfunc blend\n rgbGen wave sin 0 1 0 1\n"
		" tcMod scroll 1 1\n tcMod scale 2 2\n alphaFunc GE128 }\n { map $lightmap\n blendfunc filter }\n}";
	int rounds = test_support::FuzzRounds(3);
	// One generator runs through all the rounds, so the same seed and round count repeat the same
	// scripts; adding or removing a draw changes those after it.
	std::mt19937 rng(test_support::FuzzSeed(0x5eade));
	for (int round = 0; round < rounds; round++) {
		Files files;
		std::vector<std::string> names;
		for (int i = 0; i < 120; i++) {
			std::string name = "f" + std::to_string(round) + "/s" + std::to_string(i);
			// Odd numbers get random bodies and even ones mutated, 60 of each in a round.
			std::string body = i % 2 ? RandomBody(rng) : Mutate(valid, rng);
			names.push_back(name);
			// A file for each script, because a body that fails the file check takes its whole
			// file with it.
			files.push_back({"scripts/r" + std::to_string(i) + ".shader", name + "\n" + body + "\n"});
		}
		Load(files);
		for (const std::string &name : names) {
			Shader *s = Find(name.c_str());
			// Whatever the text was, the lookup must return a record, if need be a defaulted one.
			ASSERT_NE(s, nullptr);
			// These counts index fixed-size arrays, so a value above its limit would mean the
			// parser had written past the end.
			ASSERT_LE(s->numUnfoggedPasses, MAX_SHADER_STAGES);
			ASSERT_LE(s->numDeforms, MAX_SHADER_DEFORMS);
			for (int k = 0; k < s->numUnfoggedPasses; k++) {
				ASSERT_NE(s->stages[k], nullptr);
				ASSERT_LE(s->stages[k]->bundle[0].numTexMods, TR_MAX_TEXMODS);
				ASSERT_LE(s->stages[k]->bundle[0].numImageAnimations, MAX_IMAGE_ANIMATIONS);
			}
		}
		// The next round starts the renderer anew, so this one is shut down first and the hunk
		// emptied after it; shader pointers from this round must not be used beyond this point.
		exports->Shutdown(true);
		Hunk_Clear();
	}
}

// ---- drawn -----------------------------------------------------------------------

class ShaderDraw : public MesaTest {};

TEST_P(ShaderDraw, ScriptedPictureDrawsThroughStretchPic)
{
	kvjw_tools::RgbaImage picture;
	// A single flat colour, so filtering cannot change the value wherever the picture is sampled.
	picture.width = picture.height = 8;
	for (int i = 0; i < 64; i++)
		picture.rgba.insert(picture.rgba.end(), {200, 100, 50, 255});
	std::vector<uint8_t> tga = kvjw_tools::WriteTga(picture, 2, 32);
	UseGameFiles({{"scripts/ui.shader",
					  "ui/box\n{\n nopicmip\n {\n  map gfx/box.tga\n  blendfunc blend\n  rgbGen vertex\n }\n}\n"},
		{"gfx/box.tga", std::string(tga.begin(), tga.end())}});
	Set("r_mode", "0");
	Start();
	// The clear makes the background known, which the black pixel read at the end depends on.
	glClearColor(0, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	qhandle_t box = exports->RegisterShader("ui/box");
	ASSERT_GT(box, 0) << printed;
	exports->BeginFrame(StereoCenter);
	// A null colour resets to white. The script uses rgbGen vertex, so a colour left over from
	// earlier would tint the picture.
	exports->SetColor(nullptr);
	exports->DrawStretchPic(20, 20, 40, 40, 0, 0, 1, 1, box);
	// DrawStretchPic just queues a command. This runs the queue, and RB_EndSurface then flushes
	// the batch still being gathered; without both, the pixels would be read before the picture is
	// drawn.
	R_IssuePendingRenderCommands();
	RB_EndSurface();
	byte pixel[4] = {};
	// OpenGL counts rows from the bottom and the renderer's 2D coordinates from the top, so row 40
	// of 240 is read at 240 - 1 - 40 = 199. The point (40, 40) is the middle of the box, which
	// spans 20 to 60.
	glReadPixels(40, 240 - 1 - 40, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
	EXPECT_NEAR(pixel[0], 200, 1);
	EXPECT_NEAR(pixel[1], 100, 1);
	EXPECT_NEAR(pixel[2], 50, 1);
	// A point well outside the box, which must have kept the clear colour.
	glReadPixels(100, 240 - 1 - 100, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
	EXPECT_EQ(pixel[0], 0);
	// Comes after the reads, because the back buffer's contents are not dependable once the
	// buffers are swapped.
	exports->EndFrame(nullptr, nullptr);
	printed.clear();
	Cmd_ExecuteString("shaderlist");
	EXPECT_NE(printed.find("1         E gen : ui/box\n"), std::string::npos) << printed;
}

// Supplies the back ends as parameters; a TEST_P without an instantiation would not run.
RENDERER_MESA_BACK_ENDS(ShaderDraw);

} // namespace
