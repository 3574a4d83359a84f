// Helpers shared by every test program (see support/test_support.h).
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

std::string MakeTempDir(const std::string &tag)
{
	std::string templ = (std::filesystem::temp_directory_path() / ("kvjw-" + tag + "-XXXXXX")).string();
	char *p = mkdtemp(templ.data());
	return p ? std::string(p) : std::string();
}

void WriteText(const std::string &path, const std::string &text)
{
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

} // namespace test_support

// ---- print capture ----------------------------------------------------------

#include "support/capture.h"

namespace test_support {

static std::string g_captured;
static char g_redirectBuffer[8192];

static void CaptureFlush(const char *text)
{
	g_captured += text;
}

PrintCapture::PrintCapture()
{
	g_captured.clear();
	Com_BeginRedirect(g_redirectBuffer, sizeof(g_redirectBuffer), CaptureFlush);
}

PrintCapture::~PrintCapture()
{
	Com_EndRedirect();
}

std::string PrintCapture::Text()
{
	return g_captured + g_redirectBuffer;
}

void PrintCapture::Clear()
{
	g_captured.clear();
	g_redirectBuffer[0] = 0;
}

} // namespace test_support
