// HTTP downloads of a server's missing archives through libcurl's multi
// interface, polled once a client frame.
//
// Hostile input: the URL comes from the server (sv_dlURL plus a remote name)
// and every redirection from whatever host answers. Only HTTP and HTTPS are
// spoken, for the URL and every redirection, so neither can reach local
// files or other services; the body lands in a ".tmp" file under the home
// directory, which becomes the archive only when its checksum is one the
// server announced (CL_AcceptDownload). A write that fails fails the
// transfer instead of leaving a short file that passes as complete.
#include "client/client_local.h"

#ifdef KVJW_HAVE_CURL
#include <curl/curl.h>
#endif

#include <cstring>

// The callbacks need nothing of the library, so every build has them.
size_t CL_cURL_CallbackWrite(void *buffer, size_t size, size_t nmemb, void *stream)
{
	FileHandle f = FileHandle(reinterpret_cast<intptr_t>(stream));
	size_t total = size * nmemb;
	if (total > size_t(INT32_MAX))
		return 0;
	int written = FS_Write(buffer, int(total), f);
	return written < 0 ? 0 : size_t(written);
}

int CL_cURL_CallbackProgress(void *, double dltotal, double dlnow, double, double)
{
	clc.downloadSize = int(dltotal);
	Cvar_SetValue("cl_downloadSize", float(clc.downloadSize));
	clc.downloadCount = int(dlnow);
	Cvar_SetValue("cl_downloadCount", float(clc.downloadCount));
	return 0;
}

#ifdef KVJW_HAVE_CURL

// The user agent's first half.
#define CL_CURL_PRODUCT "kvjw 1.36"

static CURL *CL_Easy()
{
	return static_cast<CURL *>(clc.downloadCurl);
}

static CURLM *CL_Multi()
{
	return static_cast<CURLM *>(clc.downloadCurlMulti);
}

// An option that libcurl refuses is worth a developer line, not a stop.
// Option numbers from 30000 take a 64-bit offset, from 20000 a function,
// from 10000 a pointer and below that a long: each form is passed as its
// own type, which on a 32-bit target is one word for all but the offset.
static void drcurl_easy_setopt_warn(CURL *curl, CURLoption option, long value)
{
	CURLcode result = option >= 30000 ? curl_easy_setopt(curl, option, curl_off_t(value))
					  : curl_easy_setopt(curl, option, value);
	if (result != CURLE_OK)
		Com_DPrintf("drcurl_easy_setopt failed: %s\n", curl_easy_strerror(result));
}

static void drcurl_easy_setopt_warn(CURL *curl, CURLoption option, const void *value)
{
	CURLcode result = curl_easy_setopt(curl, option, value);
	if (result != CURLE_OK)
		Com_DPrintf("drcurl_easy_setopt failed: %s\n", curl_easy_strerror(result));
}

template <class Function> static void drcurl_easy_setopt_function(CURL *curl, CURLoption option, Function *value)
{
	CURLcode result = curl_easy_setopt(curl, option, value);
	if (result != CURLE_OK)
		Com_DPrintf("drcurl_easy_setopt failed: %s\n", curl_easy_strerror(result));
}

// The progress form this libcurl offers: byte counts as 64-bit integers,
// handed on as the reals the download screen's variables take.
static int CL_cURL_TransferInfo(void *client, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
	curl_off_t ulnow)
{
	return CL_cURL_CallbackProgress(client, double(dltotal), double(dlnow), double(ultotal), double(ulnow));
}

bool CL_cURL_Init()
{
	return true;
}

void CL_cURL_Cleanup()
{
	if (CL_Multi()) {
		if (CL_Easy()) {
			CURLMcode result = curl_multi_remove_handle(CL_Multi(), CL_Easy());
			if (result != CURLM_OK)
				Com_DPrintf("drcurl_multi_remove_handle failed: %s\n", curl_multi_strerror(result));
			curl_easy_cleanup(CL_Easy());
		}
		CURLMcode result = curl_multi_cleanup(CL_Multi());
		if (result != CURLM_OK)
			Com_DPrintf("CL_cURL_Cleanup: drcurl_multi_cleanup failed: %s\n", curl_multi_strerror(result));
		clc.downloadCurlMulti = nullptr;
		clc.downloadCurl = nullptr;
	} else if (CL_Easy()) {
		curl_easy_cleanup(CL_Easy());
		clc.downloadCurl = nullptr;
	}
}

void CL_cURL_Shutdown()
{
	CL_cURL_Cleanup();
}

void CL_cURL_BeginDownload(const char *localName, const char *remoteURL)
{
	clc.curlUsed = 1;
	Com_Printf("URL: %s\n", remoteURL);
	Com_DPrintf("***** CL_cURL_BeginDownload *****\nLocalname: %s\nRemoteURL: %s\n****************************\n",
		localName, remoteURL);
	CL_cURL_Cleanup();
	Dr_strncpyz(clc.downloadUrl, remoteURL, sizeof(clc.downloadUrl));
	Dr_strncpyz(clc.downloadName, localName, sizeof(clc.downloadName));
	Com_sprintf(clc.downloadTempName, sizeof(clc.downloadTempName), "%s.tmp", localName);

	// the download screen's variables
	Cvar_Set("cl_downloadName", localName);
	Cvar_Set("cl_downloadSize", "0");
	Cvar_Set("cl_downloadCount", "0");
	Cvar_SetValue("cl_downloadTime", float(cls.realTime));

	clc.downloadBlock = 0;
	clc.downloadCount = 0;

	clc.downloadCurl = curl_easy_init();
	if (!clc.downloadCurl)
		Com_Error(ErrorDrop, "CL_cURL_BeginDownload: drcurl_easy_init() failed");
	clc.download = FS_SV_FOpenFileWrite(clc.downloadTempName);
	if (!clc.download)
		Com_Error(ErrorDrop, "CL_cURL_BeginDownload: failed to open %s for writing", clc.downloadTempName);

	CURL *curl = CL_Easy();
	if (com_developer->integer)
		drcurl_easy_setopt_warn(curl, CURLOPT_VERBOSE, 1L);
	drcurl_easy_setopt_warn(curl, CURLOPT_URL, clc.downloadUrl);
	// the URL and where it leads: nothing but the web
	drcurl_easy_setopt_warn(curl, CURLOPT_PROTOCOLS_STR, "http,https");
	drcurl_easy_setopt_warn(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
	drcurl_easy_setopt_warn(curl, CURLOPT_TRANSFERTEXT, 0L);
	char referer[MAX_STRING_CHARS];
	Com_sprintf(referer, sizeof(referer), "kvJW://%s", NET_AdrToString(clc.serverAddress));
	drcurl_easy_setopt_warn(curl, CURLOPT_REFERER, referer);
	char agent[MAX_STRING_CHARS];
	Com_sprintf(agent, sizeof(agent), "%s %s", CL_CURL_PRODUCT, curl_version());
	drcurl_easy_setopt_warn(curl, CURLOPT_USERAGENT, agent);
	drcurl_easy_setopt_function(curl, CURLOPT_WRITEFUNCTION, CL_cURL_CallbackWrite);
	drcurl_easy_setopt_warn(curl, CURLOPT_WRITEDATA, reinterpret_cast<const void *>(intptr_t(clc.download)));
	drcurl_easy_setopt_warn(curl, CURLOPT_NOPROGRESS, 0L);
	drcurl_easy_setopt_function(curl, CURLOPT_XFERINFOFUNCTION, CL_cURL_TransferInfo);
	drcurl_easy_setopt_warn(curl, CURLOPT_XFERINFODATA, static_cast<const void *>(nullptr));
	drcurl_easy_setopt_warn(curl, CURLOPT_FAILONERROR, 1L);
	drcurl_easy_setopt_warn(curl, CURLOPT_FOLLOWLOCATION, 1L);
	drcurl_easy_setopt_warn(curl, CURLOPT_MAXREDIRS, 5L);

	clc.downloadCurlMulti = curl_multi_init();
	if (!clc.downloadCurlMulti) {
		curl_easy_cleanup(curl);
		clc.downloadCurl = nullptr;
		Com_Error(ErrorDrop, "CL_cURL_BeginDownload: drcurl_multi_init() failed");
	}
	CURLMcode added = curl_multi_add_handle(CL_Multi(), curl);
	if (added != CURLM_OK) {
		curl_easy_cleanup(curl);
		clc.downloadCurl = nullptr;
		Com_Error(ErrorDrop, "CL_cURL_BeginDownload: drcurl_multi_add_handle() failed: %s", curl_multi_strerror(added));
	}

	if (!(clc.serverAllowDownload & DLF_NO_DISCONNECT) && !clc.curlDisconnected) {
		CL_AddReliableCommand("disconnect", true);
		CL_WritePacket();
		CL_WritePacket();
		CL_WritePacket();
		clc.curlDisconnected = 1;
	}
}

void CL_cURL_PerformDownload()
{
	int calls = 0;
	int running;
	while (curl_multi_perform(CL_Multi(), &running) == CURLM_CALL_MULTI_PERFORM && calls < 100)
		calls++;

	int queued;
	CURLMsg *message = curl_multi_info_read(CL_Multi(), &queued);
	if (!message)
		return;
	FS_FCloseFile(clc.download);
	clc.download = 0;
	if (message->msg == CURLMSG_DONE && message->data.result == CURLE_OK) {
		CL_AcceptDownload();
		clc.downloadRestart = 1;
		CL_NextDownload();
		return;
	}
	long code = 0;
	curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &code);
	Com_Error(ErrorDrop, "Download Error: %s Code: %ld URL: %s", curl_easy_strerror(message->data.result), code,
		clc.downloadUrl);
}

#else

bool CL_cURL_Init()
{
	return false;
}

void CL_cURL_BeginDownload(const char *, const char *) {}
void CL_cURL_PerformDownload() {}
void CL_cURL_Cleanup() {}
void CL_cURL_Shutdown() {}

#endif
