// json::parse on any bytes: no sanitizer report, values survive both writers, and the typed
// reader, reading the same text as one whole value, gives the same value or the same error.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "round_trip.hpp"
#include "zarn/base/check.hpp"
#include "zarn/json/reader.hpp"
#include "zarn/json/text_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = json::parse(text);

  json::TextReader reader(text);
  auto read = reader.read_value();
  if (read) {
    if (auto end = reader.finish(); !end) read = std::unexpected(end.error());
  }
  ZARN_CHECK(read.has_value() == value.has_value(), "TextReader and parse disagree");
  if (!value) {
    ZARN_CHECK(read.error().to_string() == value.error().to_string(),
               "TextReader and parse report different errors");
    return 0;
  }
  ZARN_CHECK(*read == *value, "TextReader and parse read different values");
  fuzz::check_round_trip(*value);
  return 0;
}
