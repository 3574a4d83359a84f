// JPEG images through libjpeg: decoding from memory to RGBA, and encoding
// bottom-up RGB rows (screenshots, motion-JPEG video frames) into a memory
// buffer. Library errors return to the caller's recovery point; an encoded
// image that would not fit its buffer is a failure, not the end of the
// process. Builds without the library (the cross build may lack it) load no
// JPEG and write none.
#include "renderer/tr_local.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#if KVJW_HAVE_JPEG

#include <jpeglib.h>

const bool r_haveJpeg = true;

// The error manager and where its exit jumps to (the decoder or encoder
// that runs).
struct JpegErrorManager {
	jpeg_error_mgr pub;
	jmp_buf recovery;
	int overflowSize;  // non-zero: the destination buffer of that size ran full
};

static void R_JPGErrorExit(j_common_ptr cinfo)
{
	char buffer[JMSG_LENGTH_MAX];
	(*cinfo->err->format_message)(cinfo, buffer);
	ri.Printf(PrintAll, "Error: %s", buffer);
	longjmp(reinterpret_cast<JpegErrorManager *>(cinfo->err)->recovery, 1);
}

static void R_JPGOutputMessage(j_common_ptr cinfo)
{
	char buffer[JMSG_LENGTH_MAX];
	(*cinfo->err->format_message)(cinfo, buffer);
	ri.Printf(PrintAll, "%s\n", buffer);
}

static void R_JPGSetErrorManager(JpegErrorManager *manager)
{
	jpeg_std_error(&manager->pub);
	manager->pub.error_exit = R_JPGErrorExit;
	manager->pub.output_message = R_JPGOutputMessage;
	manager->overflowSize = 0;
}

// Records the decoder and encoder use, outside the functions that set a
// recovery point: nothing a long jump skips holds a destructor or a local
// that changes after the jump is set.
static struct {
	jpeg_decompress_struct decompress;
	jpeg_compress_struct compress;
	JpegErrorManager error;
	byte *pixels;
} jpeg;

bool R_DecodeJPG(const char *name, const byte *data, int length, byte **pic, int *width, int *height, ImageRefusal *refusal)
{
	jpeg_decompress_struct *cinfo = &jpeg.decompress;
	memset(cinfo, 0, sizeof(*cinfo));
	R_JPGSetErrorManager(&jpeg.error);
	cinfo->err = &jpeg.error.pub;
	jpeg.pixels = nullptr;
	if (setjmp(jpeg.error.recovery)) {
		jpeg_destroy_decompress(cinfo);
		if (jpeg.pixels)
			ri.Free(jpeg.pixels);
		jpeg.pixels = nullptr;
		return R_RefuseImage(refusal, ImageRefusedPrint, PrintAll, ", loading file %s\n", name);
	}
	jpeg_create_decompress(cinfo);
	jpeg_mem_src(cinfo, data, static_cast<unsigned long>(length));
	jpeg_read_header(cinfo, TRUE);
	// A library with the extended colour spaces writes RGBA rows itself,
	// the fourth byte 255; otherwise RGB rows are widened below.
#ifdef JCS_EXTENSIONS
	constexpr bool libraryWidens = true;
	cinfo->out_color_space = JCS_EXT_RGBA;
#else
	constexpr bool libraryWidens = false;
	cinfo->out_color_space = JCS_RGB;
#endif
	jpeg_start_decompress(cinfo);

	int64_t w = cinfo->output_width, h = cinfo->output_height;
	// reported as the RGB components the image has, whichever rows are asked for
	int components = cinfo->output_components - (libraryWidens ? 1 : 0);
	if (w == 0 || h == 0 || w * h > 0x1FFFFFFF || components != 3) {
		jpeg_destroy_decompress(cinfo);
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll,
			"LoadJPG: %s has an invalid image format: %dx%d*4=%d, components: %d", name, int(w), int(h),
			int(uint32_t(w * h * 4)), components);
	}
	jpeg.pixels = R_AllocImagePixels(int(w), int(h), refusal,
		va("LoadJPG: %s has an invalid image format: %dx%d*4=%d, components: %d", name, int(w), int(h),
			int(uint32_t(w * h * 4)), components));
	if (!jpeg.pixels) {
		jpeg_destroy_decompress(cinfo);
		return false;
	}
	// Several rows a call: the library converts them in one pass.
	size_t stride = size_t(w) * (libraryWidens ? 4 : 3);
	while (cinfo->output_scanline < cinfo->output_height) {
		JSAMPROW rows[16];
		JDIMENSION n = std::min<JDIMENSION>(16, cinfo->output_height - cinfo->output_scanline);
		for (JDIMENSION i = 0; i < n; i++)
			rows[i] = jpeg.pixels + stride * (cinfo->output_scanline + i);
		jpeg_read_scanlines(cinfo, rows, n);
	}
	if (!libraryWidens) {
		// widen RGB to RGBA in place, from the end backwards
		size_t count = size_t(w) * size_t(h);
		byte *buf = jpeg.pixels;
		for (size_t i = count; i-- > 0;) {
			buf[i * 4 + 3] = 255;
			buf[i * 4 + 2] = buf[i * 3 + 2];
			buf[i * 4 + 1] = buf[i * 3 + 1];
			buf[i * 4 + 0] = buf[i * 3 + 0];
		}
	}
	jpeg_finish_decompress(cinfo);
	jpeg_destroy_decompress(cinfo);
	*pic = jpeg.pixels;
	*width = int(w);
	*height = int(h);
	jpeg.pixels = nullptr;
	return true;
}

// The memory destination: the public fields, then the buffer.
struct JpegMemoryDestination {
	jpeg_destination_mgr pub;
	byte *buffer;
	size_t size;
};

static void R_JPGInitDestination(j_compress_ptr cinfo)
{
	JpegMemoryDestination *dest = reinterpret_cast<JpegMemoryDestination *>(cinfo->dest);
	dest->pub.next_output_byte = dest->buffer;
	dest->pub.free_in_buffer = dest->size;
}

// The buffer ran full: the encoding fails and the caller gets 0.
static boolean R_JPGEmptyOutputBuffer(j_compress_ptr cinfo)
{
	JpegMemoryDestination *dest = reinterpret_cast<JpegMemoryDestination *>(cinfo->dest);
	JpegErrorManager *error = reinterpret_cast<JpegErrorManager *>(cinfo->err);
	error->overflowSize = int(dest->size);
	longjmp(error->recovery, 1);
	return FALSE;
}

static void R_JPGTermDestination(j_compress_ptr) {}

size_t RE_SaveJPGToBuffer(byte *buffer, size_t bufSize, int quality, int width, int height, byte *imageBuffer, int padding)
{
	jpeg_compress_struct *cinfo = &jpeg.compress;
	memset(cinfo, 0, sizeof(*cinfo));
	R_JPGSetErrorManager(&jpeg.error);
	cinfo->err = &jpeg.error.pub;
	if (setjmp(jpeg.error.recovery)) {
		jpeg_destroy_compress(cinfo);
		if (jpeg.error.overflowSize)
			ri.Printf(PrintWarning, "Output buffer for encoded JPEG image has insufficient size of %d bytes\n",
				jpeg.error.overflowSize);
		else
			ri.Printf(PrintAll, "\n");
		return 0;
	}
	jpeg_create_compress(cinfo);
	if (!cinfo->dest)
		cinfo->dest = static_cast<jpeg_destination_mgr *>((*cinfo->mem->alloc_small)(
			reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegMemoryDestination)));
	JpegMemoryDestination *dest = reinterpret_cast<JpegMemoryDestination *>(cinfo->dest);
	dest->pub.init_destination = R_JPGInitDestination;
	dest->pub.empty_output_buffer = R_JPGEmptyOutputBuffer;
	dest->pub.term_destination = R_JPGTermDestination;
	dest->buffer = buffer;
	dest->size = bufSize;

	cinfo->image_width = JDIMENSION(width);
	cinfo->image_height = JDIMENSION(height);
	cinfo->input_components = 3;
	cinfo->in_color_space = JCS_RGB;
	jpeg_set_defaults(cinfo);
	jpeg_set_quality(cinfo, quality, TRUE);
	// no chroma subsampling at high qualities
	if (quality >= 85) {
		cinfo->comp_info[0].h_samp_factor = 1;
		cinfo->comp_info[0].v_samp_factor = 1;
	}
	jpeg_start_compress(cinfo, TRUE);
	size_t rowStride = size_t(width) * 3 + size_t(padding);
	size_t bottom = size_t(height) - 1;
	while (cinfo->next_scanline < cinfo->image_height) {
		JSAMPROW row = imageBuffer + (bottom - cinfo->next_scanline) * rowStride;
		jpeg_write_scanlines(cinfo, &row, 1);
	}
	jpeg_finish_compress(cinfo);
	size_t written = bufSize - dest->pub.free_in_buffer;
	jpeg_destroy_compress(cinfo);
	return written;
}

#else

const bool r_haveJpeg = false;

bool R_DecodeJPG(const char *, const byte *, int, byte **pic, int *width, int *height, ImageRefusal *refusal)
{
	*pic = nullptr;
	*width = *height = 0;
	refusal->kind = ImageRefusedQuietly;
	return false;
}

size_t RE_SaveJPGToBuffer(byte *, size_t, int, int, int, byte *, int)
{
	ri.Printf(PrintWarning, "JPEG output is not built into this program\n");
	return 0;
}

#endif

// Room for the file's headers and tables besides the coded pixels: a small
// image codes to more bytes than its 3 bytes per pixel.
constexpr int JPEG_HEADER_ROOM = 4096;

void RE_SaveJPG(const char *filename, int quality, int width, int height, byte *imageBuffer, int padding)
{
	int bufSize = width * height * 3 + JPEG_HEADER_ROOM;
	byte *out = static_cast<byte *>(ri.Hunk_AllocateTempMemory(bufSize));
	size_t length = RE_SaveJPGToBuffer(out, size_t(bufSize), quality, width, height, imageBuffer, padding);
	if (length)
		ri.FS_WriteFile(filename, out, int(length));
	ri.Hunk_FreeTempMemory(out);
}

void R_LoadJPG(const char *name, byte **pic, int *width, int *height)
{
	R_LoadImageFile(name, R_DecodeJPG, pic, width, height);
}
