#pragma once
// A table-driven command-line parser with its help renderer. A program describes its options
// and subcommands in constant tables (OptionDef, CommandDef); parsing yields what was given for
// each option, or a CliExit with the help, version or usage error to print. Help output: the
// about text, the usage line, then "Commands:" and "Options:" with aligned help columns; a
// usage error is "error: {reason}", the usage line and a pointer to '--help'.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "transport/socket_address.hpp"

namespace zarn::mcp {

enum class ValueKind {
  kFlag,           // no value
  kPath,           // any bytes but the empty string
  kText,           // valid UTF-8
  kSocketAddress,  // parse_socket_address
};

enum class Action {
  kStore,    // recorded for the caller
  kHelp,     // -h prints the short view, --help the long one
  kVersion,  // prints "{command} {version}"
};

struct OptionDef {
  std::string_view long_name{};
  char short_name = 0;
  std::string_view value_name{};  // empty for a flag
  ValueKind kind = ValueKind::kFlag;
  Action action = Action::kStore;
  std::string_view help{};
  std::string_view long_help{};  // the entry's text in the long view; empty: `help`
  bool required = false;
  std::string_view group{};  // the required, exclusive group it belongs to; empty: none
};

struct CommandDef {
  std::string_view name{};  // as typed after the parent; empty for the top level
  std::string_view about{};
  std::string_view long_about{};  // empty: the command has a single view
  std::span<const OptionDef> options{};
  std::span<const CommandDef* const> subcommands{};  // a command with any also gets `help`
  std::string_view version{};  // printed after the program's name by Action::kVersion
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

// What was given for one option.
struct Given {
  std::size_t position = 0;              // index of the argument that named the option
  std::string value;                     // empty for a flag
  std::optional<SocketAddress> address;  // for ValueKind::kSocketAddress
};

// What was given for each option of one command, by index into its table.
using Matches = std::vector<std::optional<Given>>;

struct ParsedCommandLine {
  Matches top;                             // the top level's options
  const CommandDef* subcommand = nullptr;  // the subcommand given, if any
  Matches sub;                             // the subcommand's options
};

// Parses `args` against the command `top` and its subcommands, with the rules between options
// checked. `args[0]` is the program's path, not an argument; its file name names the program in
// usage lines (`default_name` when `args` is empty or the name is). The version line is
// `default_name` and the top command's version.
[[nodiscard]] std::variant<ParsedCommandLine, CliExit> parse_with_tables(
    const CommandDef& top, std::span<const std::string> args, std::string_view default_name);

}  // namespace zarn::mcp
