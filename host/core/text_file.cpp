/*
 * Reads a file into memory as raw bytes and hands over the text only once reading has succeeded.
 */
#include "host/core/text_file.h"

#include <fstream>
#include <sstream>

namespace kivhost {

bool readWholeFile(const std::string& path, std::string* contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  *contents = text.str();
  return true;
}

}  // namespace kivhost
