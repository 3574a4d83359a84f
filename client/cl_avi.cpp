// Video capture. No capture file is ever open until the writer lands.
#include "client/client_local.h"

bool CL_VideoRecording() { return false; }
void CL_TakeVideoFrame() {}
void CL_CloseAVI() {}
bool CL_OpenAVIForWriting(const char *) { return false; }
void CL_WriteAVIVideoFrame(const byte *, int) {}
