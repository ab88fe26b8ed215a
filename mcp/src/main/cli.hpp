#pragma once
// The command line: `zarn-mcp [--socket PATH]` (live mode) and `zarn-mcp serve ...` (standalone
// server), read by the table-driven parser (cli_parser.hpp) into `Cli`. Help, version and usage
// errors come back as a `CliExit` for the caller to print and act on; the parser itself never ends
// the process.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "main/cli_parser.hpp"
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

using CliOutcome = std::variant<Cli, CliExit>;

// Parses the process arguments. `args[0]` is the program's path, not an argument; its file name
// names the program in usage lines ("zarn-mcp" when `args` is empty).
[[nodiscard]] CliOutcome parse_command_line(std::span<const std::string> args);

}  // namespace zarn::mcp
