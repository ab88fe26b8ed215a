#pragma once
// Installing the process-wide logging facility: a filter, colour on or off, and where whole
// lines go (standard error by default; tests capture them).

#include <functional>
#include <string_view>

#include "zarn/log/filter.hpp"

namespace zarn::log {

// Receives one whole line, line feed included. Called under the facility's write lock, so it
// must not log itself.
using LineSink = std::function<void(std::string_view line)>;

// Replaces the installed filter, colour setting and sink; invalidates cached verdicts.
// A default-constructed sink writes to standard error.
void install(Filter filter, bool color, LineSink sink = {});

}  // namespace zarn::log
