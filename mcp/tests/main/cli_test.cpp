/*
 * Checks the command-line parser and the socket-address parser by feeding them argument lists and
 * comparing either the parsed Cli value or the CliExit they return, with its text, stream and
 * status. The expected help texts are assembled here from the constants below, apart from the
 * parser's own table, so a wording change has to be made in both places. parse() puts a program
 * path in front of the arguments before calling parse_command_line. help_line() cuts single lines
 * out of printed help for the byte-count checks. Usage errors are compared whole: prefix, reason,
 * the failing command's usage line and the closing hint.
 */
#include "main/cli.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace zarn::mcp {
namespace {

// The help texts, written out independently of the parser's table.
constexpr std::string_view kAbout =
    "Zarn MCP server — exposes brand and project context to coding agents";
// Opening line of the long help printed by --help and by a bare `help`. TextsHaveTheirByteCounts
// expects the parser's copy to measure 378 bytes and to contain no U+2014 dash.
constexpr std::string_view kLongAbout =
    "Zarn's Model Context Protocol server. Run with no subcommand to connect a stdio agent to the "
    "running Zarn desktop app, following the project the GUI has open (live targeting). Use "
    "`serve` for a standalone, fixed-target server for headless/CI use. Serves read-only brand and "
    "project tools and declares the sampling capability so it can request bounded LLM actions "
    "from the agent.";
// Used twice: as the `serve` entry in the top-level help and as the first line of serve's own
// help, so the byte-count test checks it in both places (194 bytes each).
constexpr std::string_view kServeAbout =
    "Run a standalone server bound to a fixed brand/project (a static, non-live target). "
    "Headless/CI escape hatch — the live, GUI-tracking connection is the default `zarn-mcp` "
    "invocation (ADR-0042)";
// Shown only in the top-level help, because `serve` rejects --socket as an unexpected argument.
constexpr std::string_view kSocketHelp =
    "(Unix) Override the desktop bridge socket path used by the default live connection. Defaults "
    "to the socket the running `zarn-desktop` binds under its app-data directory. Ignored by "
    "`serve`";
// Text of the --brand-id entry in serve's help. It is the one option entry the byte-count test
// expects to contain the dash.
constexpr std::string_view kBrandIdHelp =
    "Brand id whose tools to serve (e.g. `zarn`). Pinned for the process's lifetime — a fixed, "
    "**non-live** target that does not follow the desktop GUI (use the default `zarn-mcp` "
    "connection for live targeting; ADR-0042)";
constexpr std::string_view kProjectIdHelp =
    "Project id whose tools to serve (e.g. `my-site`). Pinned alongside `--brand-id` for the "
    "process's lifetime; re-launch to switch. Also a fixed, non-live target (see `--brand-id`)";
// Path options differ from the id options: the parser rejects an empty --db-path= value but
// accepts an empty --project-id=.
constexpr std::string_view kDbPathHelp =
    "Path to the Zarn SQLite database. Defaults to the desktop app's app-data database so the "
    "server reads what the user is editing";

// Builds the top-level help that -h and --help share, varying only the opening text and the
// -h/--help entry. Option names are padded so every description starts at column 23: "
// --socket <PATH>  " is 6+8+1+6+2 = 23 characters, and "  -h, --help           " is 2+3+1+6+11 =
// 23. Command names get a 9-character column ("  serve  ", "  help   ").
std::string top_help(std::string_view opening, std::string_view help_entry) {
  std::string out(opening);
  out += "\n\nUsage: zarn-mcp [OPTIONS] [COMMAND]\n\nCommands:\n  serve  ";
  out += kServeAbout;
  out +=
      "\n  help   Print this message or the help of the given subcommand(s)\n\nOptions:\n"
      "      --socket <PATH>  ";
  out += kSocketHelp;
  out += "\n  -h, --help           ";
  out += help_entry;
  out += "\n  -V, --version        Print version\n";
  return out;
}

// Short help pairs the one-line opening with a hint pointing to --help; the long help below pairs
// the long opening with a hint back to -h.
const std::string kShortHelp = top_help(kAbout, "Print help (see more with '--help')");
const std::string kLongHelp = top_help(kLongAbout, "Print help (see a summary with '-h')");

// Serve's help has one form: -h and --help both print it, and it lists no -V entry because `serve`
// rejects version flags. Its descriptions start at column 25, for example "      --brand-id <ID>
// " is 6+10+1+4+4 = 25 characters.
std::string serve_help() {
  std::string out(kServeAbout);
  out +=
      "\n\nUsage: zarn-mcp serve [OPTIONS] --brand-id <ID> --project-id <ID> "
      "<--stdio|--http <ADDR>>\n\nOptions:\n      --brand-id <ID>    ";
  out += kBrandIdHelp;
  out += "\n      --project-id <ID>  ";
  out += kProjectIdHelp;
  out += "\n      --db-path <PATH>   ";
  out += kDbPathHelp;
  out +=
      "\n      --stdio            Run on stdio (line-delimited JSON)\n"
      "      --http <ADDR>      Run on HTTP at the given address (e.g. 127.0.0.1:3777)\n"
      "  -h, --help             Print help\n";
  return out;
}

const std::string kServeHelp = serve_help();

// Printed for `help help`, the help of the help command itself.
const std::string kHelpHelp =
    "Print this message or the help of the given subcommand(s)\n\n"
    "Usage: zarn-mcp help [COMMAND]...\n\n"
    "Arguments:\n"
    "  [COMMAND]...  Print help for the subcommand(s)\n";

// Each usage error repeats the usage line of the command being parsed when it failed: top level,
// `serve`, or `help`.
const std::string kTopUsage = "Usage: zarn-mcp [OPTIONS] [COMMAND]";
const std::string kServeUsage =
    "Usage: zarn-mcp serve [OPTIONS] --brand-id <ID> --project-id <ID> <--stdio|--http <ADDR>>";
const std::string kHelpUsage = "Usage: zarn-mcp help [COMMAND]...";

// parse_command_line reads its argument list as argv does, with the program path first, so that
// path is put in front here. The default path's file name is the name that appears in every
// expected text above.
CliOutcome parse(std::vector<std::string> args, std::string argv0 = "/usr/bin/zarn-mcp") {
  args.insert(args.begin(), std::move(argv0));
  return parse_command_line(args);
}

// The line of the help printed for `args` that starts with `lead`, without `lead`; the first
// line when `lead` is empty.
std::string help_line(std::vector<std::string> args, std::string_view lead) {
  // std::get throws std::bad_variant_access if the parse returns a Cli, so callers must pass
  // arguments that print help.
  const std::string help = std::get<CliExit>(parse(std::move(args))).text;
  std::size_t begin = 0;
  if (!lead.empty()) {
    // Searching for a newline followed by the lead only matches the lead at the start of a line.
    // The first line has no newline before it and is covered by begin = 0.
    const std::size_t at = help.find("\n" + std::string(lead));
    if (at == std::string::npos) return "(no line starts with \"" + std::string(lead) + "\")";
    // Skips the newline and the lead itself, so only the text after the option's padded name is
    // returned.
    begin = at + 1 + lead.size();
  }
  // On the last line find returns npos, and npos - begin is still large enough for substr to take
  // the rest of the text.
  return help.substr(begin, help.find('\n', begin) - begin);
}

// The program's own texts, where its help shows them: whole, and with their dashes U+2014.
TEST(CliTextTest, TextsHaveTheirByteCounts) {
  // bytes is the size of the line after the lead. dash says whether the UTF-8 form of U+2014 must
  // appear in it.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string_view lead;
    std::size_t bytes;
    bool dash;
  };
  // Example: {"-h"} with lead "  serve  " finds the serve entry in the short help and expects the
  // 194-byte text of kServeAbout with its dash. The "serve's about" case expects the same count
  // from the first line of serve's own help.
  const Case cases[] = {
      {"about", {"-h"}, "", 70, true},
      {"long about", {"--help"}, "", 378, false},
      {"serve's about", {"serve", "--help"}, "", 194, true},
      {"serve's entry", {"-h"}, "  serve  ", 194, true},
      {"--socket", {"--help"}, "      --socket <PATH>  ", 188, false},
      {"--brand-id", {"serve", "-h"}, "      --brand-id <ID>    ", 217, true},
      {"--project-id", {"serve", "-h"}, "      --project-id <ID>  ", 177, false},
      {"--db-path", {"serve", "-h"}, "      --db-path <PATH>   ", 126, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = help_line(c.args, c.lead);
    EXPECT_EQ(text.size(), c.bytes) << text;
    EXPECT_EQ(text.find("\xE2\x80\x94") != std::string::npos, c.dash) << text;
  }
}

// Brackets around each argument keep empty arguments and arguments with spaces visible in the
// trace.
std::string describe(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) out += "[" + arg + "] ";
  return out;
}

struct PrintCase {
  std::vector<std::string> args;
  // Points at one of the expected texts, all of which outlive the case array.
  const std::string* text;
};

// Every way of asking for help or the version exits with status 0 on stdout. In a cluster the
// first flag decides: "-hV" prints short help, "-Vh" prints the version. Any help flag wins over
// other options, even when serve's required options are still missing. `help` also reads a command
// name after "--".
TEST(CliTest, HelpAndVersionPrintToStdoutWithStatusZero) {
  const std::string kVersionText = "zarn-mcp 0.2.0\n";
  const PrintCase cases[] = {
      {{"-h"}, &kShortHelp},
      {{"--help"}, &kLongHelp},
      {{"help"}, &kLongHelp},
      {{"--socket", "/tmp/x.sock", "--help"}, &kLongHelp},
      {{"-hV"}, &kShortHelp},
      {{"help", "serve"}, &kServeHelp},
      {{"help", "--", "serve"}, &kServeHelp},
      {{"serve", "-h"}, &kServeHelp},
      {{"serve", "--help"}, &kServeHelp},
      // Help is answered before the required options are looked for.
      {{"serve", "--brand-id", "a", "--help"}, &kServeHelp},
      {{"help", "help"}, &kHelpHelp},
      {{"--version"}, &kVersionText},
      {{"-V"}, &kVersionText},
      {{"-Vh"}, &kVersionText},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(describe(c.args));
    CliOutcome outcome = parse(c.args);
    // ASSERT stops the whole test at the first case that parses into a Cli, before std::get below
    // could throw.
    ASSERT_TRUE(std::holds_alternative<CliExit>(outcome));
    const CliExit& exit = std::get<CliExit>(outcome);
    EXPECT_EQ(exit.stream, CliExit::Stream::kStdout);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.text, *c.text);
  }
}

// Blanks out the opening and the help entry in both texts with the same placeholders. If anything
// else differs between the two helps, the texts will not match.
TEST(CliTest, ShortAndLongHelpDifferOnlyInOpeningAndHelpEntry) {
  std::string short_help = std::get<CliExit>(parse({"-h"})).text;
  std::string long_help = std::get<CliExit>(parse({"--help"})).text;
  ASSERT_TRUE(short_help.starts_with(kAbout));
  ASSERT_TRUE(long_help.starts_with(kLongAbout));
  // The starts_with checks above guarantee that the replaced span is exactly the opening.
  short_help.replace(0, kAbout.size(), "OPENING");
  long_help.replace(0, kLongAbout.size(), "OPENING");
  std::string_view short_entry = "Print help (see more with '--help')";
  std::string_view long_entry = "Print help (see a summary with '-h')";
  short_help.replace(short_help.find(short_entry), short_entry.size(), "ENTRY");
  long_help.replace(long_help.find(long_entry), long_entry.size(), "ENTRY");
  EXPECT_EQ(short_help, long_help);
}

// Usage lines use only the last path component of the program path. Example:
// "/opt/tools/other-name" gives "Usage: other-name ...". An empty program path falls back to the
// default name. The same holds in error output and in help.
TEST(CliTest, UsageLinesNameTheProgramByItsFileName) {
  const struct {
    std::string argv0;
    std::vector<std::string> args;
    std::string expected_usage;
  } cases[] = {
      {"/opt/tools/other-name", {"--bogus"}, "Usage: other-name [OPTIONS] [COMMAND]"},
      {"relative/zm",
       {"serve"},
       "Usage: zm serve [OPTIONS] --brand-id <ID> --project-id <ID> <--stdio|--http <ADDR>>"},
      {"plain", {"-h"}, "Usage: plain [OPTIONS] [COMMAND]"},
      {"", {"--bogus"}, "Usage: zarn-mcp [OPTIONS] [COMMAND]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv0);
    CliExit exit = std::get<CliExit>(parse(c.args, c.argv0));
    // The surrounding newlines make the expected usage match a whole line, not a prefix of a
    // longer one.
    EXPECT_NE(exit.text.find("\n" + c.expected_usage + "\n"), std::string::npos) << exit.text;
  }
  // No arguments at all, not even the program's path.
  EXPECT_EQ(std::get<Cli>(parse_command_line({})), Cli{});
}

struct UsageErrorCase {
  std::vector<std::string> args;
  std::string reason;
  const std::string* usage;
};

// Every usage error exits with status 2 on stderr, and its text has a fixed layout.
TEST(CliTest, UsageErrorsGoToStderrWithStatusTwo) {
  const std::string kMissingAll =
      "the following required arguments were not provided:\n  --brand-id <ID>\n"
      "  --project-id <ID>\n  <--stdio|--http <ADDR>>";
  // Points the cases pin down. A conflict between the two transports is reported before any
  // missing option. An option is never taken as another option's value: "--brand-id --stdio" lacks
  // a value. After "--" every argument is positional, and serve accepts none. An unknown
  // "--stdio=yes" is named whole, but a known flag given a value gets its own message. An id value
  // must be UTF-8. Unknown arguments are echoed with bad bytes shown as U+FFFD, while valid UTF-8
  // is kept as is.
  const UsageErrorCase cases[] = {
      // Missing required options and the transport choice.
      {{"serve"}, kMissingAll, &kServeUsage},
      {{"serve", "--brand-id", "a", "--project-id", "b"},
       "the following required arguments were not provided:\n  <--stdio|--http <ADDR>>",
       &kServeUsage},
      {{"serve", "--project-id", "b", "--stdio"},
       "the following required arguments were not provided:\n  --brand-id <ID>",
       &kServeUsage},
      {{"serve", "--brand-id", "a", "--http", "127.0.0.1:1"},
       "the following required arguments were not provided:\n  --project-id <ID>",
       &kServeUsage},
      // Both transports; the conflict is reported before anything missing.
      {{"serve", "--brand-id", "a", "--project-id", "b", "--stdio", "--http", "127.0.0.1:3777"},
       "the argument '--stdio' cannot be used with '--http <ADDR>'",
       &kServeUsage},
      {{"serve", "--http", "[::1]:3777", "--stdio"},
       "the argument '--http <ADDR>' cannot be used with '--stdio'",
       &kServeUsage},
      // Repetitions.
      {{"serve", "--brand-id", "a", "--brand-id", "b"},
       "the argument '--brand-id <ID>' cannot be used multiple times",
       &kServeUsage},
      {{"serve", "--stdio", "--stdio"},
       "the argument '--stdio' cannot be used multiple times",
       &kServeUsage},
      {{"serve", "--db-path=/a", "--db-path", "/a"},
       "the argument '--db-path <PATH>' cannot be used multiple times",
       &kServeUsage},
      {{"--socket", "/a", "--socket=/b"},
       "the argument '--socket <PATH>' cannot be used multiple times",
       &kTopUsage},
      // Unknown arguments, short forms included, and options of the other command.
      {{"-s"}, "unexpected argument '-s' found", &kTopUsage},
      {{"serve", "-b", "a"}, "unexpected argument '-b' found", &kServeUsage},
      {{"--bogus"}, "unexpected argument '--bogus' found", &kTopUsage},
      {{"--brand-id", "a"}, "unexpected argument '--brand-id' found", &kTopUsage},
      {{"serve", "--socket", "/tmp/x.sock"}, "unexpected argument '--socket' found", &kServeUsage},
      {{"serve", "--version"}, "unexpected argument '--version' found", &kServeUsage},
      {{"serve", "-V"}, "unexpected argument '-V' found", &kServeUsage},
      {{"serve", "extra"}, "unexpected argument 'extra' found", &kServeUsage},
      {{"serve", "help"}, "unexpected argument 'help' found", &kServeUsage},
      {{"serve", "--brand-id", "a", "--", "--stdio"},
       "unexpected argument '--stdio' found",
       &kServeUsage},
      {{"--", "serve"}, "unexpected argument 'serve' found", &kTopUsage},
      {{"bogus"}, "unrecognized subcommand 'bogus'", &kTopUsage},
      {{"Serve"}, "unrecognized subcommand 'Serve'", &kTopUsage},
      {{"help", "bogus"}, "unrecognized subcommand 'bogus'", &kHelpUsage},
      {{"help", "serve", "more"}, "unrecognized subcommand 'more'", &kHelpUsage},
      {{"help", "--all"}, "unexpected argument '--all' found", &kHelpUsage},
      {{"--stdio=yes"}, "unexpected argument '--stdio=yes' found", &kTopUsage},
      {{"serve", "--stdio=yes"},
       "unexpected value 'yes' for '--stdio' found; no more were expected",
       &kServeUsage},
      {{"--version=1"},
       "unexpected value '1' for '--version' found; no more were expected",
       &kTopUsage},
      // Missing values, also where the next argument is an option.
      {{"--socket"}, "a value is required for '--socket <PATH>' but none was supplied", &kTopUsage},
      {{"--socket="},
       "a value is required for '--socket <PATH>' but none was supplied",
       &kTopUsage},
      {{"serve", "--brand-id"},
       "a value is required for '--brand-id <ID>' but none was supplied",
       &kServeUsage},
      {{"serve", "--brand-id", "--stdio"},
       "a value is required for '--brand-id <ID>' but none was supplied",
       &kServeUsage},
      {{"serve", "--project-id"},
       "a value is required for '--project-id <ID>' but none was supplied",
       &kServeUsage},
      {{"serve", "--db-path"},
       "a value is required for '--db-path <PATH>' but none was supplied",
       &kServeUsage},
      {{"serve", "--db-path="},
       "a value is required for '--db-path <PATH>' but none was supplied",
       &kServeUsage},
      {{"serve", "--http"},
       "a value is required for '--http <ADDR>' but none was supplied",
       &kServeUsage},
      // Text values must be UTF-8; invalid bytes are shown as U+FFFD.
      {{"serve", "--brand-id", "a\xFFz", "--project-id", "b", "--stdio"},
       "invalid value 'a\xEF\xBF\xBDz' for '--brand-id <ID>': invalid UTF-8 was detected",
       &kServeUsage},
      {{"serve", "--brand-id", "a", "--project-id=\xC0\xAF", "--stdio"},
       "invalid value '\xEF\xBF\xBD\xEF\xBF\xBD' for '--project-id <ID>': invalid UTF-8 was "
       "detected",
       &kServeUsage},
      {{"--\xFF"}, "unexpected argument '--\xEF\xBF\xBD' found", &kTopUsage},
      {{"-\xC3\xA9"}, "unexpected argument '-\xC3\xA9' found", &kTopUsage},
      // Socket addresses.
      {{"serve", "--http", "localhost:3777"},
       "invalid value 'localhost:3777' for '--http <ADDR>': invalid socket address syntax",
       &kServeUsage},
      {{"serve", "--http=127.0.0.1"},
       "invalid value '127.0.0.1' for '--http <ADDR>': invalid socket address syntax",
       &kServeUsage},
      {{"serve", "--http", ":3777"},
       "invalid value ':3777' for '--http <ADDR>': invalid socket address syntax",
       &kServeUsage},
  };
  for (const UsageErrorCase& c : cases) {
    SCOPED_TRACE(describe(c.args));
    CliOutcome outcome = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<CliExit>(outcome));
    const CliExit& exit = std::get<CliExit>(outcome);
    // A usage error never goes to stdout, even when the arguments also contain a help request that
    // comes after the error.
    EXPECT_EQ(exit.stream, CliExit::Stream::kStderr);
    EXPECT_EQ(exit.status, 2);
    // The layout is "error: " + reason, a blank line, the usage line, a blank line, then the hint
    // to try --help.
    EXPECT_EQ(exit.text, "error: " + c.reason + "\n\n" + *c.usage +
                             "\n\nFor more information, try '--help'.\n");
  }
}

// Builds an expected address for the cases below. If the text is rejected, it records a failure
// and returns a default SocketAddress instead of throwing from value().
SocketAddress address(std::string_view text) {
  auto parsed = parse_socket_address(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(SocketAddress{});
}

struct ParseCase {
  std::vector<std::string> args;
  Cli expected;
};

TEST(CliTest, AcceptedCommandLines) {
  // Fills ServeArgs in its field order: brand id, project id, database path, stdio flag, HTTP
  // address.
  auto serve = [](std::string brand, std::string project, std::optional<std::string> db, bool stdio,
                  std::optional<SocketAddress> http) {
    return ServeArgs{std::move(brand), std::move(project), std::move(db), stdio, http};
  };
  // Accepted forms: values after "=" or as the next argument; serve's options in any order; a
  // trailing "--" with nothing after it; an empty project id. Paths (--socket, --db-path) keep
  // bytes that are not UTF-8, which ids would reject. A value given with "=" may start with "-".
  const ParseCase cases[] = {
      {{}, Cli{}},
      {{"--socket", "/tmp/x.sock"}, Cli{"/tmp/x.sock", std::nullopt}},
      {{"--socket=/tmp/x.sock"}, Cli{"/tmp/x.sock", std::nullopt}},
      // Path bytes need not be UTF-8; a value may start with "-" after "=".
      {{"--socket", "/tmp/\xFF.sock"}, Cli{"/tmp/\xFF.sock", std::nullopt}},
      {{"--socket=-odd"}, Cli{"-odd", std::nullopt}},
      // The socket path is carried along with serve, which does not use it.
      {{"--socket", "/tmp/x.sock", "serve", "--brand-id", "a", "--project-id", "b", "--stdio"},
       Cli{"/tmp/x.sock", serve("a", "b", std::nullopt, true, std::nullopt)}},
      {{"serve", "--brand-id=acme", "--project-id=site", "--http", "127.0.0.1:3777"},
       Cli{std::nullopt, serve("acme", "site", std::nullopt, false, address("127.0.0.1:3777"))}},
      {{"serve", "--http=[::1]:3777", "--project-id", "b", "--brand-id", "a", "--db-path",
        "/tmp/z.sqlite"},
       Cli{std::nullopt, serve("a", "b", "/tmp/z.sqlite", false, address("[::1]:3777"))}},
      // Text is taken unchanged: no trimming, "=" inside a value, a lone "-", UTF-8.
      {{"serve", "--brand-id= a=b ", "--project-id", "-", "--stdio", "--db-path", "rel\xFE"},
       Cli{std::nullopt, serve(" a=b ", "-", "rel\xFE", true, std::nullopt)}},
      {{"serve", "--brand-id", "marqu\xC3\xA9", "--project-id=", "--stdio"},
       Cli{std::nullopt, serve("marqu\xC3\xA9", "", std::nullopt, true, std::nullopt)}},
      {{"serve", "--stdio", "--brand-id", "a", "--project-id", "b", "--"},
       Cli{std::nullopt, serve("a", "b", std::nullopt, true, std::nullopt)}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(describe(c.args));
    CliOutcome outcome = parse(c.args);
    // Prints the exit text, so an unexpected help or error shows why the arguments were refused.
    if (auto* exit = std::get_if<CliExit>(&outcome)) FAIL() << exit->text;
    EXPECT_EQ(std::get<Cli>(outcome), c.expected);
  }
}

struct AddressCase {
  std::string_view text;
  // Also the to_string() form of an accepted address, which can differ from the input. port and v6
  // are only checked when the text is accepted.
  std::optional<std::string_view> shown;  // nullopt: rejected
  std::uint16_t port = 0;
  bool v6 = false;
};

// The parser accepts only numeric literals, never host names. The port is a decimal from 0 to
// 65535 with no sign, and leading zeros are allowed there ("080" gives 80) but not in IPv4 octets.
// IPv6 needs brackets and prints in compressed lowercase form. A numeric zone is kept, zone 0 is
// dropped ("[::1%0]" prints as "[::1]"), and a named or empty zone is rejected. Surrounding spaces
// and an embedded NUL make the text invalid.
TEST(SocketAddressTest, ParsesLiteralAddressesOnly) {
  const AddressCase cases[] = {
      {"127.0.0.1:3777", "127.0.0.1:3777", 3777},
      {"0.0.0.0:0", "0.0.0.0:0", 0},
      {"255.255.255.255:65535", "255.255.255.255:65535", 65535},
      {"10.0.0.1:080", "10.0.0.1:80", 80},
      {"[::1]:3777", "[::1]:3777", 3777, true},
      {"[0:0:0:0:0:0:0:1]:80", "[::1]:80", 80, true},
      {"[2001:DB8:0:0:1:0:0:1]:80", "[2001:db8::1:0:0:1]:80", 80, true},
      {"[::]:1", "[::]:1", 1, true},
      {"[::ffff:192.0.2.1]:80", "[::ffff:192.0.2.1]:80", 80, true},
      {"[fe80::1%2]:80", "[fe80::1%2]:80", 80, true},
      {"[::1%0]:80", "[::1]:80", 80, true},
      {"localhost:3777", std::nullopt},
      {"example.com:80", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {":3777", std::nullopt},
      {"", std::nullopt},
      {"[::1]", std::nullopt},
      {"[::1]:", std::nullopt},
      {"::1:3777", std::nullopt},
      {"[::1]:3777x", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:99999999999999999999", std::nullopt},
      {"127.0.0.1:-1", std::nullopt},
      {"127.0.0.1:+80", std::nullopt},
      {"127.0.0.1:80:1", std::nullopt},
      {"127.0.0.1:80 ", std::nullopt},
      {" 127.0.0.1:80", std::nullopt},
      {"256.0.0.1:80", std::nullopt},
      {"1.2.3:80", std::nullopt},
      {"1.2.3.4.5:80", std::nullopt},
      {"1..3.4:80", std::nullopt},
      {"01.2.3.4:80", std::nullopt},
      {"[1.2.3.4]:80", std::nullopt},
      {"[fe80::1%eth0]:80", std::nullopt},
      {"[fe80::1%]:80", std::nullopt},
      {"[::1%99999999999]:80", std::nullopt},
      {"[:::1]:80", std::nullopt},
      {"[1:2:3:4:5:6:7:8:9]:80", std::nullopt},
      {std::string_view("[::1\0]:80", 9), std::nullopt},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_socket_address(c.text);
    // Acceptance has to match before the fields are read. Rejected cases stop after this check.
    ASSERT_EQ(parsed.has_value(), c.shown.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->to_string(), *c.shown);
    EXPECT_EQ(parsed->port, c.port);
    EXPECT_EQ(parsed->address.is_v6(), c.v6);
    // endpoint() must carry the same port and address as the parsed fields.
    EXPECT_EQ(parsed->endpoint().port(), c.port);
    EXPECT_EQ(parsed->endpoint().address(), parsed->address);
  }
}

}  // namespace
}  // namespace zarn::mcp
