#pragma once
// Structured logging: events with a level, a target (module path, used by the filter and never
// printed), a message and named fields. Emitting is thread-safe; each line is formatted into a
// per-thread buffer and written whole under one lock. An event the filter rejects costs one
// cached check at its emission point and formats nothing.
//
//   ZARN_LOG(kInfo, "zarn_mcp", "zarn-mcp opening database",
//            zarn::log::display("brand_id", id), zarn::log::integer("tools", 10));

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zarn::log {

enum class Level { kTrace, kDebug, kInfo, kWarn, kError };

// An error value recorded in a field: its message and the messages of its causes, in order.
struct ErrorValue {
  std::string message;
  std::vector<std::string> causes;
};

// How a field's value is recorded, which decides how it is written.
struct Display {
  std::string text;
};  // verbatim, no quotes
struct Quoted {
  std::string text;
};  // the debug form of text: in double quotes, escaped
struct DebugText {
  std::string text;
};  // debug text as produced, verbatim

struct Field {
  std::string_view name;
  std::variant<Display, Quoted, DebugText, std::int64_t, std::uint64_t, bool, ErrorValue> value;
};

inline Field display(std::string_view name, std::string text) {
  return {name, Display{std::move(text)}};
}
inline Field quoted(std::string_view name, std::string text) {
  return {name, Quoted{std::move(text)}};
}
inline Field debug(std::string_view name, std::string text) {
  return {name, DebugText{std::move(text)}};
}
inline Field integer(std::string_view name, std::int64_t v) { return {name, v}; }
inline Field unsigned_integer(std::string_view name, std::uint64_t v) { return {name, v}; }
inline Field boolean(std::string_view name, bool v) { return {name, v}; }
inline Field error(std::string_view name, ErrorValue e) { return {name, std::move(e)}; }

// The most of a value a client sets that a log line quotes.
inline constexpr std::size_t kClippedBytes = 256;

// `text` as a field of a log line when a client chose it, so that what a client sends cannot
// make the log grow with it: `text` itself up to kClippedBytes bytes, else its first bytes up
// to that many (cut back to a character boundary) followed by "... (+N bytes)", N being the
// number left out.
[[nodiscard]] std::string clipped(std::string_view text);

// Whether an event of this level and target passes the installed filter. Before install()
// nothing passes.
[[nodiscard]] bool enabled(Level level, std::string_view target);

// Formats and writes one event if it passes the filter. The message is written first, as the
// field `message`; then the fields in order. Never reports failure.
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {});
// The same event `times` times over, each line stamped with its own reading of the clock, the
// lines written together in one call: for an event that happens once per item of a batch.
void emit_repeated(std::size_t times, Level level, std::string_view target,
                   std::string_view message, std::initializer_list<Field> fields = {});

namespace detail {
// Per-emission-point cache of the filter's verdict, invalidated when a filter is installed.
struct CallSite {
  std::atomic<std::uint32_t> state{0};  // generation << 1 | verdict; 0: not yet known
};
[[nodiscard]] bool enabled_cached(CallSite& site, Level level, std::string_view target);
}  // namespace detail

}  // namespace zarn::log

// An event that happened `times` times in a row, each stamped with its own time. Fields are only
// built when the event passes the filter.
#define ZARN_LOG_REPEATED(times, level, target, message, ...)                             \
  do {                                                                                    \
    static ::zarn::log::detail::CallSite zarn_log_site_;                                  \
    if (::zarn::log::detail::enabled_cached(zarn_log_site_, ::zarn::log::Level::level,    \
                                            (target))) {                                  \
      ::zarn::log::emit_repeated((times), ::zarn::log::Level::level, (target), (message), \
                                 {__VA_ARGS__});                                          \
    }                                                                                     \
  } while (0)

// One event.
#define ZARN_LOG(level, target, message, ...) \
  ZARN_LOG_REPEATED(1, level, target, message, __VA_ARGS__)
