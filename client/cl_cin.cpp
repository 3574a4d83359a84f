// Cinematics. None plays until the decoder lands.
#include "client/client_local.h"

void SCR_RunCinematic() {}
void SCR_StopCinematic() {}
void CIN_CloseAllVideos() {}
void CIN_UploadCinematic(int) {}
int CIN_PlayCinematic(const char *, int, int, int, int, int) { return -1; }
int CIN_RunCinematic(int) { return 0; }
