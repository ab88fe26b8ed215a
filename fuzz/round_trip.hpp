#pragma once
// The writers' promise that fuzz targets hold the reader to: a value read from text, written
// compact or indented, reads back as the same value, and the compact text is stable.

#include <string>

#include "zarn/base/check.hpp"
#include "zarn/json/reader.hpp"
#include "zarn/json/value.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::fuzz {

inline void check_round_trip(const json::Value& value) {
  const std::string compact = json::to_compact(value);
  auto again = json::parse(compact);
  ZARN_CHECK(again && *again == value, "compact text reads back as another value");
  ZARN_CHECK(json::to_compact(*again) == compact, "compact text changes when written again");
  auto indented = json::parse(json::to_indented(value));
  ZARN_CHECK(indented && *indented == value, "indented text reads back as another value");
}

}  // namespace zarn::fuzz
