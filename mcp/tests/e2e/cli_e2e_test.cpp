// The command line and process start-up of the real binary: help, version, usage errors, the
// worker-count variable and closed standard streams.

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "process_runner.hpp"
#include "serve_session.hpp"

namespace zarn::mcp::test {
namespace {

// Every usage error must end with this text after its reason.
constexpr std::string_view kHint = "\n\nFor more information, try '--help'.\n";

// Tests that need one of these variables add it after these entries, as the worker-count tests do.
ProcessOptions with_args(std::vector<std::string> args) {
  ProcessOptions options;
  options.args = std::move(args);
  // A run must not depend on the caller's settings.
  options.env = {{"ZARN_MCP_LOG", std::nullopt}, {"ZARN_MCP_WORKER_THREADS", std::nullopt}};
  options.stdin_mode = InputMode::kNull;
  return options;
}

// Every test of the real binary goes through here; the runner tests at the end call run_process or
// ChildProcess on /bin/sh instead.
ProcessResult run(const ProcessOptions& options) { return run_process(binary_path(), options); }

// A log line starts with its timestamp, e.g. "2024-05-01T12:00:00.000000Z" (possibly coloured).
bool has_log_line(std::string_view err) {
  // Matches a timestamp's closing "Z" followed by either a colour escape or a level name padded to
  // five characters, so a message that merely contains a level word does not count.
  return err.find("Z \x1b[") != std::string_view::npos ||
         err.find("Z  INFO") != std::string_view::npos ||
         err.find("Z DEBUG") != std::string_view::npos ||
         err.find("Z  WARN") != std::string_view::npos ||
         err.find("Z ERROR") != std::string_view::npos;
}

TEST(CliE2eTest, VersionPrintsToStdout) {
  // Both spellings must print the version alone on stdout, with nothing on stderr, not even a log
  // line.
  for (const char* flag : {"--version", "-V"}) {
    SCOPED_TRACE(flag);
    ProcessResult result = run(with_args({flag}));
    EXPECT_TRUE(result.exited_with(0));
    EXPECT_EQ(result.out, "zarn-mcp 0.2.0\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST(CliE2eTest, ShortAndLongHelpDiffer) {
  ProcessResult short_help = run(with_args({"-h"}));
  ProcessResult long_help = run(with_args({"--help"}));
  // Both help forms share the usage block, checked from the blank line before it through the start
  // of the serve command's entry.
  for (const ProcessResult* result : {&short_help, &long_help}) {
    EXPECT_TRUE(result->exited_with(0));
    EXPECT_EQ(result->err, "");
    EXPECT_NE(result->out.find("\n\nUsage: zarn-mcp [OPTIONS] [COMMAND]\n\nCommands:\n  serve  "),
              std::string::npos)
        << result->out;
  }
  // The short help begins with the one-line summary and its -h line points to --help; the long
  // help begins with the longer description and points back to -h.
  EXPECT_TRUE(short_help.out.starts_with(
      "Zarn MCP server \xE2\x80\x94 exposes brand and project context to coding agents\n\n"));
  EXPECT_NE(short_help.out.find("  -h, --help           Print help (see more with '--help')\n"),
            std::string::npos);
  EXPECT_TRUE(long_help.out.starts_with("Zarn's Model Context Protocol server. Run with"));
  EXPECT_NE(long_help.out.find("  -h, --help           Print help (see a summary with '-h')\n"),
            std::string::npos);

  ProcessResult help_command = run(with_args({"help"}));
  EXPECT_TRUE(help_command.exited_with(0));
  // The help subcommand prints the long help byte for byte.
  EXPECT_EQ(help_command.out, long_help.out);

  ProcessResult serve_help = run(with_args({"help", "serve"}));
  EXPECT_TRUE(serve_help.exited_with(0));
  EXPECT_NE(serve_help.out.find("\nUsage: zarn-mcp serve [OPTIONS] --brand-id <ID> --project-id "
                                "<ID> <--stdio|--http <ADDR>>\n"),
            std::string::npos);
  // serve --help and help serve must give the same text.
  EXPECT_EQ(run(with_args({"serve", "--help"})).out, serve_help.out);
}

TEST(CliE2eTest, ProgramIsNamedByTheFileItWasStartedUnder) {
  ProcessOptions options = with_args({"--bogus"});
  // argv0 differs from the binary's file name, and usage lines must use its last path component,
  // here renamed-mcp.
  options.argv0 = "/some/where/renamed-mcp";
  ProcessResult result = run(options);
  // Status 2 marks a usage error, as in UsageErrorsExitWithStatusTwo.
  EXPECT_TRUE(result.exited_with(2));
  EXPECT_NE(result.err.find("\nUsage: renamed-mcp [OPTIONS] [COMMAND]\n"), std::string::npos)
      << result.err;
}

TEST(CliE2eTest, UsageErrorsExitWithStatusTwo) {
  // Each case pairs arguments with the start of the expected reason; beyond the shared hint at the
  // end, the rest of the message is not checked.
  const struct {
    std::vector<std::string> args;
    std::string_view reason_start;
  } cases[] = {
      {{"serve", "--brand-id", "a", "--stdio"}, "the following required arguments"},
      {{"serve", "--brand-id", "a", "--project-id", "b"}, "the following required arguments"},
      {{"serve", "--brand-id", "a", "--project-id", "b", "--stdio", "--http", "127.0.0.1:3777"},
       "the argument '--stdio' cannot be used with '--http <ADDR>'"},
      {{"serve", "--brand-id", "a", "--brand-id", "b"}, "the argument '--brand-id <ID>' cannot"},
      {{"-s"}, "unexpected argument '-s' found"},
      {{"serve", "--socket", "/tmp/x.sock", "--brand-id", "a", "--project-id", "b", "--stdio"},
       "unexpected argument '--socket' found"},
      {{"serve", "--version"}, "unexpected argument '--version' found"},
      {{"frobnicate"}, "unrecognized subcommand 'frobnicate'"},
      {{"--socket"}, "a value is required for '--socket <PATH>'"},
      {{"serve", "--brand-id", "\xFF", "--project-id", "b", "--stdio"}, "invalid value"},
      {{"serve", "--brand-id", "a", "--project-id", "b", "--http", "localhost:3777"},
       "invalid value 'localhost:3777' for '--http <ADDR>': invalid socket address syntax"},
  };
  for (const auto& c : cases) {
    // The trace names a case by its first and last argument, so the first case shows as "serve
    // --stdio".
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    ProcessResult result = run(with_args(c.args));
    EXPECT_TRUE(result.exited_with(2));
    EXPECT_EQ(result.out, "");
    // Every usage error goes to stderr behind "error: ", leaves stdout empty and carries no log
    // line.
    EXPECT_TRUE(result.err.starts_with("error: " + std::string(c.reason_start))) << result.err;
    EXPECT_TRUE(result.err.ends_with(kHint)) << result.err;
    EXPECT_FALSE(has_log_line(result.err)) << result.err;
  }
}

// A bad ZARN_MCP_WORKER_THREADS ends the process by abort rather than with a usage status, and the
// message names the variable and the reason.
TEST(CliE2eTest, BadWorkerCountAbortsBeforeAnythingElse) {
  const struct {
    std::string value;
    // A fragment the abort message must contain; values that are not numbers, such as "four" and
    // "-1", are quoted back.
    std::string_view says;
  } cases[] = {
      {"0", "cannot be 0"},     {"four", "\"four\""},
      {"-1", "\"-1\""},         {"18446744073709551616", "too large"},
      {"", "must be a number"}, {"4\xFF", "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // --version would print and exit 0 were the runtime built before the variable was checked.
    ProcessOptions options = with_args({"--version"});
    options.env.emplace_back("ZARN_MCP_WORKER_THREADS", c.value);
    ProcessResult result = run(options);
    // SIGABRT rather than exit status 2 sets this failure apart from a usage error.
    EXPECT_TRUE(result.killed_by(SIGABRT));
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("ZARN_MCP_WORKER_THREADS"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    // No log line may appear, so the variable is checked before anything is logged.
    EXPECT_FALSE(has_log_line(result.err)) << result.err;
  }
}

TEST(CliE2eTest, GoodWorkerCountRuns) {
  // A leading plus sign is accepted, while a leading minus is rejected above.
  for (const char* value : {"+4", "1", "16"}) {
    SCOPED_TRACE(value);
    ProcessOptions options = with_args({"--version"});
    options.env.emplace_back("ZARN_MCP_WORKER_THREADS", value);
    ProcessResult result = run(options);
    EXPECT_TRUE(result.exited_with(0));
    EXPECT_EQ(result.out, "zarn-mcp 0.2.0\n");
  }
}

// Each case expects an exit status rather than a signal, which is what "do not crash" means here.
TEST(CliE2eTest, ClosedStandardStreamsDoNotCrash) {
  {
    SCOPED_TRACE("stdin and stdout closed, --version");
    ProcessOptions options = with_args({"--version"});
    options.stdin_mode = InputMode::kClosed;
    options.stdout_mode = OutputMode::kClosed;
    ProcessResult result = run(options);
    EXPECT_TRUE(result.exited_with(0));
    EXPECT_EQ(result.err, "");
  }
  {
    SCOPED_TRACE("every stream closed, usage error");
    ProcessOptions options = with_args({"--bogus"});
    options.stdin_mode = InputMode::kClosed;
    options.stdout_mode = OutputMode::kClosed;
    options.stderr_mode = OutputMode::kClosed;
    // With stderr closed as well the error cannot be shown, yet the status must still be 2.
    EXPECT_TRUE(run(options).exited_with(2));
  }
  {
    SCOPED_TRACE("stdin and stdout closed, serve");
    // A directory that does not exist, so serve can only fail, never create a database.
    ProcessOptions options = with_args({"serve", "--brand-id", "a", "--project-id", "b", "--stdio",
                                        "--db-path", "/nonexistent-zarn-dir/zarn.sqlite"});
    options.stdin_mode = InputMode::kClosed;
    options.stdout_mode = OutputMode::kClosed;
    ProcessResult result = run(options);
    // Checked first so that a crash reports its signal instead of failing on the dereference
    // below.
    ASSERT_TRUE(result.exit_status.has_value()) << "ended by signal " << result.signal.value_or(0);
    // Status 1 is a runtime failure, set apart from the 2 of usage errors.
    EXPECT_EQ(*result.exit_status, 1);
    // The "zarn-mcp opening database" event comes first.
    EXPECT_NE(result.err.find("\nError: connect database at /nonexistent-zarn-dir/zarn.sqlite\n"),
              std::string::npos)
        << result.err;
  }
  {
    SCOPED_TRACE("stdin closed, serve --stdio on a fresh database");
    // A closed standard input reads as end of input at once: the server starts and ends cleanly.
    TempDir dir;
    ProcessOptions options = with_args({"serve", "--brand-id", "a", "--project-id", "b", "--stdio",
                                        "--db-path", (dir.path() / "zarn.sqlite").string()});
    options.stdin_mode = InputMode::kClosed;
    ProcessResult result = run(options);
    EXPECT_TRUE(result.exited_with(0)) << result.err;
    // No request arrived, so no reply is written.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("zarn-mcp starting"), std::string::npos) << result.err;
    // A clean end prints no "Error: " line, unlike the failed database case above.
    EXPECT_EQ(result.err.find("Error: "), std::string::npos) << result.err;
  }
}

TEST(CliE2eTest, ReadingOutputIncrementally) {
  // The runner itself: a child that echoes standard input line by line until it ends.
  ProcessOptions options;
  // The shell echoes each line behind "got " and writes done to stderr only after its input ends,
  // so stderr shows that the end of input reached it.
  options.args = {"-c", "while IFS= read -r line; do echo \"got $line\"; done; echo done >&2"};
  options.env = {{"MARKER", "x"}};
  auto child = ChildProcess::start("/bin/sh", options);
  ASSERT_TRUE(child.has_value()) << child.error();
  ASSERT_TRUE((*child)->write_stdin("one\n"));
  // Each reply is awaited before the next write, so output is seen while the child still runs.
  EXPECT_TRUE((*child)->wait_for_stdout_text("got one\n"));
  ASSERT_TRUE((*child)->write_stdin("two\n"));
  EXPECT_TRUE((*child)->wait_for_stdout_text("got two\n"));
  (*child)->close_stdin();
  ProcessResult result = (*child)->wait();
  EXPECT_TRUE(result.exited_with(0));
  EXPECT_EQ(result.out, "got one\ngot two\n");
  EXPECT_EQ(result.err, "done\n");
  // Once the child has ended and been waited on, a write to its stdin must fail.
  EXPECT_FALSE((*child)->write_stdin("late\n"));
}

TEST(CliE2eTest, RunnerKillsAtTheDeadline) {
  ProcessOptions options;
  // exec replaces the shell with sleep, so the kill reaches the sleeping process itself.
  options.args = {"-c", "exec sleep 600"};
  options.stdin_mode = InputMode::kNull;
  // A 200 ms deadline against a 600 s sleep, so the runner must report a timeout and a SIGKILL.
  ProcessResult result = run_process("/bin/sh", options, {}, std::chrono::milliseconds(200));
  EXPECT_TRUE(result.timed_out);
  EXPECT_TRUE(result.killed_by(SIGKILL));
}

}  // namespace
}  // namespace zarn::mcp::test
