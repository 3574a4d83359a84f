// Screenshots, level shots and video frames: what the window shows goes to
// TGA or JPEG files on "screenshot" and "screenshotJPEG", to a small TGA
// level shot of the loaded map, and, while the client records a video, to
// the client's writer as motion JPEG or raw rows once per frame.
// Screenshots and video frames are taken by the back end when their command
// is reached in the frame's list; the level shot at once.
//
// Pixel rows are read with the GL pack alignment honoured, so the JPEG
// encoder takes the rows as they lie, with their padding.
#include "renderer/tr_local.h"

#include <cstring>

// The numbered names scanned so far (-1: not yet), TGA and JPEG apart.
static int lastNumber = -1;
static int lastNumberJpeg = -1;

static void R_NumberedName(int number, const char *extension, char *fileName)
{
	if (number < 0 || number > 9999)
		number = 9999;
	Com_sprintf(fileName, MAX_SCREENSHOT_NAME, "screenshots/shot%i%i%i%i.%s", number / 1000, (number / 100) % 10,
		(number / 10) % 10, number % 10, extension);
}

void R_ScreenshotFilename(int number, char *fileName)
{
	R_NumberedName(number, "tga", fileName);
}

void R_ScreenshotFilenameJPEG(int number, char *fileName)
{
	R_NumberedName(number, "jpg", fileName);
}

static int R_PackAlignment()
{
	GLint align = 1;
	glGetIntegerv(GL_PACK_ALIGNMENT, &align);
	// a GL that answers nothing (the null back end) reads tightly
	return align >= 1 ? align : 1;
}

static int R_PadTo(int length, int align)
{
	return (length + align - 1) / align * align;
}

byte *RB_ReadPixels(int x, int y, int width, int height, int *offset, int *padding)
{
	int align = R_PackAlignment();
	int lineLength = width * 3;
	int paddedLength = R_PadTo(lineLength, align);
	byte *block = static_cast<byte *>(ri.Hunk_AllocateTempMemory(paddedLength * height + *offset + align - 1));
	uintptr_t at = reinterpret_cast<uintptr_t>(block) + uintptr_t(*offset);
	byte *start = reinterpret_cast<byte *>((at + uintptr_t(align) - 1) / uintptr_t(align) * uintptr_t(align));
	glReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, start);
	*offset = int(start - block);
	*padding = paddedLength - lineLength;
	return block;
}

// Whether the file now holds what was written (`length` bytes, or any
// when -1): the file system's write reports failure only in its own
// message. On a pure server's client (a listen server's own, too) no
// loose picture reads back; there the file in the home folder is all
// that can be checked.
static bool R_FileWritten(const char *name, long length)
{
	long read = ri.FS_ReadFile(name, nullptr);
	if (read >= 0)
		return length < 0 ? read > 0 : read == length;
	return ri.FS_FileExists(name);
}

static void R_ReportWrite(const char *name, bool written, bool silent)
{
	if (!written)
		ri.Printf(PrintWarning, "ScreenShot: couldn't write %s\n", name);
	else if (!silent)
		ri.Printf(PrintAll, "Wrote %s\n", name);
}

// The 18-byte header of an uncompressed bottom-up 24-bit TGA.
static void R_TgaHeader(byte *header, int width, int height)
{
	memset(header, 0, 18);
	header[2] = 2;
	header[12] = byte(width & 255);
	header[13] = byte(width >> 8);
	header[14] = byte(height & 255);
	header[15] = byte(height >> 8);
	header[16] = 24;
}

static void RB_TakeScreenshot(int x, int y, int width, int height, const char *fileName, bool silent)
{
	int offset = 18, padding;
	byte *block = RB_ReadPixels(x, y, width, height, &offset, &padding);
	byte *header = block + offset - 18;
	R_TgaHeader(header, width, height);

	// red and blue swapped, the rows closed up
	int lineLength = width * 3;
	const byte *src = header + 18;
	byte *dst = header + 18;
	for (int row = 0; row < height; row++, src += padding) {
		for (int i = 0; i < width; i++, src += 3, dst += 3) {
			byte r = src[0], g = src[1], b = src[2];
			dst[0] = b;
			dst[1] = g;
			dst[2] = r;
		}
	}
	int length = lineLength * height + 18;
	if (glConfig.deviceSupportsGamma)
		R_GammaCorrect(header + 18, lineLength * height);
	ri.FS_WriteFile(fileName, header, length);
	ri.Hunk_FreeTempMemory(block);
	R_ReportWrite(fileName, R_FileWritten(fileName, length), silent);
}

static void RB_TakeScreenshotJPEG(int x, int y, int width, int height, const char *fileName, bool silent)
{
	int offset = 0, padding;
	byte *block = RB_ReadPixels(x, y, width, height, &offset, &padding);
	if (glConfig.deviceSupportsGamma)
		R_GammaCorrect(block + offset, height * (width * 3 + padding));
	RE_SaveJPG(fileName, r_screenshotJpegQuality->integer, width, height, block + offset, padding);
	ri.Hunk_FreeTempMemory(block);
	R_ReportWrite(fileName, R_FileWritten(fileName, -1), silent);
}

const byte *RB_TakeScreenshotCmd(const byte *at)
{
	const ScreenshotCommand *cmd = reinterpret_cast<const ScreenshotCommand *>(at);
	if (tess.numIndexes)
		RB_EndSurface();
	if (cmd->jpeg)
		RB_TakeScreenshotJPEG(cmd->x, cmd->y, cmd->width, cmd->height, cmd->fileName, cmd->silent);
	else
		RB_TakeScreenshot(cmd->x, cmd->y, cmd->width, cmd->height, cmd->fileName, cmd->silent);
	return at + R_CommandSize(sizeof(ScreenshotCommand));
}

void R_TakeScreenshot(int x, int y, int width, int height, const char *name, bool jpeg, bool silent)
{
	ScreenshotCommand *cmd = static_cast<ScreenshotCommand *>(R_GetCommandBuffer(sizeof(ScreenshotCommand)));
	if (!cmd) {
		ri.Printf(PrintWarning, "ScreenShot: the frame's command list is full, %s not taken\n", name);
		return;
	}
	cmd->commandId = RenderCommandScreenshot;
	cmd->x = x;
	cmd->y = y;
	cmd->width = width;
	cmd->height = height;
	Dr_strncpyz(cmd->fileName, name, sizeof(cmd->fileName));
	cmd->jpeg = jpeg;
	cmd->silent = silent;
}

void R_LevelShot()
{
	// the map's own name is the file's
	if (!tr.world) {
		ri.Printf(PrintAll, "levelshot: no map is loaded\n");
		return;
	}
	char name[MAX_SCREENSHOT_NAME];
	Com_sprintf(name, sizeof(name), "levelshots/%s.tga", tr.world->baseName);
	int offset = 0, padding;
	byte *source = RB_ReadPixels(0, 0, glConfig.vidWidth, glConfig.vidHeight, &offset, &padding);
	constexpr int size = 128 * 128 * 3 + 18;
	byte *buffer = static_cast<byte *>(ri.Hunk_AllocateTempMemory(size));
	R_TgaHeader(buffer, 128, 128);

	// each output pixel averages 3 rows of 4 source pixels
	float xScale = float(glConfig.vidWidth) * (1.0f / 512.0f);
	float yScale = float(glConfig.vidHeight) * (1.0f / 384.0f);
	int stride = glConfig.vidWidth * 3 + padding;
	const byte *pixels = source + offset;
	for (int y = 0; y < 128; y++) {
		for (int x = 0; x < 128; x++) {
			int r = 0, g = 0, b = 0;
			for (int yy = 0; yy < 3; yy++) {
				for (int xx = 0; xx < 4; xx++) {
					const byte *p = pixels + int(float(3 * y + yy) * yScale) * stride + 3 * int(float(4 * x + xx) * xScale);
					r += p[0];
					g += p[1];
					b += p[2];
				}
			}
			byte *out = buffer + 18 + 3 * (128 * y + x);
			out[0] = byte(b / 12);
			out[1] = byte(g / 12);
			out[2] = byte(r / 12);
		}
	}
	if (glConfig.deviceSupportsGamma)
		R_GammaCorrect(buffer + 18, 128 * 128 * 3);
	ri.FS_WriteFile(name, buffer, size);
	ri.Hunk_FreeTempMemory(buffer);
	ri.Hunk_FreeTempMemory(source);
	R_ReportWrite(name, R_FileWritten(name, size), false);
}

// The two commands: an argument of "levelshot", "silent" or a file name.
static void R_ScreenShotCommand(bool jpeg)
{
	const char *arg = ri.Cmd_Argc() > 1 ? ri.Cmd_Argv(1) : "";
	if (!strcmp(arg, "levelshot")) {
		R_LevelShot();
		return;
	}
	bool silent = !strcmp(arg, "silent");
	const char *extension = jpeg ? "jpg" : "tga";
	char name[MAX_SCREENSHOT_NAME];
	if (ri.Cmd_Argc() == 2 && !silent) {
		Com_sprintf(name, sizeof(name), "screenshots/%s.%s", arg, extension);
	} else {
		// the scan resumes where the last one ended
		int &counter = jpeg ? lastNumberJpeg : lastNumber;
		if (counter == -1)
			counter = 0;
		if (counter <= 9999) {
			for (; counter <= 9999; counter++) {
				R_NumberedName(counter, extension, name);
				if (!ri.FS_FileExists(name))
					break;
			}
		}
		// TGA names end at shot9998, JPEG names at shot9999
		if (counter >= (jpeg ? 10000 : 9999)) {
			ri.Printf(PrintAll, "ScreenShot: Couldn't create a file\n");
			return;
		}
		R_NumberedName(counter, extension, name);
		counter++;
	}
	R_TakeScreenshot(0, 0, glConfig.vidWidth, glConfig.vidHeight, name, jpeg, silent);
}

void R_ScreenShot_f()
{
	R_ScreenShotCommand(false);
}

void R_ScreenShotJPEG_f()
{
	R_ScreenShotCommand(true);
}

void R_ResetScreenshotNumbers()
{
	lastNumber = lastNumberJpeg = -1;
}

const byte *RB_TakeVideoFrameCmd(const byte *at)
{
	const VideoFrameCommand *cmd = reinterpret_cast<const VideoFrameCommand *>(at);
	const byte *next = at + R_CommandSize(sizeof(VideoFrameCommand));
	if (tess.numIndexes)
		RB_EndSurface();
	int align = R_PackAlignment();
	int width = cmd->width, height = cmd->height;
	int lineLength = width * 3;
	int paddedLength = R_PadTo(lineLength, align);
	uintptr_t at0 = reinterpret_cast<uintptr_t>(cmd->captureBuffer);
	byte *start = reinterpret_cast<byte *>((at0 + uintptr_t(align) - 1) / uintptr_t(align) * uintptr_t(align));
	glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, start);
	if (glConfig.deviceSupportsGamma)
		R_GammaCorrect(start, paddedLength * height);

	if (cmd->motionJpeg) {
		size_t length = RE_SaveJPGToBuffer(cmd->encodeBuffer, size_t(lineLength) * size_t(height),
			r_aviMotionJpegQuality->integer, width, height, start, paddedLength - lineLength);
		// an encoder failure has said so; no empty frame goes to the file
		if (length)
			ri.CL_WriteAVIVideoFrame(cmd->encodeBuffer, int(length));
		return next;
	}
	// raw: bottom row first, blue, green, red, rows padded to 4 bytes
	int videoRow = R_PadTo(lineLength, 4);
	const byte *src = start;
	byte *dst = cmd->encodeBuffer;
	for (int row = 0; row < height; row++, src += paddedLength, dst += videoRow) {
		for (int i = 0; i < width; i++) {
			dst[3 * i + 0] = src[3 * i + 2];
			dst[3 * i + 1] = src[3 * i + 1];
			dst[3 * i + 2] = src[3 * i + 0];
		}
		memset(dst + lineLength, 0, size_t(videoRow - lineLength));
	}
	ri.CL_WriteAVIVideoFrame(cmd->encodeBuffer, videoRow * height);
	return next;
}
