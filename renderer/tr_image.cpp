// Images: the least the back end needs until the image code is built. The
// built-in images (default, white, identity light, the cinematics' scratch
// images) as plain GL textures without mipmaps, the image table, deleting
// every texture, and the texel count of the images used this frame.
#include "renderer/tr_local.h"

#include <cstring>
#include <initializer_list>

// GL texture names of images: 1024 plus the image's place in the table.
constexpr uint32_t IMAGE_TEXNUM_BASE = 1024;
constexpr int BUILTIN_IMAGE_SIZE = 8;
constexpr int SCRATCH_IMAGE_SIZE = 32;

Image *R_CreateImage(const char *name, const byte *rgba, int width, int height, bool mipmap, bool allowPicmip,
	int wrapClampMode)
{
	// the size is checked before a slot is taken
	if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
		ri.Printf(PrintWarning, "R_CreateImage: bad size %i x %i for %s\n", width, height, name);
		return nullptr;
	}
	if (tr.numImages == MAX_DRAWIMAGES)
		ri.Error(ErrorDrop, "R_CreateImage: MAX_DRAWIMAGES hit");
	Image *image = static_cast<Image *>(ri.Hunk_Alloc(int(sizeof(Image)), h_low));
	Dr_strncpyz(image->imgName, name, sizeof(image->imgName));
	image->texnum = IMAGE_TEXNUM_BASE + uint32_t(tr.numImages);
	image->width = image->uploadWidth = width;
	image->height = image->uploadHeight = height;
	image->mipmap = mipmap;
	image->allowPicmip = allowPicmip;
	image->wrapClampMode = wrapClampMode;
	image->internalFormat = int32_t(GL_RGBA);
	tr.images[tr.numImages++] = image;

	// uploads go to unit 0
	if (drglActiveTextureARB)
		GL_SelectTexture(0);
	GL_Bind(image);
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	glTexImage2D(GL_TEXTURE_2D, 0, GLint(GL_RGBA), width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
	glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLfloat(GL_LINEAR));
	glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLfloat(GL_LINEAR));
	glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLfloat(wrapClampMode));
	glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLfloat(wrapClampMode));
	GL_CheckErrors();
	return image;
}

static Image *R_CreateFlatImage(const char *name, byte value, int size, int wrapClampMode)
{
	byte data[SCRATCH_IMAGE_SIZE * SCRATCH_IMAGE_SIZE * 4];
	memset(data, value, size_t(size) * size_t(size) * 4);
	return R_CreateImage(name, data, size, size, false, false, wrapClampMode);
}

// The default image: a dark square with a light border, so a missing
// texture is easy to see.
static Image *R_CreateDefaultImage()
{
	byte data[BUILTIN_IMAGE_SIZE][BUILTIN_IMAGE_SIZE][4];
	memset(data, 32, sizeof(data));
	for (int i = 0; i < BUILTIN_IMAGE_SIZE; i++) {
		for (int edge : {0, BUILTIN_IMAGE_SIZE - 1}) {
			memset(data[i][edge], 255, 4);
			memset(data[edge][i], 255, 4);
		}
	}
	return R_CreateImage("*default", &data[0][0][0], BUILTIN_IMAGE_SIZE, BUILTIN_IMAGE_SIZE, true, false, GLint(GL_REPEAT));
}

void R_InitImages()
{
	memset(tr.images, 0, sizeof(tr.images));
	tr.numImages = 0;
	// No gamma support on this platform: no overbright bits.
	tr.overbrightBits = 0;
	tr.identityLight = 1.0f;
	tr.identityLightByte = 255;

	tr.defaultImage = R_CreateDefaultImage();
	tr.whiteImage = R_CreateFlatImage("*white", 255, BUILTIN_IMAGE_SIZE, GLint(GL_REPEAT));
	tr.identityLightImage = R_CreateFlatImage("*identityLight", byte(tr.identityLightByte), BUILTIN_IMAGE_SIZE, GLint(GL_REPEAT));
	for (int i = 0; i < MAX_VIDEO_HANDLES; i++)
		tr.scratchImage[i] = R_CreateFlatImage("*scratch", 0, SCRATCH_IMAGE_SIZE, GLint(GL_CLAMP_TO_EDGE));
}

void R_DeleteTextures()
{
	for (int i = 0; i < tr.numImages; i++)
		glDeleteTextures(1, &tr.images[i]->texnum);
	memset(tr.images, 0, sizeof(tr.images));
	tr.numImages = 0;
	memset(glState.currenttextures, 0, sizeof(glState.currenttextures));
	if (drglActiveTextureARB) {
		GL_SelectTexture(1);
		glBindTexture(GL_TEXTURE_2D, 0);
		GL_SelectTexture(0);
	}
	glBindTexture(GL_TEXTURE_2D, 0);
}

// The stand-in images have no mipmaps: the filter mode has nothing to change.
void GL_TextureMode(const char *) {}

int R_SumOfUsedImages()
{
	int total = 0;
	for (int i = 0; i < tr.numImages; i++) {
		if (tr.images[i]->frameUsed == tr.frameCount)
			total += tr.images[i]->uploadWidth * tr.images[i]->uploadHeight;
	}
	return total;
}

// "imagelist": every image with its GL size, format and memory.
void R_ImageList_f()
{
	ri.Printf(PrintAll, "\n      -w-- -h-- type  -size- --name-------\n");
	int total = 0;
	for (int i = 0; i < tr.numImages; i++) {
		const Image *image = tr.images[i];
		const char *label = "RGBA ";
		int bytesPerTexel = 4;
		if (GLenum(image->internalFormat) == GL_RGB || GLenum(image->internalFormat) == GL_RGB8) {
			label = "RGB  ";
			bytesPerTexel = 3;
		}
		int size = image->uploadWidth * image->uploadHeight * bytesPerTexel;
		if (image->mipmap)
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
