#pragma once
// The command line: `zarn-mcp [--socket PATH]` (live mode) and `zarn-mcp serve ...` (standalone
// server), read by a table-driven parser into `Cli`. Help, version and usage errors come back as
// a `CliExit` for the caller to print and act on; the parser itself never ends the process.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "transport/socket_address.hpp"

namespace zarn::mcp {

inline constexpr std::string_view kCommandName = "zarn-mcp";
inline constexpr std::string_view kVersion = "0.2.0";

// The `serve` subcommand. After a successful parse exactly one of `stdio` (true) and `http`
// (present) holds.
struct ServeArgs {
  std::string brand_id;                // valid UTF-8
  std::string project_id;              // valid UTF-8
  std::optional<std::string> db_path;  // path bytes, not empty
  bool stdio = false;
  std::optional<SocketAddress> http;

  friend bool operator==(const ServeArgs&, const ServeArgs&) = default;
};

struct Cli {
  std::optional<std::string> socket;  // path bytes, not empty; used by live mode only
  std::optional<ServeArgs> command;   // absent: live mode

  friend bool operator==(const Cli&, const Cli&) = default;
};

// What to do instead of running: write `text` to the stream and exit with `status`. Help and
// version go to standard output with status 0; a usage error goes to standard error with
// status 2.
struct CliExit {
  enum class Stream { kStdout, kStderr };
  Stream stream = Stream::kStdout;
  std::string text;
  int status = 0;

  friend bool operator==(const CliExit&, const CliExit&) = default;
};

using CliOutcome = std::variant<Cli, CliExit>;

// Parses the process arguments. `args[0]` is the program's path, not an argument; its file name
// names the program in usage lines ("zarn-mcp" when `args` is empty).
[[nodiscard]] CliOutcome parse_command_line(std::span<const std::string> args);

}  // namespace zarn::mcp
