/*
 * Declares the zarn-mcp command line as constant tables and turns a successful table-driven parse
 * into `Cli`. The top-level command has `--socket`, help and version, plus one `serve` subcommand.
 * Help, version and usage errors come back from the parser as `CliExit` and are returned
 * unchanged. Matches are read back by table index, so the ServeOption enumerators and `kSocket`
 * must stay in step with the order of the tables.
 */
#include "main/cli.hpp"

#include <cstddef>
#include <utility>

#include "main/cli_parser.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kAbout =
    "Zarn MCP server \u2014 exposes brand and project context to coding agents";
constexpr std::string_view kLongAbout =
    "Zarn's Model Context Protocol server. Run with no subcommand to connect a stdio agent to the "
    "running Zarn desktop app, following the project the GUI has open (live targeting). Use "
    "`serve` for a standalone, fixed-target server for headless/CI use. Serves read-only brand "
    "and project tools and declares the sampling capability so it can request bounded LLM "
    "actions from the agent.";
constexpr std::string_view kServeAbout =
    "Run a standalone server bound to a fixed brand/project (a static, non-live target). "
    "Headless/CI escape hatch \u2014 the live, GUI-tracking connection is the default `zarn-mcp` "
    "invocation (ADR-0042)";
constexpr std::string_view kSocketHelp =
    "(Unix) Override the desktop bridge socket path used by the default live connection. "
    "Defaults to the socket the running `zarn-desktop` binds under its app-data directory. "
    "Ignored by `serve`";
constexpr std::string_view kBrandIdHelp =
    "Brand id whose tools to serve (e.g. `zarn`). Pinned for the process's lifetime \u2014 a "
    "fixed, **non-live** target that does not follow the desktop GUI (use the default "
    "`zarn-mcp` connection for live targeting; ADR-0042)";
constexpr std::string_view kProjectIdHelp =
    "Project id whose tools to serve (e.g. `my-site`). Pinned alongside `--brand-id` for the "
    "process's lifetime; re-launch to switch. Also a fixed, non-live target (see `--brand-id`)";
constexpr std::string_view kDbPathHelp =
    "Path to the Zarn SQLite database. Defaults to the desktop app's app-data database so the "
    "server reads what the user is editing";

// Indices into kServeOptions, read when building ServeArgs.
enum ServeOption : std::size_t { kBrandId, kProjectId, kDbPath, kStdio, kHttp };

// The order must match ServeOption, because serve_args reads `matches[kBrandId]` and the rest by
// position. Both ids are required, so validate rejects a command line without them before
// serve_args runs. `stdio` and `http` share the group "transport", which the parser treats as
// required and exclusive; that is what gives ServeArgs its exactly-one rule. `db-path` and `help`
// are neither required nor grouped, which puts "[OPTIONS]" into the usage line.
constexpr OptionDef kServeOptions[] = {
    {.long_name = "brand-id",
     .value_name = "ID",
     .kind = ValueKind::kText,
     .help = kBrandIdHelp,
     .required = true},
    {.long_name = "project-id",
     .value_name = "ID",
     .kind = ValueKind::kText,
     .help = kProjectIdHelp,
     .required = true},
    {.long_name = "db-path", .value_name = "PATH", .kind = ValueKind::kPath, .help = kDbPathHelp},
    {.long_name = "stdio", .help = "Run on stdio (line-delimited JSON)", .group = "transport"},
    {.long_name = "http",
     .value_name = "ADDR",
     .kind = ValueKind::kSocketAddress,
     .help = "Run on HTTP at the given address (e.g. 127.0.0.1:3777)",
     .group = "transport"},
    {.long_name = "help", .short_name = 'h', .action = Action::kHelp, .help = "Print help"},
};

// `run` compares the first positional argument after the top-level options with this name, so
// typing "serve" selects these options.
constexpr CommandDef kServe{.name = "serve", .about = kServeAbout, .options = kServeOptions};

// Index into kTopOptions.
constexpr std::size_t kSocket = 0;

// `socket` must stay first because `kSocket` is 0. Only `help` has a `long_help`, so `-h` and
// `--help` show different text for that entry. `version` prints the command name and `kVersion`,
// e.g. "zarn-mcp 0.2.0".
constexpr OptionDef kTopOptions[] = {
    {.long_name = "socket", .value_name = "PATH", .kind = ValueKind::kPath, .help = kSocketHelp},
    {.long_name = "help",
     .short_name = 'h',
     .action = Action::kHelp,
     .help = "Print help (see more with '--help')",
     .long_help = "Print help (see a summary with '-h')"},
    {.long_name = "version",
     .short_name = 'V',
     .action = Action::kVersion,
     .help = "Print version"},
};

// Because the top command has a subcommand, its option reading stops at the first positional
// argument and it also gets the built-in `help` command.
constexpr const CommandDef* kTopSubcommands[] = {&kServe};

// Setting `long_about` gives the top command two views: `--help` shows kLongAbout and `-h` shows
// kAbout.
constexpr CommandDef kTop{.about = kAbout,
                          .long_about = kLongAbout,
                          .options = kTopOptions,
                          .subcommands = kTopSubcommands,
                          .version = kVersion};

ServeArgs serve_args(Matches matches) {
  ServeArgs args;
  // Dereferenced without a check: validate has already refused a command line missing either
  // required id.
  args.brand_id = std::move(matches[kBrandId]->value);
  args.project_id = std::move(matches[kProjectId]->value);
  if (matches[kDbPath]) args.db_path = std::move(matches[kDbPath]->value);
  // `stdio` is a flag, so only its presence matters; its value is always empty.
  args.stdio = matches[kStdio].has_value();
  // Copies the address that the parser already parsed and checked for the kSocketAddress option.
  if (matches[kHttp]) args.http = matches[kHttp]->address;
  return args;
}

}  // namespace

// Example: {"zarn-mcp", "--socket", "/tmp/s"} gives Cli{socket "/tmp/s", no command}, which is
// live mode. {"zarn-mcp", "serve", "--brand-id", "a", "--project-id", "b", "--stdio"} gives a
// ServeArgs with `stdio` true.
CliOutcome parse_command_line(std::span<const std::string> args) {
  auto parsed = parse_with_tables(kTop, args, kCommandName);
  if (auto* exit = std::get_if<CliExit>(&parsed)) return std::move(*exit);
  auto& given = std::get<ParsedCommandLine>(parsed);
  Cli cli;
  // `--socket` is read before any subcommand, so it is recorded even alongside `serve`, which does
  // not use it.
  if (given.top[kSocket]) cli.socket = std::move(given.top[kSocket]->value);
  // The chosen subcommand is identified by its table's address. With no subcommand the pointer is
  // null, `command` stays empty, and the result means live mode.
  if (given.subcommand == &kServe) cli.command = serve_args(std::move(given.sub));
  return cli;
}

}  // namespace zarn::mcp
