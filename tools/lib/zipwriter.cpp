// Archive writer: pk3/zip archives for the tests of every subsystem, made
// with minizip's writer so the engine's reader sees what real tools write.
#include "tools/tools.h"

#include <zip.h>
#include <zlib.h>

namespace kvjw_tools {

ZipEntry ZipText(const std::string &name, const std::string &text, bool stored)
{
	ZipEntry e;
	e.name = name;
	e.data.assign(text.begin(), text.end());
	e.stored = stored;
	return e;
}

bool WriteZipArchive(const std::string &path, const std::vector<ZipEntry> &entries)
{
	zipFile z = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
	if (!z)
		return false;
	bool ok = true;
	for (const ZipEntry &e : entries) {
		zip_fileinfo info = {};
		info.tmz_date.tm_year = 2020;
		info.tmz_date.tm_mon = 0;
		info.tmz_date.tm_mday = 1;
		int method = e.stored ? 0 : Z_DEFLATED;
		int level = e.stored ? 0 : Z_DEFAULT_COMPRESSION;
		if (zipOpenNewFileInZip(z, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level) != ZIP_OK) {
			ok = false;
			break;
		}
		if (!e.data.empty() && zipWriteInFileInZip(z, e.data.data(), unsigned(e.data.size())) != ZIP_OK)
			ok = false;
		if (zipCloseFileInZip(z) != ZIP_OK)
			ok = false;
		if (!ok)
			break;
	}
	if (zipClose(z, nullptr) != ZIP_OK)
		ok = false;
	return ok;
}

} // namespace kvjw_tools
