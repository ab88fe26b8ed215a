// json::parse_located on any bytes: no sanitizer report, values survive both writers, and it
// fails exactly where parse fails, adding only the path.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "round_trip.hpp"
#include "zarn/base/check.hpp"
#include "zarn/json/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto located = json::parse_located(text);
  const auto plain = json::parse(text);
  ZARN_CHECK(located.has_value() == plain.has_value(), "parse_located and parse disagree");
  if (!located) {
    const json::Error& e = located.error();
    const json::Error& p = plain.error();
    ZARN_CHECK(e.message == p.message && e.line == p.line && e.column == p.column,
               "parse_located reports another fault than parse");
    ZARN_CHECK(p.path.empty(), "parse gives a path");
    return 0;
  }
  ZARN_CHECK(*located == *plain, "parse_located and parse read different values");
  fuzz::check_round_trip(*located);
  return 0;
}
