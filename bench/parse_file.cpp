// kivcam-parse-file FILE: reads a configuration file whole and parses it with
// the stand-in host's reader, and nothing else. bench/run.sh times it beside
// `kivcam-host run` of the same file: the cheapest a host's intake could be.
#include <cstdio>
#include <string>

#include "host/config/config_syntax.h"
#include "host/text/text_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kivcam-parse-file FILE\n");
    return 2;
  }
  std::string contents;
  if (!kivhost::readWholeFile(argv[1], &contents)) {
    std::fprintf(stderr, "kivcam-parse-file: cannot read %s\n", argv[1]);
    return 2;
  }
  // Every entry, and every value read from the text as the reader reads it.
  kivhost::FindingSink diagnostics;
  kivhost::ConfigParser parser(contents, argv[1], &diagnostics);
  kivhost::ConfigEntry entry;
  kivhost::Token value;
  std::size_t entries = 0;
  std::size_t values = 0;
  while (parser.next(&entry)) {
    ++entries;
    kivhost::ValueCursor cursor(entry.span);
    while (cursor.next(&value)) ++values;
  }
  std::printf("%zu entries, %zu values, %zu diagnostics\n", entries, values,
              diagnostics.held().size());
  return 0;
}
