// Helpers shared by every test program: temporary directories and files.
#pragma once

#include <string>

namespace test_support {

std::string MakeTempDir(const std::string &tag);
void WriteText(const std::string &path, const std::string &text);
std::string ReadText(const std::string &path);

} // namespace test_support
