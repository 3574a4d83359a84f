// Images: the colour tables (gamma, intensity, fog), the image table and
// its name hash, lookup by file name with the extension fallbacks, the
// upload that turns any RGBA pixels into a power-of-two GL texture with
// mipmaps, picmip, greyscale and light scaling, the texture filter modes
// and the built-in images.
#include "renderer/tr_local.h"

#include <cmath>
#include <initializer_list>
#include <cstdarg>
#include <cstring>

// Internal formats the upload chooses or the image list names.
constexpr GLenum GL_LUMINANCE_F = 0x1909;
constexpr GLenum GL_LUMINANCE_ALPHA_F = 0x190A;
constexpr GLenum GL_RGB5_F = 0x8050;
constexpr GLenum GL_RGBA4_F = 0x8056;
constexpr GLenum GL_RGBA8_F = 0x8058;
constexpr GLenum GL_LUMINANCE8_F = 0x8040;
constexpr GLenum GL_LUMINANCE16_F = 0x8042;
constexpr GLenum GL_LUMINANCE8_ALPHA8_F = 0x8045;
constexpr GLenum GL_LUMINANCE16_ALPHA16_F = 0x8048;
constexpr GLenum GL_RGB4_S3TC_F = 0x83A1;
constexpr GLenum GL_COMPRESSED_RGBA_S3TC_DXT1_F = 0x83F1;
constexpr GLenum GL_COMPRESSED_RGBA_S3TC_DXT5_F = 0x83F3;
constexpr GLenum GL_SRGB_F = 0x8C40, GL_SRGB8_F = 0x8C41;
constexpr GLenum GL_SRGB_ALPHA_F = 0x8C42, GL_SRGB8_ALPHA8_F = 0x8C43;
constexpr GLenum GL_SLUMINANCE_ALPHA_F = 0x8C44, GL_SLUMINANCE8_ALPHA8_F = 0x8C45;
constexpr GLenum GL_SLUMINANCE_F = 0x8C46, GL_SLUMINANCE8_F = 0x8C47;
constexpr GLenum GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_F = 0x8C4D;
constexpr GLenum GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_F = 0x8C4F;
constexpr GLenum GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_F = 0x8C72;
constexpr GLenum GL_COMPRESSED_RGBA_BPTC_UNORM_F = 0x8E8C;
constexpr GLenum GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM_F = 0x8E8D;

// GL texture names of images: 1024 plus the image's place in the table.
constexpr uint32_t IMAGE_TEXNUM_BASE = 1024;
constexpr int FILE_HASH_SIZE = 1024;
constexpr int MAX_RESAMPLE_WIDTH = 2048;

// [SECTION] state -------------------------------------------------------------------

byte s_gammatable[256];
byte s_intensitytable[256];
int gl_filter_min = int(GL_LINEAR_MIPMAP_NEAREST);
int gl_filter_max = int(GL_LINEAR);

static Image *hashTable[FILE_HASH_SIZE];

// [SECTION] colour tables ------------------------------------------------------------

void R_SetColorMappings()
{
	tr.overbrightBits = r_overBrightBits->integer;
	if (!glConfig.deviceSupportsGamma || !glConfig.isFullscreen)
		tr.overbrightBits = 0;
	if (glConfig.colorBits > 16) {
		if (tr.overbrightBits > 2)
			tr.overbrightBits = 2;
	} else if (tr.overbrightBits > 1) {
		tr.overbrightBits = 1;
	}
	if (tr.overbrightBits < 0)
		tr.overbrightBits = 0;
	tr.identityLight = 1.0f / float(1 << tr.overbrightBits);
	tr.identityLightByte = int(tr.identityLight * 255);

	if (r_intensity->value <= 1)
		ri.Cvar_Set("r_intensity", "1");
	if (r_gamma->value < 0.5f)
		ri.Cvar_Set("r_gamma", "0.5");
	else if (r_gamma->value > 3.0f)
		ri.Cvar_Set("r_gamma", "3.0");

	float gamma = r_gamma->value;
	for (int i = 0; i < 256; i++) {
		int v;
		if (gamma == 1)
			v = i;
		else
			v = int(255 * pow(double(float(i) * (1.0f / 255.0f)), 1.0 / double(gamma)) + 0.5);
		v <<= tr.overbrightBits;
		s_gammatable[i] = byte(v < 0 ? 0 : v > 255 ? 255 : v);
	}
	s_intensitytable[0] = 0;
	for (int i = 1; i < 256; i++) {
		int j = int(float(i) * r_intensity->value);
		s_intensitytable[i] = byte(j > 255 ? 255 : j);
	}
	if (glConfig.deviceSupportsGamma)
		GLimp_SetGamma(s_gammatable, s_gammatable, s_gammatable);
}

void R_LightScaleTexture(byte *in, int width, int height, bool onlyGamma)
{
	size_t count = size_t(width) * size_t(height);
	if (onlyGamma) {
		if (glConfig.deviceSupportsGamma)
			return;
		for (size_t i = 0; i < count; i++, in += 4) {
			in[0] = s_gammatable[in[0]];
			in[1] = s_gammatable[in[1]];
			in[2] = s_gammatable[in[2]];
		}
		return;
	}
	for (size_t i = 0; i < count; i++, in += 4) {
		for (int c = 0; c < 3; c++)
			in[c] = glConfig.deviceSupportsGamma ? s_intensitytable[in[c]] : s_gammatable[s_intensitytable[in[c]]];
	}
}

void R_GammaCorrect(byte *buffer, int bufSize)
{
	for (int i = 0; i < bufSize; i++)
		buffer[i] = s_gammatable[buffer[i]];
}

float R_FogFactor(float s, float t)
{
	s -= 1.0f / 512;
	if (s < 0)
		return 0;
	if (t < 1.0f / 32)
		return 0;
	if (t < 31.0f / 32)
		s = s * (32.0f / 30.0f) * (t - 1.0f / 32);
	s *= 8;
	if (s > 1.0f)
		s = 1.0f;
	return tr.fogTable[int(s * (FOG_TABLE_SIZE - 1))];
}

// [SECTION] the name hash and lookup -------------------------------------------------

// The extension takes no part, so a.tga and a.jpg share a bucket.
static int R_HashImageName(const char *name)
{
	int hash = 0;
	for (int i = 0; name[i] != '\0' && name[i] != '.'; i++) {
		char letter = name[i];
		if (letter >= 'A' && letter <= 'Z')
			letter = char(letter - 'A' + 'a');
		if (letter == '\\')
			letter = '/';
		hash += int(static_cast<signed char>(letter)) * (i + 119);
	}
	return hash & (FILE_HASH_SIZE - 1);
}

struct ImageLoader {
	const char *extension;
	void (*load)(const char *name, byte **pic, int *width, int *height);
};
static const ImageLoader imageLoaders[] = {
	{"tga", R_LoadTGA}, {"jpg", R_LoadJPG}, {"jpeg", R_LoadJPG},
	{"png", R_LoadPNG}, {"pcx", R_LoadPCX}, {"bmp", R_LoadBMP},
};
constexpr int NUM_IMAGE_LOADERS = int(sizeof(imageLoaders) / sizeof(imageLoaders[0]));

// The name an image is cached under: the extension lower-cased when a
// loader knows it, so that a.TGA and a.tga are one cache entry (the loader
// picks its decoder ignoring the case of the extension).
static void R_CacheName(const char *name, char *out)
{
	Dr_strncpyz(out, name, MAX_QPATH);
	const char *ext = COM_GetExtension(out);
	if (!*ext)
		return;
	for (const ImageLoader &loader : imageLoaders) {
		if (!Dr_stricmp(ext, loader.extension)) {
			for (char *p = out + (ext - out); *p; p++) {
				if (*p >= 'A' && *p <= 'Z')
					*p = char(*p - 'A' + 'a');
			}
			return;
		}
	}
}

void R_LoadImage(const char *name, byte **pic, int *width, int *height)
{
	*pic = nullptr;
	*width = 0;
	*height = 0;
	char localName[MAX_QPATH];
	Dr_strncpyz(localName, name, sizeof(localName));

	int tried = -1;
	bool requestFailed = false;
	const char *ext = COM_GetExtension(localName);
	if (*ext) {
		for (int i = 0; i < NUM_IMAGE_LOADERS; i++) {
			if (!Dr_stricmp(ext, imageLoaders[i].extension)) {
				imageLoaders[i].load(localName, pic, width, height);
				if (*pic)
					return;
				tried = i;
				requestFailed = true;
				break;
			}
		}
		if (tried >= 0) {
			char stripped[MAX_QPATH];
			COM_StripExtension(localName, stripped, sizeof(stripped));
			Dr_strncpyz(localName, stripped, sizeof(localName));
		}
	}
	for (int i = 0; i < NUM_IMAGE_LOADERS; i++) {
		if (i == tried)
			continue;
		char altName[MAX_QPATH * 2];
		Com_sprintf(altName, sizeof(altName), "%s.%s", localName, imageLoaders[i].extension);
		imageLoaders[i].load(altName, pic, width, height);
		if (*pic) {
			if (requestFailed)
				ri.Printf(PrintDeveloper, "WARNING: %s not present, using %s instead\n", name, altName);
			return;
		}
	}
}

Image *R_FindImageFile(const char *name, int type, int flags)
{
	if (!name)
		return nullptr;
	char cacheName[MAX_QPATH];
	R_CacheName(name, cacheName);
	for (Image *image = hashTable[R_HashImageName(cacheName)]; image; image = image->next) {
		if (!strcmp(cacheName, image->imgName)) {
			if (strcmp(cacheName, "*white") && image->flags != flags)
				ri.Printf(PrintDeveloper, "WARNING: reused image %s with mixed flags (%i vs %i)\n", cacheName,
					image->flags, flags);
			return image;
		}
	}
	byte *pic;
	int width, height;
	// the file is read under the name asked for (a loose file's name is
	// case-sensitive), the image kept under the cache's name
	R_LoadImage(name, &pic, &width, &height);
	if (!pic)
		return nullptr;
	Image *image = R_CreateImage(cacheName, pic, width, height, type, flags);
	ri.Free(pic);
	return image;
}

// [SECTION] the upload ----------------------------------------------------------------

// Power-of-two target sizes: the next power up, or with r_roundImagesDown
// the one below for sizes that are not powers of two.
static void R_UploadTargetSize(int width, int height, int *sw, int *sh)
{
	int w = 1, h = 1;
	while (w < width)
		w <<= 1;
	while (h < height)
		h <<= 1;
	if (r_roundImagesDown->integer) {
		if (width < w)
			w >>= 1;
		if (height < h)
			h >>= 1;
	}
	*sw = w;
	*sh = h;
}

// The level-0 size after picmip and the GL's size limit.
static void R_ScaledSize(int flags, int *sw, int *sh)
{
	if (flags & ImagePicmip) {
		*sw >>= r_picmip->integer;
		*sh >>= r_picmip->integer;
	}
	*sw = *sw < 1 ? 1 : *sw;
	*sh = *sh < 1 ? 1 : *sh;
	while (glConfig.maxTextureSize > 0 && (*sw > glConfig.maxTextureSize || *sh > glConfig.maxTextureSize)) {
		*sw >>= 1;
		*sh >>= 1;
	}
	*sw = *sw < 1 ? 1 : *sw;
	*sh = *sh < 1 ? 1 : *sh;
}

static void ResampleTexture(const byte *in, int inwidth, int inheight, byte *out, int outwidth, int outheight)
{
	int p1[MAX_RESAMPLE_WIDTH], p2[MAX_RESAMPLE_WIDTH];
	int fracstep = int(int64_t(inwidth) * 0x10000 / outwidth);
	int frac = fracstep >> 2;
	for (int i = 0; i < outwidth; i++) {
		p1[i] = 4 * (frac >> 16);
		frac += fracstep;
	}
	frac = 3 * (fracstep >> 2);
	for (int i = 0; i < outwidth; i++) {
		p2[i] = 4 * (frac >> 16);
		frac += fracstep;
	}
	for (int i = 0; i < outheight; i++, out += size_t(outwidth) * 4) {
		const byte *row1 = in + size_t(inwidth) * 4 * size_t(double(i + 0.25) * inheight / outheight);
		const byte *row2 = in + size_t(inwidth) * 4 * size_t(double(i + 0.75) * inheight / outheight);
		for (int j = 0; j < outwidth; j++) {
			const byte *a = row1 + p1[j], *b = row1 + p2[j], *c = row2 + p1[j], *d = row2 + p2[j];
			for (int k = 0; k < 4; k++)
				out[j * 4 + k] = byte((a[k] + b[k] + c[k] + d[k]) >> 2);
		}
	}
}

// The 4 x 4 weighted filter (weights 1 2 2 1 each way) of power-of-two
// sizes, coordinates wrapping by masking.
static void R_MipMap2(byte *in, int inWidth, int inHeight)
{
	int outWidth = inWidth >> 1, outHeight = inHeight >> 1;
	if (outWidth == 0 || outHeight == 0)
		return;
	byte *temp = static_cast<byte *>(ri.Hunk_AllocateTempMemory(outWidth * outHeight * 4));
	int wMask = inWidth - 1, hMask = inHeight - 1;
	static const int weights[4] = {1, 2, 2, 1};
	for (int i = 0; i < outHeight; i++) {
		for (int j = 0; j < outWidth; j++) {
			byte *out = temp + (size_t(i) * outWidth + j) * 4;
			for (int k = 0; k < 4; k++) {
				int total = 0;
				for (int dy = -1; dy <= 2; dy++) {
					const byte *row = in + size_t((2 * i + dy) & hMask) * inWidth * 4;
					for (int dx = -1; dx <= 2; dx++)
						total += weights[dy + 1] * weights[dx + 1] * row[((2 * j + dx) & wMask) * 4 + k];
				}
				out[k] = byte(total / 36);
			}
		}
	}
	memcpy(in, temp, size_t(outWidth) * outHeight * 4);
	ri.Hunk_FreeTempMemory(temp);
}

void R_MipMap(byte *in, int width, int height)
{
	if (!r_simpleMipMaps->integer) {
		R_MipMap2(in, width, height);
		return;
	}
	if (width == 1 && height == 1)
		return;
	int rowBytes = width * 4;
	width >>= 1;
	height >>= 1;
	byte *out = in;
	if (width == 0 || height == 0) {
		// a single row or column: pairs of neighbours
		width += height;
		for (int i = 0; i < width; i++, out += 4, in += 8) {
			for (int k = 0; k < 4; k++)
				out[k] = byte((in[k] + in[k + 4]) >> 1);
		}
		return;
	}
	for (int i = 0; i < height; i++, in += rowBytes) {
		for (int j = 0; j < width; j++, out += 4, in += 8) {
			for (int k = 0; k < 4; k++)
				out[k] = byte((in[k] + in[k + 4] + in[rowBytes + k] + in[rowBytes + k + 4]) >> 2);
		}
	}
}

static const byte mipBlendColors[16][4] = {
	{0, 0, 0, 0},
	{255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128},
	{255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128},
	{255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128},
	{255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128},
	{255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128},
};

static void R_BlendOverTexture(byte *data, int pixelCount, const byte blend[4])
{
	int premult[3] = {blend[0] * blend[3], blend[1] * blend[3], blend[2] * blend[3]};
	int inverseAlpha = 255 - blend[3];
	for (int i = 0; i < pixelCount; i++, data += 4) {
		for (int c = 0; c < 3; c++)
			data[c] = byte((data[c] * inverseAlpha + premult[c]) >> 9);
	}
}

static void R_Greyscale(byte *data, int pixelCount)
{
	int whole = r_greyscale->integer;
	float g = r_greyscale->value;
	if (!whole && g == 0)
		return;
	for (int i = 0; i < pixelCount; i++, data += 4) {
		float luma = 0.2126f * data[0] + 0.7152f * data[1] + 0.0722f * data[2];
		if (whole) {
			data[0] = data[1] = data[2] = byte(luma);
		} else {
			for (int c = 0; c < 3; c++)
				data[c] = byte(luma * g + data[c] * (1 - g));
		}
	}
}

static GLenum R_InternalFormat(const byte *data, int pixelCount, bool lightmap, int flags)
{
	bool grey = r_greyscale->integer != 0;
	int bits = r_texturebits->integer;
	if (lightmap)
		return grey ? GL_LUMINANCE_F : GL_RGB;
	bool alpha = false;
	for (int i = 0; i < pixelCount; i++) {
		if (data[i * 4 + 3] != 255) {
			alpha = true;
			break;
		}
	}
	if (!alpha) {
		if (grey)
			return bits == 16 ? GL_LUMINANCE8_F : bits == 32 ? GL_LUMINANCE16_F : GL_LUMINANCE_F;
		if (!(flags & ImageNoCompression) && glConfig.textureCompression == 2)
			return GL_COMPRESSED_RGBA_S3TC_DXT1_F;
		if (!(flags & ImageNoCompression) && glConfig.textureCompression == 1)
			return GL_RGB4_S3TC_F;
		return bits == 16 ? GL_RGB5_F : bits == 32 ? GL_RGB8 : GL_RGB;
	}
	if (grey)
		return bits == 16 ? GL_LUMINANCE8_ALPHA8_F : bits == 32 ? GL_LUMINANCE16_ALPHA16_F : GL_LUMINANCE_ALPHA_F;
	return bits == 16 ? GL_RGBA4_F : bits == 32 ? GL_RGBA8_F : GL_RGBA;
}

static void R_TexImage(int level, GLenum internalFormat, int width, int height, const byte *data)
{
	glTexImage2D(GL_TEXTURE_2D, level, GLint(internalFormat), width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
}

// Uploads to the bound texture. sw, sh: the power-of-two size the caller
// already checked.
static void R_Upload32(Image *image, byte *data, int width, int height, int sw, int sh, bool lightmap)
{
	int flags = image->flags;
	bool mipmap = (flags & ImageMipmap) != 0;
	byte *resampled = nullptr;
	if (sw != width || sh != height) {
		resampled = static_cast<byte *>(ri.Hunk_AllocateTempMemory(sw * sh * 4));
		ResampleTexture(data, width, height, resampled, sw, sh);
		data = resampled;
		width = sw;
		height = sh;
	}
	R_ScaledSize(flags, &sw, &sh);
	byte *scaled = static_cast<byte *>(ri.Hunk_AllocateTempMemory(sw * sh * 4));

	R_Greyscale(data, width * height);
	GLenum internalFormat = R_InternalFormat(data, width * height, lightmap, flags);

	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	if (width == sw && height == sh) {
		if (!mipmap) {
			R_TexImage(0, internalFormat, sw, sh, data);
		} else {
			memcpy(scaled, data, size_t(width) * height * 4);
			R_LightScaleTexture(scaled, sw, sh, false);
			R_TexImage(0, internalFormat, sw, sh, scaled);
		}
	} else {
		while (width > sw || height > sh) {
			R_MipMap(data, width, height);
			width = width >> 1 < 1 ? 1 : width >> 1;
			height = height >> 1 < 1 ? 1 : height >> 1;
		}
		memcpy(scaled, data, size_t(width) * height * 4);
		R_LightScaleTexture(scaled, sw, sh, !mipmap);
		R_TexImage(0, internalFormat, sw, sh, scaled);
	}
	image->uploadWidth = sw;
	image->uploadHeight = sh;
	image->internalFormat = int32_t(internalFormat);

	if (mipmap) {
		int level = 0;
		while (sw > 1 || sh > 1) {
			R_MipMap(scaled, sw, sh);
			sw = sw >> 1 < 1 ? 1 : sw >> 1;
			sh = sh >> 1 < 1 ? 1 : sh >> 1;
			level++;
			if (r_colorMipLevels->integer)
				R_BlendOverTexture(scaled, sw * sh, mipBlendColors[level & 15]);
			R_TexImage(level, internalFormat, sw, sh, scaled);
		}
		glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLfloat(gl_filter_min));
		glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLfloat(gl_filter_max));
	} else {
		glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLfloat(GL_LINEAR));
		glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLfloat(GL_LINEAR));
	}
	GL_CheckErrors();
	ri.Hunk_FreeTempMemory(scaled);
	if (resampled)
		ri.Hunk_FreeTempMemory(resampled);
}

Image *R_CreateImage(const char *name, byte *pic, int width, int height, int type, int flags)
{
	if (strlen(name) >= MAX_QPATH)
		ri.Error(ErrorDrop, "R_CreateImage: \"%s\" is too long", name);
	// Every refusal comes before a slot or memory is taken, so a refused
	// image leaves nothing half made.
	if (width <= 0 || height <= 0 || !pic)
		ri.Error(ErrorDrop, "R_CreateImage: %s has an invalid image size", name);
	int sw, sh;
	R_UploadTargetSize(width, height, &sw, &sh);
	if ((sw != width || sh != height) && sw > MAX_RESAMPLE_WIDTH)
		ri.Error(ErrorDrop, "ResampleTexture: max width");
	if (tr.numImages == MAX_DRAWIMAGES)
		ri.Error(ErrorDrop, "R_CreateImage: MAX_DRAWIMAGES hit");
	// the upload's temporary blocks: the resampled and the scaled pixels
	int scaledWidth = sw, scaledHeight = sh;
	R_ScaledSize(flags, &scaledWidth, &scaledHeight);
	int64_t temporary = (sw != width || sh != height ? int64_t(sw) * sh * 4 : 0) + int64_t(scaledWidth) * scaledHeight * 4;
	if (temporary + int64_t(sizeof(Image)) + 256 > int64_t(Hunk_MemoryRemaining()))
		ri.Error(ErrorDrop, "R_CreateImage: %s is too large (%ix%i)", name, width, height);

	bool lightmap = !strncmp(name, "*lightmap", 9);
	Image *image = static_cast<Image *>(ri.Hunk_Alloc(int(sizeof(Image)), h_low));
	image->texnum = IMAGE_TEXNUM_BASE + uint32_t(tr.numImages);
	tr.images[tr.numImages++] = image;
	Dr_strncpyz(image->imgName, name, sizeof(image->imgName));
	image->type = type;
	image->flags = flags;
	image->width = width;
	image->height = height;
	image->mipmap = (flags & ImageMipmap) != 0;
	image->allowPicmip = (flags & ImagePicmip) != 0;
	image->wrapClampMode = int32_t((flags & ImageClampToEdge) ? GL_CLAMP_TO_EDGE : GL_REPEAT);

	image->TMU = drglActiveTextureARB && lightmap ? 1 : 0;
	if (drglActiveTextureARB)
		GL_SelectTexture(image->TMU);
	GL_Bind(image);
	R_Upload32(image, pic, width, height, sw, sh, lightmap);
	glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLfloat(image->wrapClampMode));
	glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLfloat(image->wrapClampMode));
	glState.currenttextures[glState.currenttmu] = 0;
	glBindTexture(GL_TEXTURE_2D, 0);
	if (image->TMU == 1)
		GL_SelectTexture(0);

	int hash = R_HashImageName(name);
	image->next = hashTable[hash];
	hashTable[hash] = image;
	return image;
}

// [SECTION] filter modes -------------------------------------------------------------

struct TextureMode {
	const char *name;
	int minimize, maximize;
};
static const TextureMode modes[] = {
	{"GL_NEAREST", int(GL_NEAREST), int(GL_NEAREST)},
	{"GL_LINEAR", int(GL_LINEAR), int(GL_LINEAR)},
	{"GL_NEAREST_MIPMAP_NEAREST", int(GL_NEAREST_MIPMAP_NEAREST), int(GL_NEAREST)},
	{"GL_LINEAR_MIPMAP_NEAREST", int(GL_LINEAR_MIPMAP_NEAREST), int(GL_LINEAR)},
	{"GL_NEAREST_MIPMAP_LINEAR", int(GL_NEAREST_MIPMAP_LINEAR), int(GL_NEAREST)},
	{"GL_LINEAR_MIPMAP_LINEAR", int(GL_LINEAR_MIPMAP_LINEAR), int(GL_LINEAR)},
};
constexpr int NUM_TEXTURE_MODES = int(sizeof(modes) / sizeof(modes[0]));

void GL_TextureMode(const char *string)
{
	int i;
	for (i = 0; i < NUM_TEXTURE_MODES; i++) {
		if (!Dr_stricmp(modes[i].name, string))
			break;
	}
	if (i == 5 && glConfig.hardwareType == HardwareVoodoo) {
		ri.Printf(PrintAll, "Refusing to set trilinear on a voodoo.\n");
		i = 3;
	}
	if (i == NUM_TEXTURE_MODES) {
		ri.Printf(PrintAll, "bad filter name\n");
		return;
	}
	gl_filter_min = modes[i].minimize;
	gl_filter_max = modes[i].maximize;
	for (int j = 0; j < tr.numImages; j++) {
		Image *image = tr.images[j];
		if (image->flags & ImageMipmap) {
			GL_Bind(image);
			glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLfloat(gl_filter_min));
			glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLfloat(gl_filter_max));
		}
	}
}

// [SECTION] built-in images ---------------------------------------------------------------

constexpr int DEFAULT_SIZE = 16;
constexpr int DLIGHT_SIZE = 16;
constexpr int FOG_S = 256;
constexpr int FOG_T = 32;

static void R_CreateDefaultImage()
{
	byte data[DEFAULT_SIZE][DEFAULT_SIZE][4];
	memset(data, 32, sizeof(data));
	for (int i = 0; i < DEFAULT_SIZE; i++) {
		for (int edge : {0, DEFAULT_SIZE - 1}) {
			memset(data[i][edge], 255, 4);
			memset(data[edge][i], 255, 4);
		}
	}
	tr.defaultImage = R_CreateImage("*default", &data[0][0][0], DEFAULT_SIZE, DEFAULT_SIZE, 0, ImageMipmap);
}

static void R_CreateDlightImage()
{
	byte data[DLIGHT_SIZE][DLIGHT_SIZE][4];
	for (int x = 0; x < DLIGHT_SIZE; x++) {
		for (int y = 0; y < DLIGHT_SIZE; y++) {
			float d = (DLIGHT_SIZE / 2 - 0.5f - x) * (DLIGHT_SIZE / 2 - 0.5f - x) +
				(DLIGHT_SIZE / 2 - 0.5f - y) * (DLIGHT_SIZE / 2 - 0.5f - y);
			int b = int(4000 / d);
			if (b > 255)
				b = 255;
			else if (b < 75)
				b = 0;
			data[y][x][0] = data[y][x][1] = data[y][x][2] = byte(b);
			data[y][x][3] = 255;
		}
	}
	tr.dlightImage = R_CreateImage("*dlight", &data[0][0][0], DLIGHT_SIZE, DLIGHT_SIZE, 0, ImageClampToEdge);
}

static void R_CreateFogImage()
{
	byte *data = static_cast<byte *>(ri.Hunk_AllocateTempMemory(FOG_S * FOG_T * 4));
	for (int x = 0; x < FOG_S; x++) {
		for (int y = 0; y < FOG_T; y++) {
			float d = R_FogFactor((float(x) + 0.5f) * (1.0f / FOG_S), (float(y) + 0.5f) * (1.0f / FOG_T));
			byte *texel = data + (size_t(y) * FOG_S + x) * 4;
			texel[0] = texel[1] = texel[2] = 255;
			texel[3] = byte(255 * d);
		}
	}
	tr.fogImage = R_CreateImage("*fog", data, FOG_S, FOG_T, 0, ImageClampToEdge);
	ri.Hunk_FreeTempMemory(data);
}

void R_CreateBuiltinImages()
{
	R_CreateDefaultImage();

	byte data[DEFAULT_SIZE][DEFAULT_SIZE][4];
	memset(data, 255, sizeof(data));
	tr.whiteImage = R_CreateImage("*white", &data[0][0][0], 8, 8, 0, 0);

	// the identity-light pixels, also the scratch images' first content
	for (int y = 0; y < DEFAULT_SIZE; y++) {
		for (int x = 0; x < DEFAULT_SIZE; x++) {
			data[y][x][0] = data[y][x][1] = data[y][x][2] = byte(tr.identityLightByte);
			data[y][x][3] = 255;
		}
	}
	tr.identityLightImage = R_CreateImage("*identityLight", &data[0][0][0], 8, 8, 0, 0);
	for (int i = 0; i < MAX_VIDEO_HANDLES; i++)
		tr.scratchImage[i] = R_CreateImage("*scratch", &data[0][0][0], DEFAULT_SIZE, DEFAULT_SIZE, 0,
			ImagePicmip | ImageClampToEdge);

	R_CreateDlightImage();
	R_CreateFogImage();
}

void R_InitImages()
{
	memset(hashTable, 0, sizeof(hashTable));
	R_SetColorMappings();
	R_CreateBuiltinImages();
}

// [SECTION] deletion and reports -------------------------------------------------------

void R_DeleteTextures()
{
	for (int i = 0; i < tr.numImages; i++)
		glDeleteTextures(1, &tr.images[i]->texnum);
	memset(tr.images, 0, sizeof(tr.images));
	tr.numImages = 0;
	// The records live on the hunk, which is cleared after this: the hash
	// must not keep pointing at them.
	memset(hashTable, 0, sizeof(hashTable));
	memset(glState.currenttextures, 0, sizeof(glState.currenttextures));
	if (drglActiveTextureARB) {
		GL_SelectTexture(1);
		glBindTexture(GL_TEXTURE_2D, 0);
		GL_SelectTexture(0);
	}
	glBindTexture(GL_TEXTURE_2D, 0);
}

int R_SumOfUsedImages()
{
	int total = 0;
	for (int i = 0; i < tr.numImages; i++) {
		if (tr.images[i]->frameUsed == tr.frameCount)
			total += tr.images[i]->uploadWidth * tr.images[i]->uploadHeight;
	}
	return total;
}

struct FormatLabel {
	GLenum formats[3];
	const char *label;
	int bytesTimesTwo;  // bytes per texel, doubled (two formats take a half)
};
static const FormatLabel formatLabels[] = {
	{{GL_RGB, GL_RGB5_F, GL_RGB8}, "RGB  ", 6},
	{{GL_RGBA, GL_RGBA4_F, GL_RGBA8_F}, "RGBA ", 8},
	{{GL_LUMINANCE_F, GL_LUMINANCE8_F, GL_LUMINANCE16_F}, "L    ", 2},
	{{GL_LUMINANCE_ALPHA_F, GL_LUMINANCE8_ALPHA8_F, GL_LUMINANCE16_ALPHA16_F}, "LA   ", 4},
	{{GL_RGB4_S3TC_F}, "S3TC ", 1},
	{{GL_COMPRESSED_RGBA_S3TC_DXT1_F}, "DXT1 ", 1},
	{{GL_COMPRESSED_RGBA_S3TC_DXT5_F}, "DXT5 ", 2},
	{{GL_SRGB_F, GL_SRGB8_F}, "sRGB ", 6},
	{{GL_SRGB_ALPHA_F, GL_SRGB8_ALPHA8_F}, "sRGBA", 8},
	{{GL_SLUMINANCE_ALPHA_F, GL_SLUMINANCE8_ALPHA8_F}, "sLA  ", 4},
	{{GL_SLUMINANCE_F, GL_SLUMINANCE8_F}, "sL   ", 2},
	{{GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_F}, "sDXT1", 1},
	{{GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_F}, "sDXT5", 2},
	{{GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_F}, "LATC ", 2},
	{{GL_COMPRESSED_RGBA_BPTC_UNORM_F}, "BPTC ", 2},
	{{GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM_F}, "sBPTC", 2},
};

void R_ImageList_f()
{
	ri.Printf(PrintAll, "\n      -w-- -h-- type  -size- --name-------\n");
	int total = 0;
	for (int i = 0; i < tr.numImages; i++) {
		const Image *image = tr.images[i];
		const char *label = "???? ";
		int bytesTimesTwo = 2;
		for (const FormatLabel &row : formatLabels) {
			for (GLenum format : row.formats) {
				if (format && GLenum(image->internalFormat) == format) {
					label = row.label;
					bytesTimesTwo = row.bytesTimesTwo;
				}
			}
		}
		int size = image->uploadWidth * image->uploadHeight * bytesTimesTwo / 2;
		if (image->flags & ImageMipmap)
			size += size / 2;
		total += size;
		static const char *const suffixes[] = {"b ", "kb", "Mb", "Gb"};
		int shown = size, suffix = 0;
		while (shown > 1024 && suffix < 3) {
			shown /= 1024;
			suffix++;
		}
		ri.Printf(PrintAll, "%4i: %4ix%4i %s %4i%s %s\n", i, image->uploadWidth, image->uploadHeight, label, shown,
			suffixes[suffix], image->imgName);
	}
	ri.Printf(PrintAll, " ---------\n");
	ri.Printf(PrintAll, " approx %i bytes\n", total);
	ri.Printf(PrintAll, " %i total images\n\n", tr.numImages);
}

// [SECTION] image files: the shared loader ------------------------------------------------

bool R_RefuseImage(ImageRefusal *refusal, int kind, int printLevel, const char *fmt, ...)
{
	refusal->kind = kind;
	refusal->printLevel = printLevel;
	va_list args;
	va_start(args, fmt);
	vsnprintf(refusal->message, sizeof(refusal->message), fmt, args);
	va_end(args);
	return false;
}

byte *R_AllocImagePixels(int width, int height, ImageRefusal *refusal, const char *message)
{
	// A zone block it could never hold would end the process; a file's
	// claimed size is refused instead.
	int64_t bytes = int64_t(width) * int64_t(height) * 4;
	if (width <= 0 || height <= 0 || bytes > 0x7FFFFFFF || bytes > int64_t(Z_AvailableMemory()) - 4096) {
		R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "%s", message);
		return nullptr;
	}
	return static_cast<byte *>(ri.Malloc(int(bytes)));
}

void R_LoadImageFile(const char *name, ImageDecoder decoder, byte **pic, int *width, int *height)
{
	*pic = nullptr;
	*width = 0;
	*height = 0;
	void *buffer = nullptr;
	long length = ri.FS_ReadFile(name, &buffer);
	if (!buffer)
		return;
	static ImageRefusal refusal;
	refusal.kind = ImageRefusedQuietly;
	refusal.message[0] = '\0';
	bool ok = length > 0 && decoder(name, static_cast<const byte *>(buffer), int(length), pic, width, height, &refusal);
	ri.FS_FreeFile(buffer);
	if (ok)
		return;
	*pic = nullptr;
	*width = 0;
	*height = 0;
	if (refusal.kind == ImageRefusedDrop)
		ri.Error(ErrorDrop, "%s", refusal.message);
	else if (refusal.kind == ImageRefusedPrint)
		ri.Printf(refusal.printLevel, "%s", refusal.message);
}
