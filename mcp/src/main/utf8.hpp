#pragma once
// The UTF-8 checks of the JSON library, under the names the start-up code uses for raw bytes
// (arguments, environment values, paths).

#include "zarn/json/utf8.hpp"

namespace zarn::mcp {

using json::is_valid_utf8;
using json::to_lossy_utf8;

}  // namespace zarn::mcp
