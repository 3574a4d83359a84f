// HTTP downloads. None runs until the download issue lands.
#include "client/client_local.h"

void CL_cURL_PerformDownload() {}
void CL_cURL_Shutdown() {}
