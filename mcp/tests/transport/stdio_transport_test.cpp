/*
 * Runs the stdio transport end to end against a test server and checks exact output, log lines and
 * the server's current sampling peer afterwards. serve drives serve_stdio to completion through
 * testing::run. serve_over_pipes wraps it with a feeder thread that writes the input and then
 * closes it, which gives the transport its end of input, and a collector thread that drains the
 * output pipe. Teardown order matters: descriptors are closed so that each helper thread sees EOF
 * or EPIPE before it is joined.
 */
#include "transport/stdio_transport.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "io/fd_io.hpp"
#include "server/mcp_server.hpp"
#include "zarn/json/writer.hpp"
#include "zarn/mcp/testing/server.hpp"

namespace zarn::mcp {
namespace {

using testing::LogCapture;
using testing::make_server;

struct StdioRun {
  // serve leaves output empty; serve_over_pipes fills it from the collector.
  std::expected<void, TransportError> result;
  std::string output;
};

// Runs the stdio transport in process, as the program does: the read loop on a "main" context
// driven by this thread, reads and writes on a blocking pool of its own.
StdioRun serve(const std::shared_ptr<McpServer>& server, int input_fd, int output_fd,
               std::size_t max_queued_bytes = StdioOptions().max_queued_bytes) {
  // Four threads serve the blocking reads and writes. testing::run returns only once the coroutine
  // has ended, and throws if the context runs out of work first.
  BlockingPool pool(4);
  return {testing::run(serve_stdio(server, {input_fd, output_fd, &pool, max_queued_bytes})), ""};
}

// Feeds `input` through one pipe and collects what is written to another. With
// `close_output` the reading end of the output pipe is closed before the transport starts.
StdioRun serve_over_pipes(const std::shared_ptr<McpServer>& server, std::string input,
                          bool close_output = false,
                          std::size_t max_queued_bytes = StdioOptions().max_queued_bytes) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // The feeder runs on its own thread so that input larger than the pipe buffer cannot deadlock
  // against the transport's reads. Closing the write end is what the transport sees as end of
  // input.
  std::thread feeder([fd = in[1], input = std::move(input)] {
    (void)write_all(fd, input);
    ::close(fd);
  });
  std::string output;
  std::thread collector;
  if (close_output) {
    ::close(out[0]);
  } else {
    // The collector likewise keeps the output pipe drained, so the writer never blocks on a full
    // pipe. It ends on EOF, which arrives only once out[1] is closed below.
    collector = std::thread([fd = out[0], &output] {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) output.append(buffer, n);
    });
  }
  // Blocks until the transport has ended.
  StdioRun run = serve(server, in[0], out[1], max_queued_bytes);
  ::close(in[0]);  // a feeder still writing (after a read failure) gets EPIPE and ends
  // The feeder is joined only after in[0] is closed, so a feeder left blocked on a full pipe is
  // released.
  feeder.join();
  ::close(out[1]);
  // The collector is joinable only when close_output was false; otherwise out[0] is already
  // closed. Its EOF depends on out[1] being closed before this join.
  if (collector.joinable()) {
    collector.join();
    ::close(out[0]);
  }
  run.output = std::move(output);
  return run;
}

class StdioTransportTest : public ::testing::Test {
 protected:
  // Without this, the write to the closed pipe in the closed-output test would kill the test
  // process.
  static void SetUpTestSuite() {
    // As the program does: a write to a closed pipe is an error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
  }
};

std::string ping(const std::string& id) {
  // id is inserted as raw JSON, so a string id must carry its quotes, e.g. ping("\"x\"").
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})";
}
std::string pong(const std::string& id) {
  // The expected reply, without the line feed.
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})";
}

std::string parse_error(const std::string& message) {
  // Always id null and code -32700, ending in a line feed. message is inserted unescaped.
  return R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":")" + message + "\"}}\n";
}

// One input line, the exact bytes written back, and the exact WARN lines logged.
struct FrameCase {
  std::string line;
  std::string output;
  std::vector<std::string> warnings;
};

// Unparseable or unclassifiable frames get a parse error with id null plus a WARN. A frame with
// both method and result is taken as a request, and with a duplicate id key the last one wins.
// Requests with no id or a null id get no reply. Responses with no pending sampling request only
// log a WARN naming their id. 4294967296 is 2^32, outside i32.
TEST_F(StdioTransportTest, ClassifiesEachLine) {
  const std::string unclassified = "WARN inbound frame could not be classified ";
  const std::string unmatched =
      "WARN response with no matching pending sampling request sampling.id=";
  const std::vector<FrameCase> cases = {
      {"hello",
       parse_error("malformed JSON: expected value at line 1 column 1"),
       {unclassified + "malformed JSON: expected value at line 1 column 1"}},
      {"   ",
       parse_error("malformed JSON: EOF while parsing a value at line 1 column 3"),
       {unclassified + "malformed JSON: EOF while parsing a value at line 1 column 3"}},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       parse_error("frame is not a JSON object"),
       {unclassified + "frame is not a JSON object"}},
      {R"("text")",
       parse_error("frame is not a JSON object"),
       {unclassified + "frame is not a JSON object"}},
      {"null",
       parse_error("frame is not a JSON object"),
       {unclassified + "frame is not a JSON object"}},
      {R"({"jsonrpc":"2.0","id":1})",
       parse_error("frame is neither a request nor a response"),
       {unclassified + "frame is neither a request nor a response"}},
      {R"({"method":"ping","id":4})",
       parse_error("malformed request: missing field `jsonrpc`"),
       {unclassified + "malformed request: missing field `jsonrpc`"}},
      {R"({"jsonrpc":"2.0","id":1,"method":7})",
       parse_error("malformed request: invalid type: integer `7`, expected a string"),
       {unclassified + "malformed request: invalid type: integer `7`, expected a string"}},
      {R"({"jsonrpc":"2.0","result":1})",
       parse_error("malformed response: missing field `id`"),
       {unclassified + "malformed response: missing field `id`"}},
      {R"({"id":1,"error":{"code":4294967296,"message":"x"}})",
       parse_error("malformed response: invalid value: integer `4294967296`, expected i32"),
       {unclassified + "malformed response: invalid value: integer `4294967296`, expected i32"}},
      {R"({"jsonrpc":"2.0","id":3,"method":"ping","result":1})", pong("3") + "\n", {}},
      {R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping"})", pong("2") + "\n", {}},
      {R"({"jsonrpc":"2.0","method":"ping"})", "", {}},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", "", {}},
      {R"({"jsonrpc":"2.0","id":9,"result":{}})", "", {unmatched + "9"}},
      {R"({"jsonrpc":"2.0","id":"abc","result":null})", "", {unmatched + "abc"}},
      {R"({"id":[1,"a"],"error":{"code":1,"message":"m"}})", "", {unmatched + R"([1,"a"])"}},
  };
  // Each line gets a fresh server, transport and LogCapture, so warnings do not carry over between
  // cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture logs;
    auto run = serve_over_pipes(make_server(), c.line + "\n");
    // A bad frame never ends the transport; result stays successful.
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(logs.lines_starting("WARN "), c.warnings);
  }
}

// Lines made only of carriage returns count as blank and are skipped, unlike the line of spaces in
// the previous test, which is a parse error. The final line, which has no line feed, is still
// answered.
TEST_F(StdioTransportTest, SkipsBlankLinesAndStripsLineEnds) {
  LogCapture logs;
  auto run = serve_over_pipes(
      make_server(), "\r\n\n" + ping("1") + "\r\n" + ping("2") + "\r\r\n\n\r\r\n" + ping("3"));
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.output, pong("1") + "\n" + pong("2") + "\n" + pong("3") + "\n");
  // The blank lines leave no trace: besides the three requests' own events, only the
  // transport's start and end.
  std::vector<std::string> others;
  for (const auto& line : logs.lines()) {
    if (line != R"(DEBUG dispatching MCP request method="ping" has_id=true)" &&
        line != "DEBUG MCP frame written") {
      others.push_back(line);
    }
  }
  EXPECT_EQ(others, (std::vector<std::string>{
                        "INFO starting MCP stdio transport server=zarn version=0.2.0",
                        "INFO MCP bidirectional transport ready",
                        "INFO MCP transport peer closed",
                    }));
  // Exactly three dispatches, so no blank line reached the server.
  EXPECT_EQ(logs.lines_starting("DEBUG dispatching").size(), 3u);
}

// Immediate EOF is a clean success with no output, and the sampling peer is cleared again
// afterwards.
TEST_F(StdioTransportTest, EmptyInputEndsCleanly) {
  LogCapture logs;
  auto server = make_server();
  auto run = serve_over_pipes(server, "");
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(logs.lines(), (std::vector<std::string>{
                              "INFO starting MCP stdio transport server=zarn version=0.2.0",
                              "INFO MCP bidirectional transport ready",
                              "INFO MCP transport peer closed",
                          }));
  EXPECT_EQ(McpServerProbe::current_sampling(*server), nullptr);
}

// A byte that is not valid UTF-8 ends the transport with an error rather than a parse-error reply.
// The first ping is answered, the second is never read, and no "peer closed" line is logged. The
// sampling peer is still cleared.
TEST_F(StdioTransportTest, InvalidUtf8EndsWithTransportErrorAfterEarlierReplies) {
  LogCapture logs;
  auto server = make_server();
  auto run = serve_over_pipes(server, ping("1") + "\n{\"a\":\"\xFF\"}\n" + ping("2") + "\n");
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().message(),
            "transport I/O error: stream did not contain valid UTF-8");
  EXPECT_EQ(run.result.error().causes(),
            std::vector<std::string>{"stream did not contain valid UTF-8"});
  EXPECT_EQ(run.output, pong("1") + "\n");
  EXPECT_EQ(logs.lines_starting("INFO "),
            (std::vector<std::string>{"INFO starting MCP stdio transport server=zarn version=0.2.0",
                                      "INFO MCP bidirectional transport ready"}));
  EXPECT_EQ(McpServerProbe::current_sampling(*server), nullptr);
}

TEST_F(StdioTransportTest, ClosedOutputStopsTheWriterButNotTheRequests) {
  // The count is atomic and shared, because the tool lambda is copied and may run on pool threads.
  auto calls = std::make_shared<std::atomic<int>>(0);
  ToolRegistry tools;
  tools.register_tool(std::make_shared<testing::FnTool>("count", [calls](json::Value) {
    ++*calls;
    return std::expected<json::Value, ToolError>(json::Value(calls->load()));
  }));
  LogCapture logs;
  std::string input;
  for (int i = 0; i < 3; ++i) {
    input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
             R"(,"method":"tools/call","params":{"name":"count"}})" + "\n";
  }
  // The output's reading end is closed before the transport starts, so the first reply write
  // fails.
  auto run = serve_over_pipes(make_server(std::move(tools)), input, /*close_output=*/true);
  EXPECT_TRUE(run.result);
  // All three tool calls still run after the writer has closed.
  EXPECT_EQ(*calls, 3);
  EXPECT_EQ(logs.lines_starting("WARN "),
            std::vector<std::string>{"WARN MCP transport write failed; closing writer"});
  EXPECT_EQ(logs.lines_starting("INFO MCP transport peer closed").size(), 1u);
  EXPECT_EQ(logs.lines_starting("DEBUG MCP frame written").size(), 0u);
}

// 3000 pings are answered in order. After the ping with id 1500 comes one extra line whose padding
// is 15000 two-byte characters, or 30000 bytes. That padding forces several buffer refills, which
// may split a character, so the UTF-8 check must span reads. That gives 3001 written frames.
TEST_F(StdioTransportTest, AnswersManyLinesInInputOrder) {
  LogCapture logs;
  std::string input;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    input += ping(std::to_string(i)) + "\n";
    expected += pong(std::to_string(i)) + "\n";
    if (i == 1500) {
      // One line much longer than the read buffer, with two-byte characters crossing refills.
      std::string padding;
      for (int k = 0; k < 15000; ++k) padding += "\xC3\xA9";
      input += R"({"jsonrpc":"2.0","id":"long","method":"ping","pad":")" + padding + "\"}\n";
      expected += pong("\"long\"") + "\n";
    }
  }
  auto run = serve_over_pipes(make_server(), input);
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(logs.lines_starting("DEBUG MCP frame written").size(), 3001u);

  // With room for one reply at most, reading waits for the writer again and again; nothing is
  // lost or reordered.
  auto held_back = serve_over_pipes(make_server(), input, false, 64);
  EXPECT_TRUE(held_back.result);
  EXPECT_EQ(held_back.output, expected);
}

TEST_F(StdioTransportTest, ReadsARegularFile) {
  // An in-memory regular file stands in for the input instead of a pipe.
  const int input = ::memfd_create("stdin", MFD_CLOEXEC);
  ASSERT_GE(input, 0);
  const std::string text = ping("1") + "\n" + ping("\"x\"");
  ASSERT_TRUE(write_all(input, text));
  // Rewinding is needed: the write left the offset at the end, and the transport would read EOF at
  // once.
  ASSERT_EQ(::lseek(input, 0, SEEK_SET), 0);
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // The output is small enough to sit in the pipe buffer until the transport returns.
  auto run = serve(make_server(), input, out[1]);
  ::close(out[1]);
  std::string output(4096, '\0');
  // max turns a failed read (-1) into an empty string.
  output.resize(std::max<ssize_t>(0, ::read(out[0], output.data(), output.size())));
  ::close(out[0]);
  ::close(input);
  EXPECT_TRUE(run.result);
  EXPECT_EQ(output, pong("1") + "\n" + pong("\"x\"") + "\n");
}

// A tool with access to the server, to look at the stdio peer while the transport runs.
struct PeerProbe {
  // Shared so that the tool's copy of the probe sees the server that is assigned after
  // make_server. weak_ptr avoids a cycle from server to tools and back.
  std::shared_ptr<std::weak_ptr<McpServer>> server = std::make_shared<std::weak_ptr<McpServer>>();
  // Shared so that the callbacks and the test append to and read one vector.
  std::shared_ptr<std::vector<std::string>> replies = std::make_shared<std::vector<std::string>>();
};

// The tool registers pending ids 7, 8 and x on the current peer. The reply to 7 carries both
// result and error, and the result wins. The reply to x has a null result and arrives as error
// -32600. 8 is never answered and is called with nullopt ("closed") when the transport ends, after
// the other two. Both replies matched, so no WARN is logged.
TEST_F(StdioTransportTest, RepliesFillPendingSlotsAndCleanUpClosesTheRest) {
  PeerProbe probe;
  ToolRegistry tools;
  tools.register_tool(std::make_shared<testing::FnTool>("sample", [probe](json::Value) {
    auto peer = McpServerProbe::current_sampling(*probe.server->lock());
    if (!peer)
      return std::expected<json::Value, ToolError>(std::unexpected(ToolError::failed("no peer")));
    for (const char* id : {"7", "8", "x"}) {
      // A callback receives nullopt when its slot is closed, a value for a result, and an error
      // otherwise.
      peer->add_pending(id, [replies = probe.replies, id](std::optional<PeerReply> reply) {
        std::string text = std::string(id) + ": ";
        if (!reply) {
          text += "closed";
        } else if (*reply) {
          text += json::to_compact(**reply);
        } else {
          text += std::to_string(reply->error().code) + " " + reply->error().message;
        }
        replies->push_back(text);
      });
    }
    return std::expected<json::Value, ToolError>(json::Value("sent"));
  }));
  auto server = make_server(std::move(tools));
  *probe.server = server;
  LogCapture logs;
  auto run = serve_over_pipes(
      server, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"sample"}})"
              "\n"
              R"({"jsonrpc":"2.0","id":7,"result":{"ok":true},"error":{"code":1,"message":"m"}})"
              "\n"
              R"({"jsonrpc":"2.0","id":"x","result":null})"
              "\n");
  EXPECT_TRUE(run.result);
  // The tool's value is rendered as compact JSON inside a text item, hence the escaped quotes
  // around "sent".
  EXPECT_EQ(
      run.output,
      R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"\"sent\""}],"isError":false}})"
      "\n");
  EXPECT_EQ(*probe.replies, (std::vector<std::string>{R"(7: {"ok":true})",
                                                      "x: -32600 empty response", "8: closed"}));
  EXPECT_EQ(logs.lines_starting("WARN "), std::vector<std::string>{});
  EXPECT_EQ(McpServerProbe::current_sampling(*server), nullptr);
}

TEST_F(StdioTransportTest, LeavesAPeerPublishedByOthersInPlace) {
  // The tool publishes this peer during the run; the transport's cleanup must not clear a peer it
  // did not install.
  auto other = std::make_shared<ClientPeer>(nullptr);
  PeerProbe probe;
  ToolRegistry tools;
  tools.register_tool(std::make_shared<testing::FnTool>("replace", [probe, other](json::Value) {
    probe.server->lock()->set_current_sampling(other);
    return std::expected<json::Value, ToolError>(json::Value());
  }));
  auto server = make_server(std::move(tools));
  *probe.server = server;
  auto run = serve_over_pipes(
      server, R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"replace"}})"
              "\n");
  EXPECT_TRUE(run.result);
  EXPECT_EQ(McpServerProbe::current_sampling(*server), other);
}

}  // namespace
}  // namespace zarn::mcp
