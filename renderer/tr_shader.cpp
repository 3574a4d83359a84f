// Shaders: the script parser, finishing (stage checks, sort order, stage
// collapsing, the permanent copy and its place in the sorted list), and the
// registry (script text indexed at start, lookup by name and lightmap
// index, built-in shaders, remapping, "shaderlist").
//
// Script text comes from downloaded archives: every token comes from the
// bounded tokenizer, every count (stages, deforms, modifiers, frames) is
// checked before its record is taken, and a problem is a warning that
// leaves the shader defaulted, never an error.
#include "renderer/tr_local.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// R_ShaderNameHash reduces its hash with size - 1 as a bit mask, so this size and
// MAX_SHADERTEXT_HASH must both stay powers of two. With 1000, the mask 999 would leave some
// buckets unreachable.
constexpr int FILE_HASH_SIZE = 1024;
constexpr int MAX_SHADERTEXT_HASH = 2048;
constexpr int MAX_SHADER_FILES = 4096;
// Bounds the line buffer in which ParseStage rejoins the words of a tcMod. At most 1023 characters
// are kept, plus the terminator.
constexpr int TCMOD_TEXT_SIZE = 1024;
// The same bit that the "fog" row of infoParms sets in contentFlags. ParseShader accepts a shader
// without stages when it is set, and GeneratePermanentShader uses it to choose the fog pass.
constexpr int SHADER_CONTENTS_FOG = 0x40;

// GL texture-environment modes of a collapsed two-texture stage.
constexpr int SHADER_GL_MODULATE = 0x2100;
constexpr int SHADER_GL_DECAL = 0x2101;
constexpr int SHADER_GL_ADD = 0x104;

// Parse-time storage, reused for every shader.
static Shader shader;
// The first inactive stage ends the list for the loops in the finishing code, so active stages
// have to stay packed from index 0.
static ShaderStage stages[MAX_SHADER_STAGES];
// Backing store for bundle[0].texMods of the parse stages. Stage records move about during
// finishing and carry their pointers with them, so stage i does not necessarily use row i by then.
static TexMod texMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];

// Chains of finished shaders linked through Shader::next, newest first. One name can occur several
// times in a chain with different lightmap indexes.
static Shader *hashTable[FILE_HASH_SIZE];
static char *s_shaderText;
// Each bucket is a null-terminated run of pointers into s_shaderText, each pointing just before a
// shader's name. The runs lie back to back in one block built by ScanAndLoadShaderFiles.
static char **shaderTextHashTable[MAX_SHADERTEXT_HASH];

// One surfaceParm keyword and the bits it adds: ParseShader ors surfaceFlags and contents into the
// shader, so several keywords accumulate.
struct InfoParm {
	const char *name;
	int clearSolid, surfaceFlags, contents;
};

static constexpr InfoParm infoParms[] = {
	{"water", 1, 0, 0x20}, {"slime", 1, 0, 0x10}, {"lava", 1, 0, 0x8}, {"playerclip", 1, 0, 0x10000},
	{"monsterclip", 1, 0, 0x20000}, {"nodrop", 1, 0, int(0x80000000u)}, {"nonsolid", 1, 0x4000, 0},
	{"origin", 1, 0, 0x1000000}, {"trans", 0, 0, 0x20000000}, {"detail", 0, 0, 0x8000000},
	{"structural", 0, 0, 0x10000000}, {"areaportal", 1, 0, 0x8000}, {"clusterportal", 1, 0, 0x100000},
	{"donotenter", 1, 0, 0x200000}, {"fog", 1, 0, 0x40}, {"sky", 0, 0x4, 0}, {"lightfilter", 0, 0x8000, 0},
	{"alphashadow", 0, 0x10000, 0}, {"hint", 0, 0x100, 0}, {"slick", 0, 0x2, 0}, {"noimpact", 0, 0x10, 0},
	{"nomarks", 0, 0x20, 0}, {"ladder", 0, 0x8, 0}, {"nodamage", 0, 0x1, 0}, {"metalsteps", 0, 0x1000, 0},
	{"flesh", 0, 0x40, 0}, {"nosteps", 0, 0x2000, 0}, {"nodraw", 0, 0x80, 0}, {"pointlight", 0, 0x800, 0},
	{"nolightmap", 0, 0x400, 0}, {"nodlight", 0, 0x20000, 0}, {"dust", 0, 0x40000, 0},
};

// Hashes a name without regard to case, slash direction or extension, since it stops at the first
// '.'. Thus "Textures\a.tga" and "textures/a" share a bucket. Size must be a power of two. Callers
// still compare names, because different names can collide.
int R_ShaderNameHash(const char *name, int size)
{
	int32_t hash = 0;
	for (int i = 0; name[i] != '\0' && name[i] != '.'; i++) {
		signed char letter = static_cast<signed char>(name[i]);
		if (letter >= 'A' && letter <= 'Z')
			letter = static_cast<signed char>(letter - 'A' + 'a');
		if (letter == '\\')
			letter = '/';
		// The sum is made in unsigned arithmetic because a long name may exceed 32 bits, and
		// signed overflow would be undefined. The position factor makes "ab" and "ba" differ.
		hash = int32_t(uint32_t(hash) + uint32_t(int32_t(letter) * (i + 119)));
	}
	// Folds higher bits into the part the mask keeps. For "ab" the sum is 97*119 + 98*120 = 23303;
	// 23303 ^ 22 is 23313, and masked with 1023 that gives bucket 785.
	hash = hash ^ (hash >> 10) ^ (hash >> 20);
	return hash & (size - 1);
}

// [SECTION] PARSER ------------------------------------------------------------------

static const char *Token(const char **text, bool allowLineBreaks)
{
	return COM_ParseExt(text, allowLineBreaks);
}

// The tokenizer can leave the text pointer null at the end of the script, so it is tested before
// skipping.
static void SkipLine(const char **text)
{
	if (*text)
		SkipRestOfLine(text);
}

// Reads "( a b c )" from the current line; the parentheses must be tokens of their own, set off by
// blanks. On failure the elements read so far stay in v, so a caller that ignores the answer works
// with a partly filled vector.
static bool ParseVector(const char **text, int count, float *v)
{
	const char *token = Token(text, false);
	if (strcmp(token, "(") != 0) {
		ri.Printf(PrintWarning, "WARNING: missing parenthesis in shader '%s'\n", shader.name);
		return false;
	}
	for (int i = 0; i < count; i++) {
		token = Token(text, false);
		if (!token[0]) {
			ri.Printf(PrintWarning, "WARNING: missing vector element in shader '%s'\n", shader.name);
			return false;
		}
		v[i] = float(atof(token));
	}
	token = Token(text, false);
	if (strcmp(token, ")") != 0) {
		ri.Printf(PrintWarning, "WARNING: missing parenthesis in shader '%s'\n", shader.name);
		return false;
	}
	return true;
}

// An unknown name gives a warning and a sine wave, so the caller gets a usable function in either
// case.
static WaveFunc NameToGenFunc(const char *funcname)
{
	static constexpr struct {
		const char *name;
		WaveFunc func;
	} funcs[] = {{"sin", WaveSin}, {"square", WaveSquare}, {"triangle", WaveTriangle}, {"sawtooth", WaveSawtooth},
		{"inversesawtooth", WaveInverseSawtooth}, {"noise", WaveNoise}};
	for (const auto &f : funcs)
		if (!Dr_stricmp(funcname, f.name))
			return f.func;
	ri.Printf(PrintWarning, "WARNING: invalid genfunc name '%s' in shader '%s'\n", funcname, shader.name);
	return WaveSin;
}

// Reads function, base, amplitude, phase and frequency in that order. A line that ends early
// leaves the remaining fields as they were, and nothing is reported back: callers set their
// generator type regardless.
static void ParseWaveForm(const char **text, WaveForm *wave)
{
	const char *token = Token(text, false);
	if (!token[0]) {
		ri.Printf(PrintWarning, "WARNING: missing waveform parm in shader '%s'\n", shader.name);
		return;
	}
	wave->func = NameToGenFunc(token);
	float *fields[] = {&wave->base, &wave->amplitude, &wave->phase, &wave->frequency};
	for (float *field : fields) {
		token = Token(text, false);
		if (!token[0]) {
			ri.Printf(PrintWarning, "WARNING: missing waveform parm in shader '%s'\n", shader.name);
			return;
		}
		*field = float(atof(token));
	}
}

// Reads count numbers of one line into fields; at the first missing one
// prints the warning (naming the shader) and answers false.
static bool ParseNumbers(const char **text, float *const *fields, int count, const char *missing)
{
	for (int i = 0; i < count; i++) {
		const char *token = Token(text, false);
		if (!token[0]) {
			ri.Printf(PrintWarning, missing, shader.name);
			return false;
		}
		*fields[i] = float(atof(token));
	}
	return true;
}

// A colour or alpha constant: 0..1 maps to 0..255; values outside saturate
// so that an over-bright constant stays bright instead of wrapping round.
static byte ConstantByte(float value)
{
	float scaled = 255.0f * value;
	// Written as a negated comparison so that NaN also ends up as 0; a plain scaled <= 0 would let
	// it through to the integer cast. In range the fraction is cut off: 0.5 gives 127.5 and so
	// 127.
	if (!(scaled > 0.0f))
		return 0;
	if (scaled >= 255.0f)
		return 255;
	return byte(int(scaled));
}

// Parses one tcMod from the text ParseStage collected, and appends it to the first bundle. The
// type is stored last, after its numbers have been read. The slot is taken from the stage's row in
// texMods, so the limit check must come before the pointer is formed.
static void ParseTexMod(const char *modText, ShaderStage *stage)
{
	const char **text = &modText;
	const char *token = Token(text, false);
	if (stage->bundle[0].numTexMods == TR_MAX_TEXMODS) {
		// a downloaded script must not be able to end the map
		ri.Printf(PrintWarning, "WARNING: too many tcMod stages in shader '%s'\n", shader.name);
		return;
	}
	TexMod *tmi = &stage->bundle[0].texMods[stage->bundle[0].numTexMods];
	stage->bundle[0].numTexMods++;

	if (!Dr_stricmp(token, "turb")) {
		// Reads the four numbers directly instead of through ParseNumbers because the first
		// missing one has its own warning text. Unlike "stretch", no wave function name is
		// expected here.
		float *fields[] = {&tmi->wave.base, &tmi->wave.amplitude, &tmi->wave.phase, &tmi->wave.frequency};
		for (int i = 0; i < 4; i++) {
			token = Token(text, false);
			if (!token[0]) {
				ri.Printf(PrintWarning, i == 0 ? "WARNING: missing tcMod turb parms in shader '%s'\n"
											   : "WARNING: missing tcMod turb in shader '%s'\n",
					shader.name);
				return;
			}
			*fields[i] = float(atof(token));
		}
		tmi->type = TexModTurbulent;
	} else if (!Dr_stricmp(token, "scale")) {
		float *fields[] = {&tmi->scale[0], &tmi->scale[1]};
		if (!ParseNumbers(text, fields, 2, "WARNING: missing scale parms in shader '%s'\n"))
			return;
		tmi->type = TexModScale;
	} else if (!Dr_stricmp(token, "scroll")) {
		float *fields[] = {&tmi->scroll[0], &tmi->scroll[1]};
		if (!ParseNumbers(text, fields, 2, "WARNING: missing scale scroll parms in shader '%s'\n"))
			return;
		tmi->type = TexModScroll;
	} else if (!Dr_stricmp(token, "stretch")) {
		token = Token(text, false);
		if (!token[0]) {
			ri.Printf(PrintWarning, "WARNING: missing stretch parms in shader '%s'\n", shader.name);
			return;
		}
		tmi->wave.func = NameToGenFunc(token);
		float *fields[] = {&tmi->wave.base, &tmi->wave.amplitude, &tmi->wave.phase, &tmi->wave.frequency};
		if (!ParseNumbers(text, fields, 4, "WARNING: missing stretch parms in shader '%s'\n"))
			return;
		tmi->type = TexModStretch;
	} else if (!Dr_stricmp(token, "transform")) {
		float *fields[] = {&tmi->matrix[0][0], &tmi->matrix[0][1], &tmi->matrix[1][0], &tmi->matrix[1][1],
			&tmi->translate[0], &tmi->translate[1]};
		if (!ParseNumbers(text, fields, 6, "WARNING: missing transform parms in shader '%s'\n"))
			return;
		tmi->type = TexModTransform;
	} else if (!Dr_stricmp(token, "rotate")) {
		float *fields[] = {&tmi->rotateSpeed};
		if (!ParseNumbers(text, fields, 1, "WARNING: missing tcMod rotate parms in shader '%s'\n"))
			return;
		tmi->type = TexModRotate;
	} else if (!Dr_stricmp(token, "entityTranslate")) {
		tmi->type = TexModEntityTranslate;
	} else {
		ri.Printf(PrintWarning, "WARNING: unknown tcMod '%s' in shader '%s'\n", token, shader.name);
	}
}

// Reads the shader's flags at the moment an image is requested. So "nomipmaps" and "nopicmip"
// affect just the stages that follow them in the script; images of earlier stages have already
// been loaded with the old flags.
static int ImageFlagsOfShader()
{
	int flags = 0;
	if (!shader.noMipMaps)
		flags |= ImageMipmap;
	if (!shader.noPicMip)
		flags |= ImagePicmip;
	return flags;
}

// The argument of a stage keyword on its line; null (with the warning)
// when the line ends first.
static const char *StageArgument(const char **text, const char *keyword)
{
	const char *token = Token(text, false);
	if (!token[0]) {
		ri.Printf(PrintWarning, "WARNING: missing parameter for '%s' keyword in shader '%s'\n", keyword, shader.name);
		return nullptr;
	}
	return token;
}

// Fills the first image of the stage. The two "$" names are recognized for "map" alone; after
// "clampmap" they are looked up as ordinary image files. A false answer makes ParseStage, and with
// it the whole shader, fail.
static bool ParseStageMap(ShaderStage *stage, const char **text, bool clamp)
{
	const char *token = StageArgument(text, clamp ? "clampmap" : "map");
	if (!token)
		return false;
	if (!clamp && !Dr_stricmp(token, "$whiteimage")) {
		stage->bundle[0].image[0] = tr.whiteImage;
		return true;
	}
	if (!clamp && !Dr_stricmp(token, "$lightmap")) {
		stage->bundle[0].isLightmap = 1;
		// Without a usable lightmap the stage gets the white image, so a stage that multiplies by
		// it leaves the picture unchanged. isLightmap stays set, and FinishShader still counts it
		// as the lightmap stage.
		if (shader.lightmapIndex < 0 || !tr.lightmaps || shader.lightmapIndex >= tr.numLightmaps)
			stage->bundle[0].image[0] = tr.whiteImage;
		else
			stage->bundle[0].image[0] = tr.lightmaps[shader.lightmapIndex];
		return true;
	}
	int flags = ImageFlagsOfShader() | (clamp ? ImageClampToEdge : 0);
	stage->bundle[0].image[0] = R_FindImageFile(token, 0, flags);
	if (!stage->bundle[0].image[0]) {
		ri.Printf(PrintWarning, "WARNING: R_FindImageFile could not find '%s' in shader '%s'\n", token, shader.name);
		return false;
	}
	return true;
}

// A script blend factor and its state bits. Source factors use the low hex digit and destination
// factors the next one, so the two can be or'ed: GL_DST_COLOR with GL_ZERO is 3 | 0x10 = 0x13.
struct NamedBlend {
	const char *name;
	uint32_t bits;
};

static constexpr NamedBlend srcBlendModes[] = {{"GL_ONE", 2}, {"GL_ZERO", 1}, {"GL_DST_COLOR", 3},
	{"GL_ONE_MINUS_DST_COLOR", 4}, {"GL_SRC_ALPHA", 5}, {"GL_ONE_MINUS_SRC_ALPHA", 6}, {"GL_DST_ALPHA", 7},
	{"GL_ONE_MINUS_DST_ALPHA", 8}, {"GL_SRC_ALPHA_SATURATE", 9}};
static constexpr NamedBlend dstBlendModes[] = {{"GL_ONE", 0x20}, {"GL_ZERO", 0x10}, {"GL_SRC_ALPHA", 0x50},
	{"GL_ONE_MINUS_SRC_ALPHA", 0x60}, {"GL_DST_ALPHA", 0x70}, {"GL_ONE_MINUS_DST_ALPHA", 0x80},
	{"GL_SRC_COLOR", 0x30}, {"GL_ONE_MINUS_SRC_COLOR", 0x40}};

// A blend factor by name from its table; GL_ONE (the table's first row)
// for a name outside it.
template <size_t N> static uint32_t BlendMode(const char *name, const NamedBlend (&modes)[N])
{
	for (const NamedBlend &m : modes)
		if (!Dr_stricmp(name, m.name))
			return m.bits;
	ri.Printf(PrintWarning, "WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name,
		shader.name);
	return modes[0].bits;
}

// Reads one stage after its "{" has been consumed, up to the matching "}". State bits are gathered
// in locals and joined at the end, since later keywords can change what earlier ones chose. False
// means the whole shader is given up; a bad option inside a known keyword mostly costs a warning.
static bool ParseStage(ShaderStage *stage, const char **text)
{
	uint32_t depthMaskBits = GLS_DEPTHMASK_TRUE, blendSrcBits = 0, blendDstBits = 0, atestBits = 0,
			 depthFuncBits = 0;
	// Remembers a "depthwrite" so that a blendfunc after it does not turn depth writes off again.
	// The two keywords therefore work in either order.
	bool depthMaskExplicit = false;

	while (true) {
		const char *token = Token(text, true);
		if (!token[0]) {
			ri.Printf(PrintWarning, "WARNING: no matching '}' found\n");
			return false;
		}
		if (token[0] == '}' && token[1] == '\0')
			break;

		if (!Dr_stricmp(token, "map")) {
			if (!ParseStageMap(stage, text, false))
				return false;
		} else if (!Dr_stricmp(token, "clampmap")) {
			if (!ParseStageMap(stage, text, true))
				return false;
		} else if (!Dr_stricmp(token, "animMap")) {
			token = StageArgument(text, "animMap");
			if (!token)
				return false;
			stage->bundle[0].imageAnimationSpeed = float(atof(token));
			while (true) {
				token = Token(text, false);
				if (!token[0])
					break;
				int num = stage->bundle[0].numImageAnimations;
				// Names beyond the limit are still read, up to the end of the line, but not
				// loaded. Stopping the loop early would leave them to be taken for stage keywords,
				// and the stage would fail.
				if (num < MAX_IMAGE_ANIMATIONS) {
					stage->bundle[0].image[num] = R_FindImageFile(token, 0, ImageFlagsOfShader());
					if (!stage->bundle[0].image[num]) {
						ri.Printf(PrintWarning, "WARNING: R_FindImageFile could not find '%s' in shader '%s'\n",
							token, shader.name);
						return false;
					}
					stage->bundle[0].numImageAnimations++;
				}
			}
		} else if (!Dr_stricmp(token, "videoMap")) {
			token = StageArgument(text, "videoMap");
			if (!token)
				return false;
			// Without a cinematic player the handle is -1, no image is set here, and FinishShader
			// drops the stage unless another keyword gave it an image.
			int handle = ri.CIN_PlayCinematic ? ri.CIN_PlayCinematic(token, 0, 0, 256, 256, 26) : -1;
			stage->bundle[0].videoMapHandle = handle;
			// a handle outside the scratch images is no video
			if (handle >= 0 && handle < MAX_VIDEO_HANDLES) {
				stage->bundle[0].isVideoMap = 1;
				stage->bundle[0].image[0] = tr.scratchImage[handle];
			}
		} else if (!Dr_stricmp(token, "alphaFunc")) {
			token = StageArgument(text, "alphaFunc");
			if (!token)
				return false;
			if (!Dr_stricmp(token, "GT0"))
				atestBits = GLS_ATEST_GT_0;
			else if (!Dr_stricmp(token, "LT128"))
				atestBits = GLS_ATEST_LT_80;
			else if (!Dr_stricmp(token, "GE128"))
				atestBits = GLS_ATEST_GE_80;
			else {
				ri.Printf(PrintWarning, "WARNING: invalid alphaFunc name '%s' in shader '%s'\n", token,
					shader.name);
				atestBits = 0;
			}
		} else if (!Dr_stricmp(token, "depthfunc")) {
			token = StageArgument(text, "depthfunc");
			if (!token)
				return false;
			if (!Dr_stricmp(token, "lequal"))
				depthFuncBits = 0;
			else if (!Dr_stricmp(token, "equal"))
				depthFuncBits = GLS_DEPTHFUNC_EQUAL;
			else
				ri.Printf(PrintWarning, "WARNING: unknown depthfunc '%s' in shader '%s'\n", token, shader.name);
		} else if (!Dr_stricmp(token, "detail")) {
			stage->isDetail = 1;
		} else if (!Dr_stricmp(token, "blendfunc")) {
			token = Token(text, false);
			if (!token[0]) {
				ri.Printf(PrintWarning, "WARNING: missing parm for blendFunc in shader '%s'\n", shader.name);
				continue;
			}
			// Turns false when the second factor of an explicit pair is missing. Depth writes are
			// then left as they were, although the source factor has already been taken.
			bool complete = true;
			if (!Dr_stricmp(token, "add")) {
				blendSrcBits = GLS_SRCBLEND_ONE;
				blendDstBits = GLS_DSTBLEND_ONE;
			} else if (!Dr_stricmp(token, "filter")) {
				blendSrcBits = 0x3;
				blendDstBits = GLS_DSTBLEND_ZERO;
			} else if (!Dr_stricmp(token, "blend")) {
				blendSrcBits = GLS_SRCBLEND_SRC_ALPHA;
				blendDstBits = GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
			} else {
				blendSrcBits = BlendMode(token, srcBlendModes);
				token = Token(text, false);
				if (!token[0]) {
					ri.Printf(PrintWarning, "WARNING: missing parm for blendFunc in shader '%s'\n", shader.name);
					complete = false;
				} else {
					blendDstBits = BlendMode(token, dstBlendModes);
				}
			}
			// A blended stage does not write depth unless the script asks for it, so that surfaces
			// behind it are not hidden by something translucent.
			if (complete && !depthMaskExplicit)
				depthMaskBits = 0;
		} else if (!Dr_stricmp(token, "rgbGen")) {
			token = Token(text, false);
			if (!token[0]) {
				ri.Printf(PrintWarning, "WARNING: missing parameters for rgbGen in shader '%s'\n", shader.name);
				continue;
			}
			if (!Dr_stricmp(token, "wave")) {
				ParseWaveForm(text, &stage->rgbWave);
				stage->rgbGen = ColorGenWave;
			} else if (!Dr_stricmp(token, "const")) {
				// Zeroed first because ParseVector may fail part way: elements that were not read
				// become 0, and the stage still uses the constant colour.
				vec3_t color = {0, 0, 0};
				ParseVector(text, 3, color);
				for (int i = 0; i < 3; i++)
					stage->constantColor[i] = ConstantByte(color[i]);
				stage->rgbGen = ColorGenConst;
			} else if (!Dr_stricmp(token, "identity")) {
				stage->rgbGen = ColorGenIdentity;
			} else if (!Dr_stricmp(token, "identityLighting")) {
				stage->rgbGen = ColorGenIdentityLighting;
			} else if (!Dr_stricmp(token, "entity")) {
				stage->rgbGen = ColorGenEntity;
			} else if (!Dr_stricmp(token, "oneMinusEntity")) {
				stage->rgbGen = ColorGenOneMinusEntity;
			} else if (!Dr_stricmp(token, "vertex")) {
				stage->rgbGen = ColorGenVertex;
				// Alpha follows the vertices as well, unless the stage has already chosen another
				// alpha source. An alphaGen later in the stage still overrides this.
				if (stage->alphaGen == AlphaGenIdentity)
					stage->alphaGen = AlphaGenVertex;
			} else if (!Dr_stricmp(token, "exactVertex")) {
				stage->rgbGen = ColorGenExactVertex;
			} else if (!Dr_stricmp(token, "lightingDiffuse")) {
				stage->rgbGen = ColorGenLightingDiffuse;
			} else if (!Dr_stricmp(token, "oneMinusVertex")) {
				stage->rgbGen = ColorGenOneMinusVertex;
			} else {
				ri.Printf(PrintWarning, "WARNING: unknown rgbGen parameter '%s' in shader '%s'\n", token,
					shader.name);
			}
		} else if (!Dr_stricmp(token, "alphaGen")) {
			token = Token(text, false);
			if (!token[0]) {
				ri.Printf(PrintWarning, "WARNING: missing parameters for alphaGen in shader '%s'\n", shader.name);
				continue;
			}
			if (!Dr_stricmp(token, "wave")) {
				// Parsed into a copy so that a refused noise wave leaves both the stage's wave and
				// its alpha generator untouched.
				WaveForm wave = stage->alphaWave;
				ParseWaveForm(text, &wave);
				if (wave.func == WaveNoise) {
					// the alpha generators have no noise form: refused here
					// rather than failing every frame it would be drawn
					ri.Printf(PrintWarning, "WARNING: alphaGen wave noise is not supported in shader '%s'\n",
						shader.name);
				} else {
					stage->alphaWave = wave;
					stage->alphaGen = AlphaGenWave;
				}
			} else if (!Dr_stricmp(token, "const")) {
				token = Token(text, false);
				// If the number is missing, the token is empty, atof gives 0 and the stage becomes
				// fully transparent in its constant alpha, with no warning.
				stage->constantColor[3] = ConstantByte(float(atof(token)));
				stage->alphaGen = AlphaGenConst;
			} else if (!Dr_stricmp(token, "identity")) {
				stage->alphaGen = AlphaGenIdentity;
			} else if (!Dr_stricmp(token, "entity")) {
				stage->alphaGen = AlphaGenEntity;
			} else if (!Dr_stricmp(token, "oneMinusEntity")) {
				stage->alphaGen = AlphaGenOneMinusEntity;
			} else if (!Dr_stricmp(token, "vertex")) {
				stage->alphaGen = AlphaGenVertex;
			} else if (!Dr_stricmp(token, "lightingSpecular")) {
				stage->alphaGen = AlphaGenLightingSpecular;
			} else if (!Dr_stricmp(token, "oneMinusVertex")) {
				stage->alphaGen = AlphaGenOneMinusVertex;
			} else if (!Dr_stricmp(token, "portal")) {
				stage->alphaGen = AlphaGenPortal;
				token = Token(text, false);
				if (!token[0]) {
					// The range belongs to the shader and not to the stage, so the last "alphaGen
					// portal" among the stages decides it.
					shader.portalRange = 256;
					ri.Printf(PrintWarning,
						"WARNING: missing range parameter for alphaGen portal in shader '%s', defaulting to 256\n",
						shader.name);
				} else {
					shader.portalRange = float(atof(token));
				}
			} else {
				ri.Printf(PrintWarning, "WARNING: unknown alphaGen parameter '%s' in shader '%s'\n", token,
					shader.name);
			}
		} else if (!Dr_stricmp(token, "texgen") || !Dr_stricmp(token, "tcGen")) {
			token = Token(text, false);
			if (!token[0]) {
				ri.Printf(PrintWarning, "WARNING: missing texgen parm in shader '%s'\n", shader.name);
				continue;
			}
			if (!Dr_stricmp(token, "environment")) {
				stage->bundle[0].tcGen = TexCoordGenEnvironment;
			} else if (!Dr_stricmp(token, "lightmap")) {
				stage->bundle[0].tcGen = TexCoordGenLightmap;
			} else if (!Dr_stricmp(token, "texture") || !Dr_stricmp(token, "base")) {
				stage->bundle[0].tcGen = TexCoordGenTexture;
			} else if (!Dr_stricmp(token, "vector")) {
				ParseVector(text, 3, stage->bundle[0].tcGenVectors[0]);
				ParseVector(text, 3, stage->bundle[0].tcGenVectors[1]);
				stage->bundle[0].tcGen = TexCoordGenVector;
			} else {
				ri.Printf(PrintWarning, "WARNING: unknown texgen parm in shader '%s'\n", shader.name);
			}
		} else if (!Dr_stricmp(token, "tcMod")) {
			// ParseTexMod works on text of its own, so the rest of the line is joined here with
			// one blank after each word: "scroll 0.1 0" becomes "scroll 0.1 0 ". The keyword's
			// line is thereby fully consumed, even if ParseTexMod stops early.
			char buffer[TCMOD_TEXT_SIZE];
			size_t used = 0;
			buffer[0] = '\0';
			while (true) {
				token = Token(text, false);
				if (!token[0])
					break;
				size_t len = strlen(token);
				// cut at the buffer's end, token and blank alike
				for (size_t i = 0; i <= len && used < sizeof(buffer) - 1; i++)
					buffer[used++] = i < len ? token[i] : ' ';
				buffer[used] = '\0';
			}
			ParseTexMod(buffer, stage);
		} else if (!Dr_stricmp(token, "depthwrite")) {
			depthMaskBits = GLS_DEPTHMASK_TRUE;
			depthMaskExplicit = true;
		} else {
			ri.Printf(PrintWarning, "WARNING: unknown parameter '%s' in shader '%s'\n", token, shader.name);
			// Unlike an unknown keyword at shader level, one inside a stage fails the whole
			// shader.
			return false;
		}
	}

	// The script named no colour source, so one is chosen from the source blend factor. Stages
	// that are opaque or blend with GL_ONE or GL_SRC_ALPHA get identity lighting. Others, such as
	// "filter" with its GL_DST_COLOR factor, get plain identity.
	if (stage->rgbGen == ColorGenBad) {
		if (blendSrcBits == 0 || blendSrcBits == GLS_SRCBLEND_ONE || blendSrcBits == GLS_SRCBLEND_SRC_ALPHA)
			stage->rgbGen = ColorGenIdentityLighting;
		else
			stage->rgbGen = ColorGenIdentity;
	}
	// One times source plus zero times destination is simply an opaque draw. Clearing the bits
	// lets the tests for "no blending" in FinishShader and CollapseMultitexture recognize it, and
	// depth writes come back. This must follow the colour choice above, which reads blendSrcBits.
	if (blendSrcBits == GLS_SRCBLEND_ONE && blendDstBits == GLS_DSTBLEND_ZERO) {
		blendSrcBits = blendDstBits = 0;
		depthMaskBits = GLS_DEPTHMASK_TRUE;
	}
	// With these two colour generators a separate pass over alpha is not needed, so identity alpha
	// is marked as skippable.
	if (stage->alphaGen == AlphaGenIdentity &&
		(stage->rgbGen == ColorGenIdentity || stage->rgbGen == ColorGenLightingDiffuse))
		stage->alphaGen = AlphaGenSkip;
	stage->stateBits = atestBits | depthFuncBits | blendDstBits | depthMaskBits | blendSrcBits;
	return true;
}

// Appends one vertex deformation to the shader. The record is counted before its parameters are
// read, and its type is set once they have been; after a missing number the record stays counted
// with the type it had from ClearParseStorage.
static void ParseDeform(const char **text)
{
	const char *token = Token(text, false);
	if (!token[0]) {
		ri.Printf(PrintWarning, "WARNING: missing deform parm in shader '%s'\n", shader.name);
		return;
	}
	if (shader.numDeforms == MAX_SHADER_DEFORMS) {
		ri.Printf(PrintWarning, "WARNING: MAX_SHADER_DEFORMS in '%s'\n", shader.name);
		return;
	}
	DeformStage *ds = &shader.deforms[shader.numDeforms];
	shader.numDeforms++;

	if (!Dr_stricmp(token, "projectionShadow")) {
		ds->deformation = DeformProjectionShadow;
	} else if (!Dr_stricmp(token, "autosprite")) {
		ds->deformation = DeformAutosprite;
	} else if (!Dr_stricmp(token, "autosprite2")) {
		ds->deformation = DeformAutosprite2;
	} else if (!Dr_stricmpn(token, "text", 4)) {
		// For a bare "text" the fifth character is the terminator, which gives a negative n and so
		// text 0. "text3" gives 3, and "text9" is out of range and falls back to 0.
		int n = token[4] - '0';
		if (n < 0 || n > 7)
			n = 0;
		ds->deformation = DeformType(DeformText0 + n);
	} else if (!Dr_stricmp(token, "bulge")) {
		float *fields[] = {&ds->bulgeWidth, &ds->bulgeHeight, &ds->bulgeSpeed};
		if (!ParseNumbers(text, fields, 3, "WARNING: missing deformVertexes bulge parm in shader '%s'\n"))
			return;
		ds->deformation = DeformBulge;
	} else if (!Dr_stricmp(token, "wave")) {
		token = Token(text, false);
		if (!token[0]) {
			ri.Printf(PrintWarning, "WARNING: missing deformVertexes parm in shader '%s'\n", shader.name);
			return;
		}
		// The script gives a divisor and the shader stores its reciprocal: 100 becomes 0.01. Zero
		// cannot be inverted, so it is replaced by a spread of 100.
		if (atof(token) != 0) {
			ds->deformationSpread = 1.0f / float(atof(token));
		} else {
			ds->deformationSpread = 100.0f;
			ri.Printf(PrintWarning,
				"WARNING: illegal div value of 0 in deformVertexes command for shader '%s'\n", shader.name);
		}
		ParseWaveForm(text, &ds->deformationWave);
		ds->deformation = DeformWave;
	} else if (!Dr_stricmp(token, "normal")) {
		float *fields[] = {&ds->deformationWave.amplitude, &ds->deformationWave.frequency};
		if (!ParseNumbers(text, fields, 2, "WARNING: missing deformVertexes parm in shader '%s'\n"))
			return;
		ds->deformation = DeformNormal;
	} else if (!Dr_stricmp(token, "move")) {
		float *fields[] = {&ds->moveVector[0], &ds->moveVector[1], &ds->moveVector[2]};
		if (!ParseNumbers(text, fields, 3, "WARNING: missing deformVertexes parm in shader '%s'\n"))
			return;
		ParseWaveForm(text, &ds->deformationWave);
		ds->deformation = DeformMove;
	} else {
		ri.Printf(PrintWarning, "WARNING: unknown deformVertexes subtype '%s' found in shader '%s'\n", token,
			shader.name);
	}
}

// Loads six images named after the box and a side, for example "env/sky_rt.tga". A missing side
// gets the default image, so after this call the box has no gap caused by a missing file.
static void ParseSkyBox(const char *boxName, Image **box, int flags)
{
	static constexpr const char *suf[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
	for (int i = 0; i < 6; i++) {
		char pathname[MAX_QPATH];
		Com_sprintf(pathname, sizeof(pathname), "%s_%s.tga", boxName, suf[i]);
		box[i] = R_FindImageFile(pathname, 0, flags);
		if (!box[i])
			box[i] = tr.defaultImage;
	}
}

// Expects outer box, cloud height and inner box, with "-" for a box that is not wanted. Values are
// stored as they are read, but the shader becomes a sky at the very end: with one parameter
// missing and no stages or fog, ParseShader rejects it.
static void ParseSkyParms(const char **text)
{
	const char *token = Token(text, false);
	if (!token[0]) {
		ri.Printf(PrintWarning, "WARNING: 'skyParms' missing parameter in shader '%s'\n", shader.name);
		return;
	}
	if (strcmp(token, "-") != 0)
		ParseSkyBox(token, shader.sky.outerbox, ImageMipmap | ImagePicmip | ImageClampToEdge);
	token = Token(text, false);
	if (!token[0]) {
		ri.Printf(PrintWarning, "WARNING: 'skyParms' missing parameter in shader '%s'\n", shader.name);
		return;
	}
	shader.sky.cloudHeight = float(atof(token));
	if (shader.sky.cloudHeight == 0)
		shader.sky.cloudHeight = 512;
	// Acts at once on renderer-wide state instead of on the shader being parsed, so merely parsing
	// a sky shader changes the cloud coordinates.
	R_InitSkyTexCoords(shader.sky.cloudHeight);
	token = Token(text, false);
	if (!token[0]) {
		ri.Printf(PrintWarning, "WARNING: 'skyParms' missing parameter in shader '%s'\n", shader.name);
		return;
	}
	if (strcmp(token, "-") != 0)
		ParseSkyBox(token, shader.sky.innerbox, ImageMipmap | ImagePicmip);
	shader.isSky = 1;
}

// Takes a sort name or a plain number. Whatever is set here is kept by FinishShader, except that a
// sky, or a shader left with no stages, gets its own fixed sort value.
static void ParseSort(const char **text)
{
	const char *token = Token(text, false);
	if (!token[0]) {
		ri.Printf(PrintWarning, "WARNING: missing sort parameter in shader '%s'\n", shader.name);
		return;
	}
	static constexpr struct {
		const char *name;
		float sort;
	} sorts[] = {{"portal", SortPortal}, {"sky", SortEnvironment}, {"opaque", SortOpaque}, {"decal", SortDecal},
		{"seeThrough", SortSeeThrough}, {"banner", SortBanner}, {"additive", SortAdditive},
		{"nearest", SortNearest}, {"underwater", SortUnderwater}};
	for (const auto &s : sorts) {
		if (!Dr_stricmp(token, s.name)) {
			shader.sort = s.sort;
			return;
		}
	}
	// Text that is neither a name nor a number gives 0, which FinishShader treats as "not set" and
	// replaces by a value of its own.
	shader.sort = float(atof(token));
}

// Reads the fog colour and then the distance at which the fog is opaque. A bad colour fails the
// shader, whereas a missing distance just warns and leaves the distance unset.
static bool ParseFogParms(const char **text)
{
	if (!ParseVector(text, 3, shader.fogParms.color))
		return false;
	float *c = shader.fogParms.color;
	float luminance = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
	// A whole-number setting makes the colour fully grey; a fraction below 1 has integer part 0
	// and mixes. With 0.5, red (1, 0, 0) has luminance 0.2126 and becomes (0.6063, 0.1063,
	// 0.1063).
	if (r_greyscale->integer) {
		c[0] = c[1] = c[2] = luminance;
	} else if (r_greyscale->value != 0) {
		float g = r_greyscale->value;
		for (int i = 0; i < 3; i++)
			c[i] = c[i] * (1 - g) + luminance * g;
	}
	const char *token = Token(text, false);
	if (!token[0]) {
		// the line has ended already: skipping now would eat the next one
		ri.Printf(PrintWarning, "WARNING: missing parm for 'fogParms' keyword in shader '%s'\n", shader.name);
		return true;
	}
	shader.fogParms.depthForOpaque = float(atof(token));
	SkipLine(text);
	return true;
}

// Reads six numbers, of which the last two, in degrees, give the sun's direction. The result goes
// to tr and not to the shader, so the most recently parsed sun is the one in force. Missing
// numbers count as 0.
static void ParseSun(const char **text)
{
	float numbers[6] = {};
	bool lineEnded = false;
	for (float &n : numbers) {
		const char *token = Token(text, false);
		lineEnded = lineEnded || !token[0];
		n = lineEnded ? 0.0f : float(atof(token));
	}
	// First angle around the vertical axis, second above the horizon. Angles 0 and 90 give (0, 0,
	// 1), straight up; 90 and 0 give (0, 1, 0).
	float a = numbers[4] * (1.0f / 180.0f) * float(M_PI);
	float b = numbers[5] * (1.0f / 180.0f) * float(M_PI);
	tr.sunDirection[0] = cosf(b) * cosf(a);
	tr.sunDirection[1] = cosf(b) * sinf(a);
	tr.sunDirection[2] = sinf(b);
	// Extra words, which the extended keyword may have, are dropped. If the line has already
	// ended, skipping would take the following one.
	if (!lineEnded)
		SkipLine(text);
}

// The body of one shader definition, from "{" to its "}".
static bool ParseShader(const char **text)
{
	// Number of stages parsed so far, and the index of the next free one.
	int s = 0;
	const char *token = Token(text, true);
	if (token[0] != '{' || token[1] != '\0') {
		ri.Printf(PrintWarning, "WARNING: expecting '{', found '%s' instead in shader '%s'\n", token, shader.name);
		return false;
	}

	while (true) {
		token = Token(text, true);
		if (!token[0]) {
			ri.Printf(PrintWarning, "WARNING: no concluding '}' in shader %s\n", shader.name);
			return false;
		}
		if (token[0] == '}' && token[1] == '\0')
			break;
		if (token[0] == '{' && token[1] == '\0') {
			if (s >= MAX_SHADER_STAGES) {
				ri.Printf(PrintWarning, "WARNING: too many stages in shader %s (max is %i)\n", shader.name,
					MAX_SHADER_STAGES);
				return false;
			}
			// A stage becomes active after it has parsed completely. When one fails, the earlier
			// ones remain active, and FinishShader still processes them for the defaulted shader.
			if (!ParseStage(&stages[s], text))
				return false;
			stages[s].active = 1;
			s++;
			continue;
		}
		if (!Dr_stricmpn(token, "drer", 4)) {
			SkipLine(text);
		} else if (!Dr_stricmp(token, "jwmap_sun") || !Dr_stricmp(token, "jwmap_sunExt")) {
			// These names must be tested before the general "jwmap" prefix further down, which
			// would otherwise match them too and skip the line unread.
			ParseSun(text);
		} else if (!Dr_stricmp(token, "deformVertexes")) {
			ParseDeform(text);
		} else if (!Dr_stricmp(token, "tesssize")) {
			SkipLine(text);
		} else if (!Dr_stricmp(token, "clampTime")) {
			token = Token(text, false);
			if (token[0])
				shader.clampTime = float(atof(token));
		} else if (!Dr_stricmpn(token, "jwmap", 5)) {
			SkipLine(text);
		} else if (!Dr_stricmp(token, "surfaceParm")) {
			token = Token(text, false);
			// A name outside the table is ignored without a warning.
			for (const InfoParm &parm : infoParms) {
				if (!Dr_stricmp(token, parm.name)) {
					shader.surfaceFlags |= parm.surfaceFlags;
					shader.contentFlags |= parm.contents;
					break;
				}
			}
		} else if (!Dr_stricmp(token, "nomipmaps")) {
			// Turning off mipmaps also turns off picmip. Both have to stand before the stages they
			// are meant for, because images are loaded while stages are parsed.
			shader.noMipMaps = 1;
			shader.noPicMip = 1;
		} else if (!Dr_stricmp(token, "nopicmip")) {
			shader.noPicMip = 1;
		} else if (!Dr_stricmp(token, "polygonOffset")) {
			shader.polygonOffset = 1;
		} else if (!Dr_stricmp(token, "entityMergable")) {
			shader.entityMergable = 1;
		} else if (!Dr_stricmp(token, "fogParms")) {
			if (!ParseFogParms(text))
				return false;
		} else if (!Dr_stricmp(token, "portal")) {
			// Equivalent to "sort portal". A later "sort" line replaces it.
			shader.sort = SortPortal;
		} else if (!Dr_stricmp(token, "skyparms")) {
			ParseSkyParms(text);
		} else if (!Dr_stricmp(token, "light")) {
			Token(text, false);
		} else if (!Dr_stricmp(token, "cull")) {
			token = Token(text, false);
			if (!token[0])
				ri.Printf(PrintWarning, "WARNING: missing cull parms in shader '%s'\n", shader.name);
			else if (!Dr_stricmp(token, "none") || !Dr_stricmp(token, "twosided") || !Dr_stricmp(token, "disable"))
				shader.cullType = CullTwoSided;
			else if (!Dr_stricmp(token, "back") || !Dr_stricmp(token, "backside") ||
					 !Dr_stricmp(token, "backsided"))
				shader.cullType = CullBack;
			else
				ri.Printf(PrintWarning, "WARNING: invalid cull parm '%s' in shader '%s'\n", token, shader.name);
		} else if (!Dr_stricmp(token, "sort")) {
			ParseSort(text);
		} else {
			// editors and map compilers write keywords of their own; the
			// renderer needs nothing from them
			ri.Printf(PrintDeveloper, "WARNING: unknown general shader parameter '%s' in '%s'\n", token,
				shader.name);
			SkipLine(text);
		}
	}

	// A definition that draws nothing is useless unless it is a sky or a fog volume. The false
	// answer marks the shader as defaulted in R_FindShader.
	if (s == 0 && !shader.isSky && !(shader.contentFlags & SHADER_CONTENTS_FOG))
		return false;
	shader.explicitlyDefined = 1;
	return true;
}

// [SECTION] FINISHING ---------------------------------------------------------------

static void ClearParseStorage()
{
	// Must run before a new shader is parsed, as the parser relies on zero meaning "not set", for
	// instance for sort and for the counts.
	memset(&shader, 0, sizeof(shader));
	memset(stages, 0, sizeof(stages));
	for (int i = 0; i < MAX_SHADER_STAGES; i++) {
		// The memset has wiped these links too, and ParseTexMod writes through them. The second
		// bundle gets none: it receives modifiers just by taking over another bundle in
		// CollapseMultitexture.
		stages[i].bundle[0].texMods = texMods[i];
		// Zero would count as a real video handle, so "no video" has to be stated explicitly.
		stages[i].bundle[0].videoMapHandle = -1;
		stages[i].bundle[1].videoMapHandle = -1;
	}
}

// Sort keys of queued draw surfaces hold sorted indexes: those at or above
// the new shader's place move up one. Every command kind is stepped over so
// that no draw-surfaces command after a screenshot or a colour mask is
// missed.
static void R_ResortDrawSurfaces(int from)
{
	if (!backEndData)
		return;
	RenderCommandList *list = &backEndData->commands;
	int at = 0;
	// Rounds a command's size up to the alignment of the buffer; with an alignment of 8, 20 bytes
	// would take 24. The step must match what was used when the command was queued, or the next id
	// would be read from the wrong place.
	auto size = [](size_t bytes) { return int((bytes + RENDER_COMMAND_ALIGN - 1) & ~size_t(RENDER_COMMAND_ALIGN - 1)); };
	while (at + int(sizeof(int32_t)) <= list->used) {
		int32_t id;
		// Copied out instead of read through a cast pointer, since the buffer is raw bytes.
		memcpy(&id, list->cmds + at, sizeof(id));
		int step;
		switch (id) {
		case RenderCommandSetColor: step = size(sizeof(SetColorCommand)); break;
		case RenderCommandStretchPic: step = size(sizeof(StretchPicCommand)); break;
		case RenderCommandDrawBuffer: step = size(sizeof(DrawBufferCommand)); break;
		case RenderCommandSwapBuffers: step = size(sizeof(SwapBuffersCommand)); break;
		case RenderCommandScreenshot: step = size(sizeof(ScreenshotCommand)); break;
		case RenderCommandVideoFrame: step = size(sizeof(VideoFrameCommand)); break;
		case RenderCommandColorMask: step = size(sizeof(ColorMaskCommand)); break;
		case RenderCommandClearDepth: step = size(sizeof(ClearDepthCommand)); break;
		case RenderCommandDrawSurfaces: {
			step = size(sizeof(DrawSurfsCommand));
			if (at + step > list->used)
				return;
			auto *cmd = reinterpret_cast<DrawSurfsCommand *>(list->cmds + at);
			for (int i = 0; i < cmd->numDrawSurfs; i++) {
				uint32_t &sort = cmd->drawSurfs[i].sort;
				// The shader's sorted index sits in the key from bit 17 up, log2(MAX_SHADERS) bits
				// wide, so MAX_SHADERS must be a power of two. With from = 5, a key holding 7 now
				// holds 8 and one holding 4 is unchanged; the other bits are preserved.
				uint32_t field = (sort >> 17) & (MAX_SHADERS - 1);
				if (int(field) >= from)
					sort = (sort & ~(uint32_t(MAX_SHADERS - 1) << 17)) | (((field + 1) & (MAX_SHADERS - 1)) << 17);
			}
			break;
		}
		// An id without a known size, including an end marker, stops the walk, as there is no way
		// to tell where the next command starts.
		default: return;
		}
		at += step;
	}
}

// Copies the parse-time shader to hunk memory and enters it in three places: tr.shaders by handle,
// tr.sortedShaders by sort value, and the name hash. Handles stay fixed for good, while sorted
// indexes shift as shaders arrive. FinishShader must have settled the sort value and the pass
// count first.
static Shader *GeneratePermanentShader()
{
	// With the table full, the caller gets the default shader. Nothing is stored under the
	// requested name, so the next request for it parses everything again.
	if (tr.numShaders == MAX_SHADERS) {
		ri.Printf(PrintWarning, "WARNING: GeneratePermanentShader - MAX_SHADERS hit\n");
		return tr.defaultShader;
	}
	Shader *newShader = static_cast<Shader *>(ri.Hunk_Alloc(int(sizeof(Shader)), h_low));
	*newShader = shader;
	// The pass that lays fog over a surface: up to opaque sort it touches exactly the depths
	// already drawn. Later surfaces get none, unless the shader is itself a fog volume.
	if (shader.sort <= SortOpaque)
		newShader->fogPass = FogPassEqual;
	else if (shader.contentFlags & SHADER_CONTENTS_FOG)
		newShader->fogPass = FogPassLessEqual;
	else
		newShader->fogPass = FogPassNone;

	tr.shaders[tr.numShaders] = newShader;
	newShader->index = tr.numShaders;
	tr.sortedShaders[tr.numShaders] = newShader;
	newShader->sortedIndex = tr.numShaders;
	tr.numShaders++;

	// The plain struct copy above does not supply the permanent stages, so the slots are emptied
	// and then filled with hunk copies.
	for (int i = 0; i < MAX_SHADER_STAGES; i++)
		newShader->stages[i] = nullptr;
	int copied = 0;
	for (int i = 0; i < newShader->numUnfoggedPasses; i++) {
		if (!stages[i].active)
			break;
		ShaderStage *copy = static_cast<ShaderStage *>(ri.Hunk_Alloc(int(sizeof(ShaderStage)), h_low));
		*copy = stages[i];
		// Modifiers still point into texMods, which the next parsed shader overwrites, so each
		// bundle that has some needs its own copy. A bundle without modifiers must not keep the
		// parse-time pointer.
		for (TextureBundle &bundle : copy->bundle) {
			if (bundle.numTexMods <= 0 || !bundle.texMods) {
				bundle.texMods = nullptr;
				continue;
			}
			int bytes = bundle.numTexMods * int(sizeof(TexMod));
			auto *mods = static_cast<TexMod *>(ri.Hunk_Alloc(bytes, h_low));
			memcpy(mods, bundle.texMods, size_t(bytes));
			bundle.texMods = mods;
		}
		newShader->stages[i] = copy;
		copied++;
	}
	// a stage dropped for want of an image ends the list: the pass count
	// must not reach past the stages that exist
	newShader->numUnfoggedPasses = copied;

	// sorted insertion: equal sort values keep registration order
	int p = tr.numShaders - 2;
	// The new shader is already counted, so the old ones end at numShaders - 2. Shaders with a
	// larger sort value move up one. Inserting 3 into 3, 3, 6 moves the 6 and places the new one
	// at index 2, after its equals.
	for (; p >= 0; p--) {
		if (tr.sortedShaders[p]->sort <= newShader->sort)
			break;
		tr.sortedShaders[p + 1] = tr.sortedShaders[p];
		tr.sortedShaders[p + 1]->sortedIndex++;
	}
	p++;
	tr.sortedShaders[p] = newShader;
	newShader->sortedIndex = p;
	// Surfaces queued earlier in the frame carry sorted indexes from before the insertion; without
	// this they would be drawn with the neighbouring shader.
	R_ResortDrawSurfaces(p);

	int hash = R_ShaderNameHash(newShader->name, FILE_HASH_SIZE);
	// Newest first: R_FindShaderByName, which ignores the lightmap index, thus returns the most
	// recently added shader of a name.
	newShader->next = hashTable[hash];
	hashTable[hash] = newShader;
	return newShader;
}

// Removes stage s and closes the gap, so the active stages stay contiguous. The caller must look
// at index s again, because the following stage now stands there.
static void DetailStageRemove(int s)
{
	int i = s;
	for (; i < MAX_SHADER_STAGES - 1; i++) {
		// Once an inactive stage has been copied down, the list is properly ended and nothing
		// beyond it needs to move.
		bool last = !stages[i + 1].active;
		stages[i] = stages[i + 1];
		if (last)
			break;
	}
	// Reached when the shift ran through to the last slot without meeting an inactive stage. That
	// slot would otherwise remain as a second copy of the stage before it.
	if (i == MAX_SHADER_STAGES - 1)
		memset(&stages[MAX_SHADER_STAGES - 1], 0, sizeof(ShaderStage));
	for (int k = 0; k < MAX_SHADER_STAGES; k++)
		if (!stages[k].active && !stages[k].bundle[0].texMods)
			stages[k].bundle[0].texMods = texMods[k];
}

// Reduces a shader with several stages to stage 0, lit by vertex colours. Opaque shaders keep the
// most picture-like image; others keep their first stage that is not a lightmap. The caller
// guarantees at least two stages and must have settled shader.sort already.
static void VertexLightingCollapse()
{
	if (shader.sort == SortOpaque) {
		int bestRank = -999999;
		ShaderStage *best = nullptr;
		for (ShaderStage &stage : stages) {
			if (!stage.active)
				break;
			int rank = 0;
			if (stage.bundle[0].isLightmap)
				rank -= 100;
			if (stage.bundle[0].tcGen != TexCoordGenTexture)
				rank -= 5;
			if (stage.bundle[0].numTexMods)
				rank -= 5;
			if (stage.rgbGen != ColorGenIdentityLighting && stage.rgbGen != ColorGenIdentity)
				rank -= 3;
			if (rank > bestRank) {
				bestRank = rank;
				best = &stage;
			}
		}
		if (best)
			stages[0].bundle[0] = best->bundle[0];
		// The chosen image may come from a blended stage, but it is now the sole pass of an opaque
		// surface, so it must cover and write depth.
		stages[0].stateBits &= ~(GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS);
		stages[0].stateBits |= GLS_DEPTHMASK_TRUE;
		// Reads the lightmap index before FinishShader resets it to LightmapNone: a surface that
		// came with a lightmap uses its vertex colours, and one without is lit dynamically.
		stages[0].rgbGen = shader.lightmapIndex == LightmapNone ? ColorGenLightingDiffuse : ColorGenExactVertex;
		stages[0].alphaGen = AlphaGenSkip;
	} else {
		if (stages[0].bundle[0].isLightmap)
			stages[0] = stages[1];
		// Such pairs fade two stages against each other, one rising while the other falls. With
		// one of them gone the remaining stage would pulse or be tinted by half the effect, so it
		// gets a steady colour instead.
		bool oneMinusEntity = stages[0].rgbGen == ColorGenOneMinusEntity || stages[1].rgbGen == ColorGenOneMinusEntity;
		bool sawPair = stages[0].rgbGen == ColorGenWave && stages[1].rgbGen == ColorGenWave &&
					   ((stages[0].rgbWave.func == WaveSawtooth && stages[1].rgbWave.func == WaveInverseSawtooth) ||
						   (stages[0].rgbWave.func == WaveInverseSawtooth && stages[1].rgbWave.func == WaveSawtooth));
		if (oneMinusEntity || sawPair)
			stages[0].rgbGen = ColorGenIdentityLighting;
	}
	for (int i = 1; i < MAX_SHADER_STAGES; i++) {
		if (!stages[i].active)
			continue;
		// This clears the stage record and not its modifiers. Stage 0 may now point at another
		// stage's row of texMods, which has to stay intact until GeneratePermanentShader copies
		// it.
		memset(&stages[i], 0, sizeof(stages[i]));
		stages[i].bundle[0].texMods = texMods[i];
	}
}

// One pair of blend states that can be drawn in a single pass: the low state bytes of both stages,
// how the second texture is combined, and the blend state of the merged pass.
struct CollapseRow {
	int blendA, blendB, multitextureEnv, multitextureBlend;
};

// 0x13 (GL_DST_COLOR, GL_ZERO) and 0x31 (GL_ZERO, GL_SRC_COLOR) both multiply the screen by the
// texture, hence the four mixed rows. 0x22 adds. A first value of 0 is an opaque first stage, and
// the merged pass is then opaque too.
static constexpr CollapseRow collapse[] = {
	{0, 0x31, SHADER_GL_MODULATE, 0},
	{0, 0x13, SHADER_GL_MODULATE, 0},
	{0x13, 0x13, SHADER_GL_MODULATE, 0x13},
	{0x31, 0x13, SHADER_GL_MODULATE, 0x13},
	{0x13, 0x31, SHADER_GL_MODULATE, 0x13},
	{0x31, 0x31, SHADER_GL_MODULATE, 0x13},
	{0, 0x22, SHADER_GL_ADD, 0},
	{0x22, 0x22, SHADER_GL_ADD, 0x22},
};

static bool SameWave(const WaveForm &a, const WaveForm &b)
{
	return a.func == b.func && a.base == b.base && a.amplitude == b.amplitude && a.phase == b.phase &&
		   a.frequency == b.frequency;
}

// Merges the first two stages into one that uses two texture units, and moves later stages down.
// It changes nothing before all the checks have passed, so a false answer leaves the stages as
// they were. FinishShader calls it once, so at most one pair is merged.
static bool CollapseMultitexture()
{
	if (!drglActiveTextureARB)
		return false;
	if (!stages[0].active || !stages[1].active)
		return false;
	// Depth function, alpha test and other state must agree, because one pass has one setting.
	// Blending is judged by the table instead, and depth writing is taken from the first stage.
	constexpr uint32_t keep = ~uint32_t(GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS | GLS_DEPTHMASK_TRUE);
	if ((stages[0].stateBits & keep) != (stages[1].stateBits & keep))
		return false;
	int abits = int(stages[0].stateBits & 0xFF), bbits = int(stages[1].stateBits & 0xFF);
	const CollapseRow *row = nullptr;
	for (const CollapseRow &r : collapse) {
		if (r.blendA == abits && r.blendB == bbits) {
			row = &r;
			break;
		}
	}
	if (!row)
		return false;
	if (row->multitextureEnv == SHADER_GL_ADD && !glConfig.textureEnvAddAvailable)
		return false;
	// A single pass has one colour and one alpha source, so both stages must use the same
	// generator, and for waves the same numbers.
	if (stages[0].rgbGen != stages[1].rgbGen || stages[0].alphaGen != stages[1].alphaGen)
		return false;
	// An additive pair needs identity colour on both stages; the check above has already made sure
	// that the two are equal.
	if (row->multitextureEnv == SHADER_GL_ADD && stages[0].rgbGen != ColorGenIdentity)
		return false;
	if (stages[0].rgbGen == ColorGenWave && !SameWave(stages[0].rgbWave, stages[1].rgbWave))
		return false;
	if (stages[0].alphaGen == AlphaGenWave && !SameWave(stages[0].alphaWave, stages[1].alphaWave))
		return false;

	// Whichever stage held the lightmap, it ends up in bundle[1]. ChooseStageIterator relies on
	// that order for its lightmapped fast path.
	if (stages[0].bundle[0].isLightmap) {
		TextureBundle lightmap = stages[0].bundle[0];
		stages[0].bundle[0] = stages[1].bundle[0];
		stages[0].bundle[1] = lightmap;
	} else {
		stages[0].bundle[1] = stages[1].bundle[0];
	}
	shader.multitextureEnv = row->multitextureEnv;
	// For an opaque stage followed by "blendfunc filter" the low bytes are 0 and 0x13, the second
	// row matches, and the merged stage is opaque again.
	stages[0].stateBits = (stages[0].stateBits & ~0xFFu) | uint32_t(row->multitextureBlend);

	TexMod *freed = stages[1].bundle[0].texMods;
	for (int i = 1; i < MAX_SHADER_STAGES - 1; i++)
		stages[i] = stages[i + 1];
	memset(&stages[MAX_SHADER_STAGES - 1], 0, sizeof(ShaderStage));
	// the moved-out stage's modifier slots go to the cleared last stage
	// unless the merged bundle still uses them
	if (freed != stages[0].bundle[1].texMods && freed != stages[0].bundle[0].texMods)
		stages[MAX_SHADER_STAGES - 1].bundle[0].texMods = freed;
	return true;
}

// Picks the drawing routine: sky, one of two special routines for common single-pass shaders, or
// the general one. It depends on numUnfoggedPasses and multitextureEnv, so it has to run after the
// stages were collapsed.
static void ChooseStageIterator()
{
	if (shader.isSky) {
		shader.optimalStageIteratorFunc = StageIteratorSky;
		return;
	}
	shader.optimalStageIteratorFunc = StageIteratorGeneric;
	// The special routines handle one pass, so a shader with more stays with the general one.
	// r_ignoreFastPath forces that for the others too.
	if (r_ignoreFastPath->integer || shader.numUnfoggedPasses != 1)
		return;
	const ShaderStage &s = stages[0];
	if (s.rgbGen == ColorGenLightingDiffuse && s.alphaGen == AlphaGenIdentity &&
		s.bundle[0].tcGen == TexCoordGenTexture && !shader.polygonOffset && !shader.multitextureEnv &&
		!shader.numDeforms) {
		shader.optimalStageIteratorFunc = StageIteratorVertexLitTexture;
	} else if (s.rgbGen == ColorGenIdentity && s.alphaGen == AlphaGenIdentity &&
			   s.bundle[0].tcGen == TexCoordGenTexture && s.bundle[1].tcGen == TexCoordGenLightmap &&
			   !shader.polygonOffset && !shader.numDeforms && shader.multitextureEnv) {
		shader.optimalStageIteratorFunc = StageIteratorLightmappedMultitexture;
	}
}

// Turns the parse-time storage into a registered shader: cleans the stages, fills in defaults,
// settles the sort value, collapses passes and hands over to GeneratePermanentShader. Parsed,
// image-made and defaulted shaders all pass through here, so a failed script also gets an entry
// under its name.
static Shader *FinishShader()
{
	bool hasLightmapStage = false;
	// Sky overrides whatever the script said about sorting, while polygonOffset just supplies a
	// value when there is none.
	if (shader.isSky)
		shader.sort = SortEnvironment;
	if (shader.polygonOffset && shader.sort == 0)
		shader.sort = SortDecal;

	int s = 0;
	while (s < MAX_SHADER_STAGES && stages[s].active) {
		ShaderStage *stage = &stages[s];
		if (!stage->bundle[0].image[0]) {
			ri.Printf(PrintWarning, "Shader %s has a stage with no image\n", shader.name);
			stage->active = 0;
			s++;
			continue;
		}
		if (stage->isDetail && !r_detailtextures->integer) {
			// The next stage has moved into slot s, so s is not advanced; otherwise that stage
			// would go unchecked.
			DetailStageRemove(s);
			continue;
		}
		if (stage->bundle[0].isLightmap) {
			if (stage->bundle[0].tcGen == TexCoordGenBad)
				stage->bundle[0].tcGen = TexCoordGenLightmap;
			hasLightmapStage = true;
		} else if (stage->bundle[0].tcGen == TexCoordGenBad) {
			stage->bundle[0].tcGen = TexCoordGenTexture;
		}
		// Matters when this stage and the first one both blend, that is, when the surface as a
		// whole is translucent. Fog is then applied by fading the stage's own colours: rgb for
		// additive blending, alpha for ordinary alpha blending, both for premultiplied colours.
		if ((stage->stateBits & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)) &&
			(stages[0].stateBits & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS))) {
			uint32_t src = stage->stateBits & GLS_SRCBLEND_BITS, dst = stage->stateBits & GLS_DSTBLEND_BITS;
			if ((src == GLS_SRCBLEND_ONE && dst == GLS_DSTBLEND_ONE) || (src == GLS_SRCBLEND_ZERO && dst == 0x40))
				stage->adjustColorsForFog = FogAdjustRgb;
			else if (src == GLS_SRCBLEND_SRC_ALPHA && dst == GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA)
				stage->adjustColorsForFog = FogAdjustAlpha;
			else if (src == GLS_SRCBLEND_ONE && dst == GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA)
				stage->adjustColorsForFog = FogAdjustRgba;
			// The first blended stage decides: one that writes depth is drawn with the see-through
			// surfaces, and one that does not goes with the blended ones. Later stages find the
			// value set.
			if (shader.sort == 0)
				shader.sort = (stage->stateBits & GLS_DEPTHMASK_TRUE) ? SortSeeThrough : SortBlend;
		}
		s++;
	}
	int stageCount = s;
	// Has to happen before the collapse below, since VertexLightingCollapse chooses its method by
	// comparing with SortOpaque.
	if (shader.sort == 0)
		shader.sort = SortOpaque;

	// Vertex lighting applies when r_vertexLight is on outside a full-screen menu, or when
	// tamselspeedupengine is 0. It is tried first, because a single remaining stage leaves nothing
	// to merge.
	if (stageCount > 1 && ((r_vertexLight->integer && !r_uifullscreen->integer) || tamselspeedupengine == 0)) {
		VertexLightingCollapse();
		stageCount = 1;
		// The lightmap has been given up along with its stage, so the check below also resets the
		// shader's lightmap index.
		hasLightmapStage = false;
	} else if (stageCount > 1 && CollapseMultitexture()) {
		stageCount--;
	}

	if (shader.lightmapIndex >= 0 && !hasLightmapStage) {
		ri.Printf(PrintDeveloper, "WARNING: shader '%s' has lightmap but no lightmap stage!\n", shader.name);
		shader.lightmapIndex = LightmapNone;
	}
	shader.numUnfoggedPasses = stageCount;
	// No stage at all, as with a pure fog volume or a definition that failed before its first
	// stage. This replaces the sort value set earlier.
	if (stageCount == 0 && !shader.isSky)
		shader.sort = SortFog;
	ChooseStageIterator();
	return GeneratePermanentShader();
}

// [SECTION] REGISTRY ----------------------------------------------------------------

// The script text of a shader name: the text after its name token, or null.
static const char *FindShaderInShaderText(const char *shadername)
{
	if (!s_shaderText)
		return nullptr;
	// Looks in the name's bucket first. Entries point before the name, so reading one token yields
	// the name and leaves p at the body's "{", where ParseShader expects it.
	int hash = R_ShaderNameHash(shadername, MAX_SHADERTEXT_HASH);
	if (shaderTextHashTable[hash]) {
		for (int i = 0; shaderTextHashTable[hash][i]; i++) {
			const char *p = shaderTextHashTable[hash][i];
			const char *token = COM_ParseExt(&p, true);
			if (!Dr_stricmp(token, shadername))
				return p;
		}
	}
	// Not in the index, so the whole text is walked, skipping from definition to definition. A
	// name without a script takes this path before its image file is tried.
	const char *p = s_shaderText;
	while (true) {
		const char *token = COM_ParseExt(&p, true);
		if (!token[0])
			return nullptr;
		if (!Dr_stricmp(token, shadername))
			return p;
		SkipBracedSection(&p, 0);
		if (!p)
			return nullptr;
	}
}

// Matches name and lightmap index, except that a defaulted shader matches for any index. A name
// that has failed once is therefore not searched for again with another lightmap.
static Shader *FindInHash(const char *strippedName, int hash, int lightmapIndex)
{
	for (Shader *sh = hashTable[hash]; sh; sh = sh->next) {
		if ((sh->lightmapIndex == lightmapIndex || sh->defaultShader) && !Dr_stricmp(sh->name, strippedName))
			return sh;
	}
	return nullptr;
}

// The stages of a shader made straight from an image.
static void ImageStages(Image *image)
{
	stages[0].bundle[0].image[0] = image;
	stages[0].active = 1;
	// Named lightmap values need one stage, or two for the white image; real lightmap numbers take
	// the default case. LightmapNone is lit dynamically and LightmapByVertex uses the stored
	// vertex colours.
	switch (shader.lightmapIndex) {
	case LightmapNone:
		stages[0].rgbGen = ColorGenLightingDiffuse;
		stages[0].stateBits = GLS_DEPTHMASK_TRUE;
		break;
	case LightmapByVertex:
		stages[0].rgbGen = ColorGenExactVertex;
		stages[0].alphaGen = AlphaGenSkip;
		stages[0].stateBits = GLS_DEPTHMASK_TRUE;
		break;
	case Lightmap2D:
		stages[0].rgbGen = ColorGenVertex;
		stages[0].alphaGen = AlphaGenVertex;
		// For flat drawing such as menus: blended by alpha, without a depth test and without
		// writing depth.
		stages[0].stateBits = GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
		break;
	case LightmapWhiteImage:
		stages[0].bundle[0].image[0] = tr.whiteImage;
		stages[0].rgbGen = ColorGenIdentityLighting;
		stages[0].stateBits = GLS_DEPTHMASK_TRUE;
		stages[1].bundle[0].image[0] = image;
		stages[1].active = 1;
		stages[1].rgbGen = ColorGenIdentity;
		stages[1].stateBits = 0x3 | GLS_DSTBLEND_ZERO;
		break;
	default:
		// Lightmap first, then the picture multiplied over it. State bytes 0 and 0x13 and equal
		// generators let CollapseMultitexture merge them into one pass where multitexture exists.
		// An index that has no lightmap gets white.
		stages[0].bundle[0].image[0] =
			tr.lightmaps && shader.lightmapIndex < tr.numLightmaps ? tr.lightmaps[shader.lightmapIndex] : tr.whiteImage;
		stages[0].bundle[0].isLightmap = 1;
		stages[0].rgbGen = ColorGenIdentity;
		stages[0].stateBits = GLS_DEPTHMASK_TRUE;
		stages[1].bundle[0].image[0] = image;
		stages[1].active = 1;
		stages[1].rgbGen = ColorGenIdentity;
		stages[1].stateBits = 0x3 | GLS_DSTBLEND_ZERO;
		break;
	}
}

// Resets the parse-time storage and names the new shader. The name must be in place before
// parsing, since the warnings quote it and $lightmap reads the index.
static void StartShader(const char *name, int lightmapIndex)
{
	ClearParseStorage();
	Dr_strncpyz(shader.name, name, sizeof(shader.name));
	shader.lightmapIndex = lightmapIndex;
	// Requests every kind of vertex data for shaders started here.
	shader.needsNormal = shader.needsST1 = shader.needsST2 = shader.needsColor = 1;
}

// Finds a shader or makes one, in this order: already registered, script text, image file of that
// name, and finally a defaulted entry. The answer is a usable shader even on failure; callers that
// care check defaultShader. mipRawImage matters for the image case alone.
Shader *R_FindShader(const char *name, int lightmapIndex, bool mipRawImage)
{
	if (!name || !name[0])
		return tr.defaultShader;
	// A map without lightmaps has numLightmaps 0, so index 0 already becomes vertex lighting. This
	// must come before the lookup, so that the search uses the corrected index.
	if (lightmapIndex >= tr.numLightmaps) {
		lightmapIndex = LightmapByVertex;
	} else if (lightmapIndex < Lightmap2D) {
		ri.Printf(PrintWarning, "WARNING: shader '%s' has invalid lightmap index of %d\n", name, lightmapIndex);
		lightmapIndex = LightmapByVertex;
	}
	char strippedName[MAX_QPATH];
	COM_StripExtension(name, strippedName, sizeof(strippedName));
	int hash = R_ShaderNameHash(strippedName, FILE_HASH_SIZE);
	if (Shader *found = FindInHash(strippedName, hash, lightmapIndex))
		return found;

	StartShader(strippedName, lightmapIndex);
	const char *text = FindShaderInShaderText(strippedName);
	if (text) {
		if (r_printShaders->integer)
			ri.Printf(PrintAll, "*SHADER* %s\n", name);
		// After a failed parse the shader is still finished and registered, marked as defaulted.
		// Later requests then find it in the hash instead of parsing and warning again.
		if (!ParseShader(&text))
			shader.defaultShader = 1;
		return FinishShader();
	}

	int flags = mipRawImage ? ImageMipmap | ImagePicmip : ImageClampToEdge;
	// Uses the name as given, extension included, whereas the registry and the scripts know it
	// without one.
	Image *image = R_FindImageFile(name, 0, flags);
	if (!image) {
		ri.Printf(PrintDeveloper, "Couldn't find image file for shader %s\n", name);
		shader.defaultShader = 1;
		return FinishShader();
	}
	ImageStages(image);
	return FinishShader();
}

// Registers an image already in memory under a name, without looking for a script and without
// stripping an extension. If the name is already registered with that lightmap index, the old
// shader is returned and the image is not used.
qhandle_t RE_RegisterShaderFromImage(const char *name, int lightmapIndex, Image *image)
{
	if (!name)
		return 0;
	int hash = R_ShaderNameHash(name, FILE_HASH_SIZE);
	if (lightmapIndex >= tr.numLightmaps)
		lightmapIndex = LightmapWhiteImage;
	if (Shader *found = FindInHash(name, hash, lightmapIndex))
		return found->index;
	StartShader(name, lightmapIndex);
	ImageStages(image);
	return FinishShader()->index;
}

// Looks up a registered name regardless of lightmap index, and loads nothing. An unknown name
// gives tr.defaultShader, so callers can compare with that.
Shader *R_FindShaderByName(const char *name)
{
	if (!name || !name[0])
		return tr.defaultShader;
	char strippedName[MAX_QPATH];
	COM_StripExtension(name, strippedName, sizeof(strippedName));
	for (Shader *sh = hashTable[R_ShaderNameHash(strippedName, FILE_HASH_SIZE)]; sh; sh = sh->next)
		if (!Dr_stricmp(sh->name, strippedName))
			return sh;
	return tr.defaultShader;
}

// Common part of the registration calls. The length check keeps the stripped copy in R_FindShader
// from being truncated, which could make two long names look alike.
static qhandle_t RegisterShader(const char *name, int lightmapIndex, bool mipRawImage)
{
	if (!name)
		return 0;
	if (strlen(name) >= MAX_QPATH) {
		ri.Printf(PrintAll, "Shader name exceeds MAX_QPATH\n");
		return 0;
	}
	Shader *sh = R_FindShader(name, lightmapIndex, mipRawImage);
	// Handle 0 means "not found" to the caller. That is also the default shader's own index,
	// because CreateInternalShaders registers it first, so drawing with a failed handle shows the
	// default.
	return sh->defaultShader ? 0 : sh->index;
}

qhandle_t RE_RegisterShaderLightMap(const char *name, int lightmapIndex)
{
	return RegisterShader(name, lightmapIndex, true);
}

qhandle_t RE_RegisterShader(const char *name)
{
	return RegisterShader(name, Lightmap2D, true);
}

qhandle_t RE_RegisterShaderNoMip(const char *name)
{
	return RegisterShader(name, Lightmap2D, false);
}

// Handles come from outside the renderer, so they are range-checked before indexing; a wrong one
// gives the default shader and a warning.
Shader *R_GetShaderByHandle(qhandle_t handle)
{
	if (handle < 0 || handle >= tr.numShaders) {
		ri.Printf(PrintWarning, "R_GetShaderByHandle: out of range hShader '%d'\n", handle);
		return tr.defaultShader;
	}
	return tr.shaders[handle];
}

// The shader of a name for remapping, registered when not yet known.
static Shader *RemapTarget(const char *name)
{
	Shader *sh = R_FindShaderByName(name);
	// If registering fails, the handle is 0 and the lookup returns tr.defaultShader, which is what
	// R_RemapShader tests for.
	if (sh == tr.defaultShader || sh->defaultShader) {
		qhandle_t h = RE_RegisterShaderLightMap(name, 0);
		sh = R_GetShaderByHandle(h);
	}
	return sh;
}

// Makes one shader be drawn in place of another by name. Both must resolve to real shaders,
// otherwise nothing changes.
void R_RemapShader(const char *shaderName, const char *newShaderName, const char *timeOffset)
{
	if (!shaderName || !newShaderName)
		return;
	Shader *sh = RemapTarget(shaderName);
	if (sh == tr.defaultShader || sh->defaultShader) {
		ri.Printf(PrintWarning, "WARNING: R_RemapShader: shader %s not found\n", shaderName);
		return;
	}
	Shader *sh2 = RemapTarget(newShaderName);
	if (sh2 == tr.defaultShader || sh2->defaultShader) {
		ri.Printf(PrintWarning, "WARNING: R_RemapShader: new shader %s not found\n", newShaderName);
		return;
	}
	char strippedName[MAX_QPATH];
	COM_StripExtension(shaderName, strippedName, sizeof(strippedName));
	// The same name may be registered once per lightmap, and each of those entries has to be
	// redirected. Remapping a shader to itself stores null and thereby undoes an earlier remap.
	for (Shader *s = hashTable[R_ShaderNameHash(strippedName, FILE_HASH_SIZE)]; s; s = s->next) {
		if (!Dr_stricmp(s->name, strippedName))
			s->remappedShader = s == sh2 ? nullptr : sh2;
	}
	// The target must not be redirected in turn. After A to B and then B to A, A has no remap and
	// B points to A, so no circle arises.
	sh2->remappedShader = nullptr;
	// Stored in the target, so it affects every shader remapped to it and also its direct use.
	if (timeOffset)
		sh2->timeOffset = float(atof(timeOffset));
}

// Reads every script file, keeps those whose definitions all close, and
// indexes the joined text by name.
static void ScanAndLoadShaderFiles()
{
	int numShaderFiles = 0;
	char **shaderFiles = ri.FS_ListFiles ? ri.FS_ListFiles("scripts", ".shader", &numShaderFiles) : nullptr;
	if (!shaderFiles || !numShaderFiles) {
		ri.Printf(PrintWarning, "WARNING: no shader files found\n");
		if (shaderFiles)
			ri.FS_FreeFileList(shaderFiles);
		return;
	}
	// The static arrays below hold this many entries; further files are not read.
	if (numShaderFiles > MAX_SHADER_FILES)
		numShaderFiles = MAX_SHADER_FILES;

	static char *buffers[MAX_SHADER_FILES];
	static long lengths[MAX_SHADER_FILES];
	long sum = 0;
	for (int i = 0; i < numShaderFiles; i++) {
		char filename[MAX_QPATH];
		Com_sprintf(filename, sizeof(filename), "scripts/%s", shaderFiles[i]);
		ri.Printf(PrintDeveloper, "...loading '%s'\n", filename);
		void *data = nullptr;
		long length = ri.FS_ReadFile(filename, &data);
		// One unreadable file ends the whole load. The buffers read so far and the file list are
		// released first, because ri.Error may not return here.
		if (!data || length < 0) {
			for (int k = 0; k < i; k++)
				if (buffers[k])
					ri.FS_FreeFile(buffers[k]);
			ri.FS_FreeFileList(shaderFiles);
			ri.Error(ErrorDrop, "Couldn't load %s", filename);
			return;
		}
		buffers[i] = static_cast<char *>(data);
		lengths[i] = length;

		// A trial run over the file, looking at names and braces alone. The files are joined into
		// one text later, so an unclosed brace here would swallow definitions from the next file;
		// a file with one is dropped as a whole.
		const char *p = buffers[i];
		COM_BeginParseSession(filename);
		while (true) {
			const char *token = COM_ParseExt(&p, true);
			if (!token[0])
				break;
			char shaderName[MAX_QPATH];
			Dr_strncpyz(shaderName, token, sizeof(shaderName));
			int shaderLine = COM_GetCurrentParseLine();
			token = COM_ParseExt(&p, true);
			if (token[0] != '{' || token[1] != '\0') {
				ri.Printf(PrintWarning, "WARNING: Ignoring shader file %s. Shader \"%s\" on line %d missing opening brace",
					filename, shaderName, shaderLine);
				if (token[0])
					ri.Printf(PrintWarning, " (found \"%s\" on line %d)", token, COM_GetCurrentParseLine());
				ri.Printf(PrintWarning, ".\n");
				ri.FS_FreeFile(buffers[i]);
				buffers[i] = nullptr;
				break;
			}
			// The opening brace has already been read, so the skip starts at depth 1. The indexing
			// loops below start at 0, in front of the brace.
			if (!SkipBracedSection(&p, 1)) {
				ri.Printf(PrintWarning,
					"WARNING: Ignoring shader file %s. Shader \"%s\" on line %d missing closing brace.\n", filename,
					shaderName, shaderLine);
				ri.FS_FreeFile(buffers[i]);
				buffers[i] = nullptr;
				break;
			}
			if (!p)
				break;
		}
		if (buffers[i])
			sum += lengths[i];
	}

	// Two extra bytes per file cover the newline after each and the final terminator. Files of 100
	// and 50 bytes reserve 154 and use 153.
	s_shaderText = static_cast<char *>(ri.Hunk_Alloc(int(sum + numShaderFiles * 2), h_low));
	s_shaderText[0] = '\0';
	char *textEnd = s_shaderText;
	// Joined from last to first. Lookups take the first match in the text, so when two files
	// define the same name, the one listed later wins.
	for (int i = numShaderFiles - 1; i >= 0; i--) {
		if (!buffers[i])
			continue;
		memcpy(textEnd, buffers[i], size_t(lengths[i]));
		textEnd += lengths[i];
		*textEnd++ = '\n';
		*textEnd = '\0';
		ri.FS_FreeFile(buffers[i]);
		buffers[i] = nullptr;
	}
	// Has to come before the indexing, which stores pointers into this text.
	COM_Compress(s_shaderText);
	ri.FS_FreeFileList(shaderFiles);

	// First pass: counts the names per bucket so that one block can hold all the runs.
	int counts[MAX_SHADERTEXT_HASH] = {};
	int names = 0;
	const char *p = s_shaderText;
	while (p) {
		const char *token = COM_ParseExt(&p, true);
		if (!token[0])
			break;
		counts[R_ShaderNameHash(token, MAX_SHADERTEXT_HASH)]++;
		names++;
		SkipBracedSection(&p, 0);
	}
	auto **block = static_cast<char **>(ri.Hunk_Alloc(int(sizeof(char *)) * (names + MAX_SHADERTEXT_HASH), h_low));
	// The zeroing supplies the null that ends each bucket's run; the extra MAX_SHADERTEXT_HASH
	// entries are room for those.
	memset(block, 0, sizeof(char *) * size_t(names + MAX_SHADERTEXT_HASH));
	// Deals the block out to the buckets. With counts 2, 0, 1 the runs start at offsets 0, 3 and
	// 4. The counts then start again at 0 and serve as fill positions in the second pass.
	for (int i = 0; i < MAX_SHADERTEXT_HASH; i++) {
		shaderTextHashTable[i] = block;
		block += counts[i] + 1;
		counts[i] = 0;
	}
	p = s_shaderText;
	while (p) {
		// Remembered before the name is read, because FindShaderInShaderText reads and compares
		// the name itself.
		const char *before = p;
		const char *token = COM_ParseExt(&p, true);
		if (!token[0])
			break;
		int hash = R_ShaderNameHash(token, MAX_SHADERTEXT_HASH);
		shaderTextHashTable[hash][counts[hash]++] = const_cast<char *>(before);
		SkipBracedSection(&p, 0);
	}
}

// Makes the shaders that need no script. The default one has to be the very first, as it must get
// index 0 and be available to everything that falls back on it.
static void CreateInternalShaders()
{
	tr.numShaders = 0;
	ClearParseStorage();
	Dr_strncpyz(shader.name, "<default>", sizeof(shader.name));
	shader.lightmapIndex = LightmapNone;
	stages[0].bundle[0].image[0] = tr.defaultImage;
	stages[0].active = 1;
	stages[0].stateBits = GLS_DEPTHMASK_TRUE;
	tr.defaultShader = FinishShader();

	// The parse storage is deliberately not cleared: this shader reuses the default's stage and
	// differs in name and sort value.
	Dr_strncpyz(shader.name, "<stencil shadow>", sizeof(shader.name));
	shader.sort = SortStencilShadow;
	tr.shadowShader = FinishShader();
}

// Looks up the shaders the renderer itself needs. Runs after the scripts are indexed, so that they
// can define these names.
static void CreateExternalShaders()
{
	tr.projectionShadowShader = R_FindShader("projectionShadow", LightmapNone, true);
	tr.flareShader = R_FindShader("flareShader", LightmapNone, true);
	// A flare is drawn over the scene, so its stages lose the depth test and the fog adjustment. A
	// defaulted flare is left alone.
	if (!tr.flareShader->defaultShader) {
		for (int i = 0; i < tr.flareShader->numUnfoggedPasses; i++) {
			if (!tr.flareShader->stages[i])
				break;
			tr.flareShader->stages[i]->adjustColorsForFog = FogAdjustNone;
			tr.flareShader->stages[i]->stateBits |= GLS_DEPTHTEST_DISABLE;
		}
	}
	tr.sunShader = R_FindShader("sun", LightmapNone, true);
}

// Sets up the registry from scratch. The order matters: the default shader first, then the script
// index, then the shaders looked up through it.
void R_InitShaders()
{
	ri.Printf(PrintAll, "Initializing Shaders\n");
	// The tables may still point at shaders and text from an earlier start, so they are emptied
	// before anything is looked up or linked in.
	memset(hashTable, 0, sizeof(hashTable));
	memset(shaderTextHashTable, 0, sizeof(shaderTextHashTable));
	s_shaderText = nullptr;
	tr.numShaders = 0;
	CreateInternalShaders();
	ScanAndLoadShaderFiles();
	CreateExternalShaders();
}

// "shaderlist": every shader in handle order, or sorted with an argument.
void R_ShaderList_f()
{
	ri.Printf(PrintAll, "-----------------------\n");
	bool sorted = ri.Cmd_Argc() > 1;
	for (int i = 0; i < tr.numShaders; i++) {
		const Shader *sh = sorted ? tr.sortedShaders[i] : tr.shaders[i];
		if (!sh)
			continue;
		ri.Printf(PrintAll, "%i ", sh->numUnfoggedPasses);
		// The columns are pass count, "L" for a lightmap, the way two textures are combined, "E"
		// for a shader defined by a script, the drawing routine and the name.
		ri.Printf(PrintAll, sh->lightmapIndex >= 0 ? "L " : "  ");
		if (sh->multitextureEnv == SHADER_GL_ADD)
			ri.Printf(PrintAll, "MT(a) ");
		else if (sh->multitextureEnv == SHADER_GL_MODULATE)
			ri.Printf(PrintAll, "MT(m) ");
		else if (sh->multitextureEnv == SHADER_GL_DECAL)
			ri.Printf(PrintAll, "MT(d) ");
		else
			ri.Printf(PrintAll, "      ");
		ri.Printf(PrintAll, sh->explicitlyDefined ? "E " : "  ");
		switch (sh->optimalStageIteratorFunc) {
		case StageIteratorGeneric: ri.Printf(PrintAll, "gen "); break;
		case StageIteratorSky: ri.Printf(PrintAll, "sky "); break;
		case StageIteratorLightmappedMultitexture: ri.Printf(PrintAll, "lmmt"); break;
		case StageIteratorVertexLitTexture: ri.Printf(PrintAll, "vlt "); break;
		default: ri.Printf(PrintAll, "    "); break;
		}
		if (sh->defaultShader)
			ri.Printf(PrintAll, ": %s (DEFAULTED)\n", sh->name);
		else
			ri.Printf(PrintAll, ": %s\n", sh->name);
	}
	ri.Printf(PrintAll, "%i total shaders\n", tr.numShaders);
	ri.Printf(PrintAll, "------------------\n");
}
