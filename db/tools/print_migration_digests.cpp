// Prints "{hex digest}  {prefix}{file name}" for each embedded migration, the form sha384sum
// writes, so a test can compare the embedded digests with the files.

#include <cstdio>
#include <string>

#include "migration.hpp"

int main(int argc, char** argv) {
  const std::string prefix = argc > 1 ? argv[1] : "";
  for (const auto& m : zarn::db::embedded_migrations()) {
    std::string line;
    static constexpr char kHex[] = "0123456789abcdef";
    for (const auto byte : m.checksum) {
      line += kHex[byte >> 4];
      line += kHex[byte & 0xf];
    }
    line += "  ";
    line += prefix;
    line += m.file_name;
    line += '\n';
    std::fputs(line.c_str(), stdout);
  }
  return 0;
}
