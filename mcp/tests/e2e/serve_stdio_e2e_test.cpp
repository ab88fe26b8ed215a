// The stdio transport of `zarn-mcp serve --stdio` as a client meets it: one reply line per
// request, -32700 for unreadable lines, and how input ending or failing ends the process.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process_runner.hpp"
#include "serve_session.hpp"

namespace zarn::mcp::test {
namespace {

// The resident set of a running process, from /proc, in KiB; nullopt when it cannot be read.
std::optional<long> resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

TEST(ServeStdioE2eTest, UnreadableLinesAreAnsweredWithANullId) {
  ServeSession s;
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.send_line("hello"));
  EXPECT_EQ(s.next_line(),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"malformed JSON: )"
            R"(expected value at line 1 column 1"}})");
  ASSERT_TRUE(s.send_line("[1]\r\n\r"));
  EXPECT_EQ(
      s.next_line(),
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"frame is not a JSON object"}})");
  ASSERT_TRUE(s.send_line(R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping"})"));
  EXPECT_EQ(s.next_line(), R"({"jsonrpc":"2.0","id":2,"result":{}})");

  const ProcessResult done = s.finish();
  EXPECT_TRUE(done.exited_with(0));
  EXPECT_NE(done.err.find(" WARN inbound frame could not be classified malformed JSON: expected "
                          "value at line 1 column 1\n"),
            std::string::npos)
      << done.err;
  EXPECT_NE(done.err.find(" INFO MCP transport peer closed\n"), std::string::npos) << done.err;
}

// Hostile lines get their answer like any other, one reply line per request with an id, and
// the run ends with success at the end of input.
TEST(ServeStdioE2eTest, HostileLinesAreAnsweredAndTheRunGoesOn) {
  auto call = [](std::string_view id, std::string_view params) {
    return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":"tools/call","params":)" +
           std::string(params) + "}";
  };
  const std::string deep_arguments = std::string(126, '[') + std::string(126, ']');
  const std::vector<std::string> lines = {
      std::string(200'000, '['),
      std::string(100'000, '{'),
      R"({"jsonrpc":"2.0","id":1e999999,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":99999999999999999999999,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":"\ud800","method":"ping"})",
      std::string("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"\x00}", 41),
      R"({"jsonrpc":"2.0","id":")" + std::string(4'000'000, 'i') + R"(","method":"ping"})",
      R"({"jsonrpc":"2.0","id":{"a":[1]},"method":"ping"})",
      R"({"jsonrpc":"2.0","id":2,"method":"ping","params":[1,2,3]})",
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":"x"})",
      call("4", R"({"name":123})"),
      call("5", R"({"name":"brand_get_full","arguments":[1,2]})"),
      call("6", R"({"name":"brand_get_full","arguments":{"brand_id":"../../x\u0000"}})"),
      call("7", R"({"name":"get_skill","arguments":{"name":"../../../etc/passwd"}})"),
      call("8", R"({"name":"canvas_list_files","arguments":{"project_id":"/"}})"),
      call("9", R"({"name":"brand_get_tokens","arguments":{"brand_id":"starter","path":")" +
                    std::string(100'000, '.') + R"("}})"),
      call("10", R"({"name":"brand_get_component","arguments":)" + deep_arguments + "}"),
      call("11", R"({"name":"brand_get_full","arguments":{"brand_id":"starter","refresh":1e308}})"),
      call("12", R"({"name":"project_list","arguments":{"brand_id":-0}})"),
  };
  std::string input;
  for (const auto& line : lines) input += line + "\n";

  TempDir dir;
  ProcessOptions process = serve_process_options(ServeOptions{}, dir.path() / "zarn.sqlite");
  const ProcessResult done = run_process(binary_path(), process, input, kDefaultTimeout);
  EXPECT_TRUE(done.exited_with(0)) << done.err.substr(0, 2000);
  std::size_t replies = 0;
  for (std::size_t at = 0; at < done.out.size(); at = done.out.find('\n', at) + 1) {
    ++replies;
    EXPECT_EQ(done.out.compare(at, 16, R"({"jsonrpc":"2.0")"), 0) << done.out.substr(at, 200);
  }
  EXPECT_EQ(replies, lines.size());
}

TEST(ServeStdioE2eTest, ALineThatIsNotUtf8EndsTheRunWithStatusOne) {
  ServeSession s;
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.send_line(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
  EXPECT_EQ(s.next_line(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  ASSERT_TRUE(s.send_line("\xFF"));

  const ProcessResult done = s.finish();
  EXPECT_TRUE(done.exited_with(1));
  EXPECT_TRUE(done.err.ends_with(
      "Error: transport I/O error: stream did not contain valid UTF-8\n\nCaused by:\n"
      "    stream did not contain valid UTF-8\n"))
      << done.err;
  EXPECT_EQ(done.err.find("MCP transport peer closed"), std::string::npos) << done.err;
}

TEST(ServeStdioE2eTest, EmptyInputEndsAtOnceWithNothingWritten) {
  TempDir dir;
  ServeOptions options;
  ProcessOptions process = serve_process_options(options, dir.path() / "zarn.sqlite");
  process.stdin_mode = InputMode::kNull;
  const ProcessResult done = run_process(binary_path(), process, "", kDefaultTimeout);
  EXPECT_TRUE(done.exited_with(0));
  EXPECT_EQ(done.out, "");
  const auto starting =
      done.err.find(" INFO starting MCP stdio transport server=zarn version=0.2.0\n");
  const auto ready = done.err.find(" INFO MCP bidirectional transport ready\n");
  const auto closed = done.err.find(" INFO MCP transport peer closed\n");
  ASSERT_NE(closed, std::string::npos) << done.err;
  EXPECT_LT(starting, ready);
  EXPECT_LT(ready, closed);
}

// A closed standard output is reopened on /dev/null at start, so replies are discarded; every
// request is still carried out and the run ends with success.
TEST(ServeStdioE2eTest, RequestsAreCarriedOutWhenStandardOutputIsClosed) {
  TempDir dir;
  ServeOptions options;
  ProcessOptions process = serve_process_options(options, dir.path() / "zarn.sqlite");
  process.stdout_mode = OutputMode::kClosed;
  const ProcessResult done = run_process(
      binary_path(), process,
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\","
      "\"params\":{\"name\":\"brand_get_full\",\"arguments\":{\"brand_id\":\"acme\"}}}\n",
      kDefaultTimeout);
  EXPECT_TRUE(done.exited_with(0)) << done.err;
  // The second request ran: its failure is logged.
  EXPECT_NE(done.err.find(" WARN tool execution failed tool=brand_get_full error=not found: brand "
                          "acme\n"),
            std::string::npos)
      << done.err;
}

// A line far beyond the usual size gives its memory back once it has been handled, instead
// of holding it for every later line.
TEST(ServeStdioE2eTest, ALongLineGivesItsMemoryBack) {
  // Freed blocks go straight back in a build with an address sanitizer too.
  const char* asan = std::getenv("ASAN_OPTIONS");
  ServeOptions options;
  options.env = {
      {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0"}};
  ServeSession s(options);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.request_line("ping"), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  const std::optional<long> before = resident_kib(s.child().pid());
  ASSERT_TRUE(before.has_value());

#ifdef ZARN_SANITIZED
  constexpr long kLineMib = 16;  // a sanitized build handles a long line slowly
#else
  constexpr long kLineMib = 64;
#endif
  ASSERT_TRUE(s.send_line(R"({"jsonrpc":"2.0","id":"long","method":"ping","params":{"x":")" +
                          std::string(kLineMib << 20, 'x') + R"("}})"));
  EXPECT_EQ(s.next_line(), R"({"jsonrpc":"2.0","id":"long","result":{}})");
  EXPECT_EQ(s.request_line("ping"), R"({"jsonrpc":"2.0","id":2,"result":{}})");

  // Well under the line's size above where the process stood before it.
  const long bound = *before + (8 << 10);
  std::optional<long> now = resident_kib(s.child().pid());
  const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
  while (now && *now > bound && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = resident_kib(s.child().pid());
  }
  ASSERT_TRUE(now.has_value());
  EXPECT_LE(*now, bound) << "VmRSS " << *now << " KiB, " << *before << " KiB before the line";
  EXPECT_TRUE(s.finish().exited_with(0));
}

// A request read into a tree of many small blocks frees them into the heap, where they stay
// while requests follow; once the client pauses they go back, also when the last request came
// hard on the heels of an earlier one (releases are at most a second apart).
TEST(ServeStdioE2eTest, ARequestsTreeGivesItsMemoryBackOnceTheClientPauses) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory on purpose";
#endif
  ServeSession s;
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.request_line("ping"), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  const std::optional<long> before = resident_kib(s.child().pid());
  ASSERT_TRUE(before.has_value());

  // 2 MiB of small objects, a tree of some 30 MiB.
  std::string item = "{";
  for (int k = 0; k < 17; ++k) item += (k == 0 ? "\"k" : ",\"k") + std::to_string(k) + "\":0";
  item += '}';
  std::string params = R"({"a":[)" + item;
  while (params.size() < (2 << 20) - item.size()) params += ',' + item;
  params += "]}";
  for (int id = 2; id <= 4; ++id) {
    EXPECT_EQ(s.request_line("ping", params),
              R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})");
  }
  const std::optional<long> after = resident_kib(s.child().pid());

  // Well under the tree's size above where the process stood before, within five seconds.
  const long bound = *before + (16 << 10);
  std::optional<long> now = after;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (now && *now > bound && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = resident_kib(s.child().pid());
  }
  ASSERT_TRUE(now.has_value());
  EXPECT_LE(*now, bound) << "VmRSS " << *now << " KiB 5 s after the requests, " << after.value_or(0)
                         << " KiB right after them, " << *before << " KiB before them";
  EXPECT_TRUE(s.finish().exited_with(0));
}

// Every reply the client has read before it ends its input is logged as written before the end
// of input is, each with an event of its own. A race: many short runs at once show it.
TEST(ServeStdioE2eTest, RepliesReadBeforeInputEndsAreLoggedAsWrittenBeforeIt) {
  constexpr int kThreads = 8;
#ifdef ZARN_SANITIZED
  constexpr int kRunsPerThread = 3;  // each run starts slowly; the plain build shows the race
#else
  constexpr int kRunsPerThread = 16;
#endif
  // One database for every run, migrated by the first, so that each run is short.
  TempDir dir;
  ServeOptions options;
  options.db_path = (dir.path() / "zarn.sqlite").string();
  ASSERT_TRUE(ServeSession(options).finish().exited_with(0));
  std::vector<std::string> misordered[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&misordered, &options, t] {
      for (int run = 0; run < kRunsPerThread; ++run) {
        ServeSession s(options);
        if (!s.ok()) return;
        if (!s.send_line(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                         "\n"
                         R"({"jsonrpc":"2.0","id":2,"method":"ping"})")) {
          ADD_FAILURE() << "the server stopped reading";
          return;
        }
        if (!s.next_line() || !s.next_line()) return;
        const ProcessResult done = s.finish();
        const std::size_t closed = done.err.find(" INFO MCP transport peer closed\n");
        std::size_t written = 0;
        std::size_t last_written = 0;
        for (std::size_t at = done.err.find(" DEBUG MCP frame written\n"); at != std::string::npos;
             at = done.err.find(" DEBUG MCP frame written\n", at + 1)) {
          ++written;
          last_written = at;
        }
        if (!done.exited_with(0) || closed == std::string::npos || written != 2 ||
            last_written > closed) {
          misordered[t].push_back(done.err);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& runs : misordered) {
    EXPECT_TRUE(runs.empty()) << runs.size() << " of " << kRunsPerThread << " runs, e.g.:\n"
                              << runs.front();
  }
}

}  // namespace
}  // namespace zarn::mcp::test
