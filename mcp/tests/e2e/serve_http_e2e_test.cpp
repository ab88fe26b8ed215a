// `zarn-mcp serve --http` on the real binary: start-up events, the answers to each kind of
// body, the body limit, content types, routing, concurrent connections, bind failures and the
// memory given back after bursts.
// Each server is stopped with SIGTERM, the way HTTP mode ends.

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "process_runner.hpp"
#include "serve_session.hpp"
#include "zarn/json/reader.hpp"
#include "zarn/mcp/testing/http_refusals.hpp"
#include "zarn/mcp/testing/raw_http_client.hpp"

namespace zarn::mcp::test {
namespace {

constexpr std::size_t kBodyLimit = 2'097'152;
constexpr std::string_view kListening = "zarn-mcp listening over HTTP addr=";

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// `env` is applied after ZARN_MCP_LOG and ZARN_MCP_WORKER_THREADS are removed.
ProcessOptions http_process_options(const std::string& db_path, const std::string& listen,
                                    const Environment& env = {}) {
  ProcessOptions options;
  options.args = {"serve",     "--brand-id", "starter", "--project-id", "demo",
                  "--db-path", db_path,      "--http",  listen};
  options.env = {
      {"ZARN_MCP_LOG", std::nullopt}, {"ZARN_MCP_WORKER_THREADS", std::nullopt}, {"NO_COLOR", "1"}};
  options.env.insert(options.env.end(), env.begin(), env.end());
  options.stdin_mode = InputMode::kNull;
  return options;
}

// The value of `key=` on the first stderr line that contains `prefix`.
std::optional<std::string> logged_addr(std::string_view err, std::string_view prefix) {
  std::size_t at = err.find(prefix);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t start = at + prefix.size();
  std::size_t end = err.find('\n', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(err.substr(start, end - start));
}

// How a server is started beyond the usual: a program that runs it (its arguments before the
// server's own), and environment variables.
struct ServerLaunch {
  std::vector<std::string> wrapper;
  Environment env;
};

// A server on an ephemeral port of `host`, with its database in a temporary directory.
class HttpServer {
 public:
  explicit HttpServer(std::string host = "127.0.0.1", const ServerLaunch& launch = {})
      : host_(std::move(host)) {
    std::string listen = host_.find(':') != std::string::npos ? "[" + host_ + "]:0" : host_ + ":0";
    ProcessOptions options =
        http_process_options((dir_.path() / "zarn.sqlite").string(), listen, launch.env);
    std::string program = binary_path();
    if (!launch.wrapper.empty()) {
      options.args.insert(options.args.begin(), program);
      options.args.insert(options.args.begin(), launch.wrapper.begin() + 1, launch.wrapper.end());
      program = launch.wrapper.front();
    }
    auto child = ChildProcess::start(program, options);
    if (!child) {
      ADD_FAILURE() << "cannot start the server: " << child.error();
      return;
    }
    child_ = std::move(*child);
    bool listening = child_->wait_for_stderr([](std::string_view err) {
      std::size_t at = err.find(kListening);
      return at != std::string_view::npos && err.find('\n', at) != std::string_view::npos;
    });
    if (!listening) {
      ADD_FAILURE() << "the server did not start listening:\n" << child_->err();
      return;
    }
    std::string addr = *logged_addr(child_->err(), kListening);
    port_ = static_cast<std::uint16_t>(std::stoul(addr.substr(addr.rfind(':') + 1)));
  }

  ~HttpServer() {
    if (!child_) return;
    child_->send_signal(SIGTERM);
    ProcessResult result = child_->wait();
    EXPECT_TRUE(result.killed_by(SIGTERM)) << result.err;
  }

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  [[nodiscard]] bool ok() const { return port_ != 0; }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] pid_t pid() const { return child_ ? child_->pid() : -1; }
  [[nodiscard]] std::string err() const { return child_ ? child_->err() : std::string(); }
  // Whether stderr comes to hold `text`: a request's log line may reach the pipe after its
  // response has reached the client.
  [[nodiscard]] bool logs(std::string_view text) {
    return child_ && child_->wait_for_stderr_text(text);
  }
  // Whether stderr comes to hold `text` at least `times` times.
  [[nodiscard]] bool logs(std::string_view text, std::size_t times) {
    return child_ && child_->wait_for_stderr([&](std::string_view err) {
      std::size_t found = 0;
      for (std::size_t at = err.find(text); at != std::string_view::npos && found < times;
           at = err.find(text, at + text.size())) {
        ++found;
      }
      return found >= times;
    });
  }
  [[nodiscard]] std::filesystem::path db_file() const { return dir_.path() / "zarn.sqlite"; }

  [[nodiscard]] RawHttpConnection connect() const {
    auto connection = RawHttpConnection::connect(host_, port_);
    if (!connection) throw std::runtime_error("cannot connect to the server");
    return std::move(*connection);
  }

 private:
  TempDir dir_;
  std::string host_;
  std::unique_ptr<ChildProcess> child_;
  std::uint16_t port_ = 0;
};

// Sends `request` on `connection` and reads its response; a missing response fails the test.
HttpResponse round_trip(RawHttpConnection& connection, const std::string& request) {
  EXPECT_TRUE(connection.send(request));
  auto response = connection.read_response();
  if (!response) {
    ADD_FAILURE() << "no response";
    return {};
  }
  return std::move(*response);
}

std::string parse_error(std::string_view message) {
  return R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"malformed JSON: )" +
         std::string(message) + "\"}}";
}

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kPong = R"({"jsonrpc":"2.0","id":1,"result":{}})";

TEST(ServeHttpE2eTest, LogsTheBoundPortTwice) {
  HttpServer server;
  ASSERT_TRUE(server.ok());
  const std::string err = server.err();
  const std::string expected = "127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(logged_addr(err, " INFO MCP HTTP transport bound addr="), expected) << err;
  EXPECT_EQ(logged_addr(err, " INFO zarn-mcp listening over HTTP addr="), expected) << err;
  EXPECT_LT(err.find("MCP HTTP transport bound"), err.find("zarn-mcp listening over HTTP"));
  EXPECT_LT(err.find("zarn-mcp starting"), err.find("MCP HTTP transport bound"));
}

TEST(ServeHttpE2eTest, AnswersEachKindOfBody) {
  HttpServer server;
  ASSERT_TRUE(server.ok());
  struct Case {
    std::string name;
    std::string body;
    int status;
    std::optional<std::string> content_type;
    std::string response;
  };
  const std::string kJson = "application/json";
  const std::string kText = "text/plain; charset=utf-8";
  const Case cases[] = {
      {"ping", kPing, 200, kJson, kPong},
      {"notification", R"({"jsonrpc":"2.0","method":"ping"})", 202, std::nullopt, ""},
      {"null id", R"({"jsonrpc":"2.0","method":"ping","id":null})", 202, std::nullopt, ""},
      {"unknown method", R"({"jsonrpc":"2.0","id":2,"method":"nope"})", 200, kJson,
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"method not found: nope"}})"},
      {"empty body", "", 400, kText,
       "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"},
      {"empty object", "{}\n", 200, kJson, parse_error("missing field `jsonrpc`")},
      {"trailing characters", "{} x", 400, kText,
       "Failed to parse the request body as JSON: trailing characters at line 1 column 4"},
      {"string", "\"ping\"", 200, kJson,
       parse_error(R"(invalid type: string \"ping\", expected struct JsonRpcRequest)")},
      {"batch", "[" + kPing + "]", 200, kJson, parse_error("invalid type: map, expected a string")},
      {"127 nested arrays", std::string(127, '[') + std::string(127, ']'), 200, kJson,
       parse_error("invalid type: sequence, expected a string")},
  };
  // All on one connection, which stays open from request to request.
  auto connection = server.connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse response = round_trip(connection, build_request("POST", "/mcp", c.body));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("Content-Type"), c.content_type);
    EXPECT_EQ(response.header("Content-Length"), std::to_string(c.response.size()));
    EXPECT_TRUE(response.header("Date"));
    EXPECT_EQ(response.body, c.response);
  }

  HttpResponse deep = round_trip(
      connection, build_request("POST", "/mcp", std::string(128, '[') + std::string(128, ']')));
  EXPECT_EQ(deep.status, 400);
  EXPECT_TRUE(deep.body.starts_with("Failed to parse the request body as JSON: ")) << deep.body;
  EXPECT_NE(deep.body.find("recursion limit exceeded"), std::string::npos) << deep.body;

  EXPECT_TRUE(
      server.logs(" WARN HTTP frame failed to parse error=invalid type: string \"ping\", expected "
                  "struct JsonRpcRequest\n"))
      << server.err();
}

TEST(ServeHttpE2eTest, TakesBodiesUpToTheLimit) {
  HttpServer server;
  ASSERT_TRUE(server.ok());
  const std::string padded = kPing + std::string(kBodyLimit - kPing.size(), ' ');
  auto connection = server.connect();
  HttpResponse at_limit = round_trip(connection, build_request("POST", "/mcp", padded));
  EXPECT_EQ(at_limit.status, 200);
  EXPECT_EQ(at_limit.body, kPong);

  HttpResponse over = round_trip(connection, build_request("POST", "/mcp", padded + " "));
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(over.body, "Failed to buffer the request body: length limit exceeded");
}

TEST(ServeHttpE2eTest, ChecksTheContentTypeFirst) {
  HttpServer server;
  ASSERT_TRUE(server.ok());
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    int status;
  };
  const std::string over_limit(kBodyLimit + 1, ' ');
  const Case cases[] = {
      {"text/plain", kPing, 415},       {std::nullopt, kPing, 415},
      {"text/json", kPing, 415},        {"application/*", kPing, 415},
      {"text/plain", over_limit, 415},  {"application/json; charset=utf-8", kPing, 200},
      {"APPLICATION/JSON", kPing, 200}, {"application/vnd.api+json", kPing, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type.value_or("(none)") + " " + std::to_string(c.body.size()));
    auto connection = server.connect();
    std::optional<std::string_view> type;
    if (c.content_type) type = *c.content_type;
    HttpResponse response = round_trip(connection, build_request("POST", "/mcp", c.body, type));
    EXPECT_EQ(response.status, c.status);
    if (c.status == 415) {
      EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(response.body, "Expected request with `Content-Type: application/json`");
    } else {
      EXPECT_EQ(response.body, kPong);
    }
  }
}

TEST(ServeHttpE2eTest, RoutesOnlyPostToMcp) {
  HttpServer server;
  ASSERT_TRUE(server.ok());
  struct Case {
    std::string method;
    std::string target;
    int status;
  };
  const Case cases[] = {
      {"GET", "/mcp", 405},   {"DELETE", "/mcp", 405}, {"POST", "/", 404},
      {"POST", "/mcp/", 404}, {"GET", "/other", 404},
  };
  auto connection = server.connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    HttpResponse response =
        round_trip(connection, build_request(c.method, c.target, "", std::nullopt));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("Allow"),
              c.status == 405 ? std::optional<std::string>("POST") : std::nullopt);
    EXPECT_EQ(response.header("Content-Type"), std::nullopt);
    EXPECT_EQ(response.header("Content-Length"), "0");
    EXPECT_EQ(response.body, "");
  }
  HttpResponse with_query = round_trip(connection, build_request("POST", "/mcp?x=1", kPing));
  EXPECT_EQ(with_query.body, kPong);
}

TEST(ServeHttpE2eTest, ServesTwoConnectionsAtOnce) {
  HttpServer server;
  ASSERT_TRUE(server.ok());
  auto first = server.connect();
  auto second = server.connect();
  // The first request is still in flight (half its body sent) while the second is answered.
  const std::string request = build_request("POST", "/mcp", kPing);
  const std::size_t half = request.size() - kPing.size() / 2;
  ASSERT_TRUE(first.send(request.substr(0, half)));
  HttpResponse answered = round_trip(
      second, build_request("POST", "/mcp", R"({"jsonrpc":"2.0","id":2,"method":"ping"})"));
  EXPECT_EQ(answered.body, R"({"jsonrpc":"2.0","id":2,"result":{}})");
  ASSERT_TRUE(first.send(request.substr(half)));
  auto completed = first.read_response();
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->body, kPong);
}

// A page on a foreign site that points its own name at 127.0.0.1 (DNS rebinding) sends that
// name in Host and its origin in Origin: both are refused, before the content type is looked at.
TEST(ServeHttpE2eTest, RefusesForeignHostsAndOrigins) {
  HttpServer server;
  ASSERT_TRUE(server.ok());
  struct Case {
    std::string name;
    std::vector<std::string> headers;  // Host: localhost comes first unless a case gives one
    std::string content_type;
    int status;
    std::string body;
  };
  const std::string kOriginRefused = "Forbidden: origin not allowed";
  const std::string kHostRefused = "Forbidden: host not allowed";
  const Case cases[] = {
      {"foreign origin",
       {"Origin: http://evil.example:3777"},
       "application/json",
       403,
       kOriginRefused},
      {"foreign origin, wrong type",
       {"Origin: http://evil.example"},
       "text/plain",
       403,
       kOriginRefused},
      {"null origin", {"Origin: null"}, "application/json", 403, kOriginRefused},
      {"foreign host", {"Host: evil.example:3777"}, "application/json", 403, kHostRefused},
      {"foreign host without port", {"Host: evil.example"}, "application/json", 403, kHostRefused},
      {"rebinding request",
       {"Host: evil.example:3777", "Origin: http://evil.example:3777"},
       "application/json",
       403,
       kOriginRefused},
      {"no origin", {}, "application/json", 200, kPong},
      {"localhost origin with port",
       {"Origin: http://localhost:3777"},
       "application/json",
       200,
       kPong},
      {"loopback origin without port",
       {"Origin: http://127.0.0.1"},
       "application/json",
       200,
       kPong},
      {"IPv6 literal origin", {"Origin: http://[::1]:3777"}, "application/json", 200, kPong},
      {"loopback host with port", {"Host: 127.0.0.1:3777"}, "application/json", 200, kPong},
      {"IPv6 literal host", {"Host: [::1]:3777"}, "application/json", 200, kPong},
      {"IPv6 literal host without port", {"Host: [::1]"}, "application/json", 200, kPong},
  };
  // One connection throughout: a refusal keeps it open.
  auto connection = server.connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string request = "POST /mcp HTTP/1.1\r\n";
    if (c.headers.empty() || !c.headers.front().starts_with("Host:")) {
      request += "Host: localhost\r\n";
    }
    for (const auto& header : c.headers) request += header + "\r\n";
    request += "Content-Type: " + c.content_type +
               "\r\nContent-Length: " + std::to_string(kPing.size()) + "\r\n\r\n" + kPing;
    HttpResponse response = round_trip(connection, request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    if (c.status == 403) {
      EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
    }
  }
  EXPECT_TRUE(
      server.logs(" WARN HTTP request refused: origin not allowed "
                  "origin=\"http://evil.example:3777\"\n"))
      << server.err();
  EXPECT_TRUE(server.logs(" WARN HTTP request refused: host not allowed host=\"evil.example\"\n"))
      << server.err();
}

// A value that a client sets is quoted in a log line up to its first 256 bytes only, with how
// many were left out: what a client sends cannot make the log grow with it.
TEST(ServeHttpE2eTest, LogLinesQuoteOnlyTheStartOfWhatAClientSends) {
  HttpServer server;
  ASSERT_TRUE(server.ok());
  const std::string big(7 << 10, 'e');
  // What a line shows of an ASCII value longer than 256 bytes.
  auto clipped = [](const std::string& value) {
    return value.substr(0, 256) + "... (+" + std::to_string(value.size() - 256) + " bytes)";
  };
  struct Case {
    std::string name;
    std::string request;
    std::string line;  // the log line each request leaves, from its level on
  };
  const Case cases[] = {
      {"foreign origin",
       build_request("POST", "/mcp", kPing, "application/json", {"Origin: http://" + big}),
       " WARN HTTP request refused: origin not allowed origin=\"" + clipped("http://" + big) +
           "\"\n"},
      {"foreign host",
       "POST /mcp HTTP/1.1\r\nHost: " + big +
           "\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n" + kPing,
       " WARN HTTP request refused: host not allowed host=\"" + clipped(big) + "\"\n"},
      {"long method",
       build_request("POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":")" + big + "\"}"),
       "DEBUG unknown method method=\"" + clipped(big) + "\"\n"},
      {"string body", build_request("POST", "/mcp", "\"" + big + "\""),
       " WARN HTTP frame failed to parse error=" +
           clipped("invalid type: string \"" + big + "\", expected struct JsonRpcRequest") + "\n"},
  };
  constexpr int kRequests = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server.err().size();
    auto connection = server.connect();
    for (int i = 0; i < kRequests; ++i) ASSERT_NE(round_trip(connection, c.request).status, 0);
    ASSERT_TRUE(server.logs(c.line, kRequests)) << server.err().substr(before, 2000);
    EXPECT_LT((server.err().size() - before) / kRequests, std::size_t{1024});
  }
}

// A listener that other machines reach is reached by names it cannot know: Host is not
// checked there, Origin still is.
TEST(ServeHttpE2eTest, ChecksOnlyOriginsOnAnOpenListener) {
  HttpServer server("0.0.0.0");
  ASSERT_TRUE(server.ok());
  auto connection = server.connect();
  HttpResponse named = round_trip(connection,
                                  "POST /mcp HTTP/1.1\r\nHost: workstation.lan:3777\r\n"
                                  "Content-Type: application/json\r\nContent-Length: " +
                                      std::to_string(kPing.size()) + "\r\n\r\n" + kPing);
  EXPECT_EQ(named.body, kPong);
  HttpResponse foreign = round_trip(
      connection,
      build_request("POST", "/mcp", kPing, "application/json", {"Origin: http://evil.example"}));
  EXPECT_EQ(foreign.status, 403);
}

// Each refusal of the shared table, with what becomes of its connection: crafted requests end
// their own connection, never the process.
TEST(ServeHttpE2eTest, RefusesEachRequestAndServesOn) {
  HttpServer server;
  ASSERT_TRUE(server.ok());
  expect_refusals([&] { return server.connect(); }, kBodyLimit);
}

// Heads that declare bodies and send none hold no part of the body budget: 160 of them, each
// promising a chunked body of up to the limit, leave ordinary requests answered.
TEST(ServeHttpE2eTest, DeclaredBodiesLockNobodyOut) {
  HttpServer server;
  ASSERT_TRUE(server.ok());
  std::vector<RawHttpConnection> heads;
  for (int i = 0; i < 160; ++i) {
    heads.push_back(server.connect());
    ASSERT_TRUE(heads.back().send(
        "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n"));
  }
  int answered = 0;
  for (int i = 0; i < 20; ++i) {
    auto connection = server.connect();
    answered += round_trip(connection, build_request("POST", "/mcp", kPing)).status == 200;
  }
  EXPECT_EQ(answered, 20);
  // A held body, once complete, is answered too.
  ASSERT_TRUE(heads.front().send("2\r\n{}\r\n0\r\n\r\n"));
  auto completed = heads.front().read_response();
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->status, 200);
}

// While other clients hold the whole body budget with bodies still arriving, a body that has
// arrived whole is taken however many reads it takes: ordinary requests sent in one write are
// answered. The held bodies are bounded all the same: those beyond the budget are refused.
TEST(ServeHttpE2eTest, WholeBodiesAreTakenWhileOthersHoldTheBudget) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The in-process tests of the budget run there (HttpBudget).
  GTEST_SKIP() << "holding 280 MiB of bodies takes the sanitizers longer than the request time-out";
#endif
  if (!std::filesystem::exists("/proc/net/tcp")) GTEST_SKIP() << "no /proc/net/tcp";
  // One worker: once a request is answered, every body read before it has been judged.
  HttpServer server("127.0.0.1", {{}, {{"ZARN_MCP_WORKER_THREADS", "1"}}});
  ASSERT_TRUE(server.ok());
  const std::string full =
      build_request("POST", "/mcp", kPing + std::string(kBodyLimit - kPing.size(), ' '));
  // Each holder sends all of a 2 MiB body but its last byte.
  std::vector<RawHttpConnection> holders;
  auto hold = [&](int count) {
    for (int i = 0; i < count; ++i) {
      holders.push_back(server.connect());
      ASSERT_TRUE(holders.back().send(std::string_view(full).substr(0, full.size() - 1)));
    }
    ASSERT_TRUE(wait_until_read_by_server(server.port(), holders.size()));
    auto prober = server.connect();
    ASSERT_EQ(round_trip(prober, build_request("POST", "/mcp", kPing)).body, kPong);
  };
  // 128 of these hold the budget of 256 MiB, the rest wait on its grace of 16 MiB.
  hold(130);

  // Sent in one write each, as ordinary clients send them.
  std::vector<int> statuses;
  const std::string ordinary = build_request("POST", "/mcp", kPing + std::string(60 << 10, ' '));
  for (int i = 0; i < 20; ++i) {
    auto connection = server.connect();
    statuses.push_back(round_trip(connection, ordinary).status);
  }
  EXPECT_EQ(statuses, std::vector<int>(20, 200));
  auto large = server.connect();
  EXPECT_EQ(
      round_trip(large, build_request("POST", "/mcp", kPing + std::string(1 << 20, ' '))).status,
      200);

  // Bodies still arriving are held to the budget and its grace, 136 bodies of 2 MiB less a
  // byte: the others are refused.
  hold(10);
  int refused = 0;
  for (auto& holder : holders) {
    ASSERT_TRUE(holder.send(std::string_view(full).substr(full.size() - 1)));
    auto answer = holder.read_response();
    ASSERT_TRUE(answer);
    refused += answer->status == 503;
    EXPECT_TRUE(answer->status == 200 || answer->status == 503) << answer->status;
  }
  EXPECT_GE(refused, 140 - 136);
}

// The soft and hard limits on open files of process `pid`, from /proc.
std::optional<std::pair<std::string, std::string>> open_files_limits(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream fields(line.substr(std::string_view("Max open files").size()));
    std::pair<std::string, std::string> both;
    fields >> both.first >> both.second;
    return both;
  }
  return std::nullopt;
}

const std::string kPrlimit = "/usr/bin/prlimit";

// The soft limit on open files is raised to the hard one at start-up, so that the connection
// cap is as high as the system allows.
TEST(ServeHttpE2eTest, RaisesTheSoftDescriptorLimitToTheHardOne) {
  if (!std::filesystem::exists(kPrlimit)) GTEST_SKIP() << "no prlimit on this host";
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max == RLIM_INFINITY || own.rlim_max <= 256) GTEST_SKIP() << "hard limit too low";
  const std::string hard = std::to_string(own.rlim_max);
  HttpServer server("127.0.0.1", {{kPrlimit, "--nofile=256:" + hard, "--"}, {}});
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(open_files_limits(server.pid()), std::make_pair(hard, hard));
}

// Under a low hard limit with many workers, connections opened one by one are all served, none
// ends the process; when the limit drops below what is open, a new connection is refused with
// a WARN and the server serves on once descriptors are back.
TEST(ServeHttpE2eTest, AShortageOfDescriptorsEndsOnlyAConnection) {
  if (!std::filesystem::exists(kPrlimit)) GTEST_SKIP() << "no prlimit on this host";
  HttpServer server("127.0.0.1",
                    {{kPrlimit, "--nofile=128:128", "--"}, {{"ZARN_MCP_WORKER_THREADS", "40"}}});
  ASSERT_TRUE(server.ok());
  std::vector<RawHttpConnection> held;
  int answered = 0;
  for (int i = 0; i < 60; ++i) {
    auto connection = RawHttpConnection::connect("127.0.0.1", server.port());
    if (!connection) break;  // the server is gone
    if (!connection->send(build_request("POST", "/mcp", kPing))) continue;
    auto response = connection->read_response();
    answered += response && response->body == kPong;
    held.push_back(std::move(*connection));
  }
  EXPECT_EQ(answered, 60) << server.err();

  rlimit lowered{24, 128};
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);
  auto refused = server.connect();
  (void)refused.send(build_request("POST", "/mcp", kPing));
  EXPECT_TRUE(refused.closed_by_server());
  EXPECT_TRUE(server.logs("WARN MCP HTTP connection refused error=Too many open files"))
      << server.err();

  rlimit restored{128, 128};
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &restored, nullptr), 0);
  held.clear();
  auto later = server.connect();
  EXPECT_EQ(round_trip(later, build_request("POST", "/mcp", kPing)).body, kPong);
}

// Under any limit on open files, however low, `serve --http` either serves every connection or
// ends at once with status 1 and a report of one line; it never aborts, and never listens while
// it cannot serve.
TEST(ServeHttpE2eTest, UnderAnyDescriptorLimitItServesOrEndsWithOneLine) {
#if defined(__SANITIZE_ADDRESS__)
  // Its type checks open a pipe to probe memory: with no descriptor left, they report sound
  // objects as broken.
  GTEST_SKIP() << "the undefined-behaviour sanitizer needs descriptors of its own";
#endif
  if (!std::filesystem::exists(kPrlimit)) GTEST_SKIP() << "no prlimit on this host";
  TempDir dir;
  const std::string db = (dir.path() / "zarn.sqlite").string();
  // The demo project's canvas holds pages, so that a listing needs a descriptor of its own.
  ProcessOptions demo;
  demo.args = {db};
  demo.env = {{"ZARN_MCP_BIN", binary_path()}};
  demo.stdin_mode = InputMode::kNull;
  ASSERT_TRUE(run_process(ZARN_DEMO_PROJECT_SCRIPT, demo).exited_with(0));
  const std::string calls[] = {
      kPing,
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"brand_list"}})",
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"canvas_list_files"}})",
  };

  int serving = 0;
  int ending = 0;
  for (int limit = 8; limit <= 24; ++limit) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    ProcessOptions options = http_process_options(db, "127.0.0.1:0");
    const std::string nofile = "--nofile=" + std::to_string(limit) + ":" + std::to_string(limit);
    options.args.insert(options.args.begin(), {nofile, "--", binary_path()});
    auto child = ChildProcess::start(kPrlimit, options);
    ASSERT_TRUE(child) << child.error();
    const bool listening = (*child)->wait_for_stderr([](std::string_view err) {
      std::size_t at = err.find(kListening);
      return at != std::string_view::npos && err.find('\n', at) != std::string_view::npos;
    });
    if (!listening) {
      ProcessResult result = (*child)->wait();
      EXPECT_TRUE(result.exited_with(1)) << result.err;
      const std::string_view err = result.err;
      const std::size_t last_line = err.rfind('\n', err.size() - 2) + 1;
      EXPECT_TRUE(err.substr(last_line).starts_with("Error: ")) << err;
      EXPECT_EQ(err.find("Caused by"), std::string_view::npos) << err;
      ++ending;
      continue;
    }
    std::string addr = *logged_addr((*child)->err(), kListening);
    const auto port = static_cast<std::uint16_t>(std::stoul(addr.substr(addr.rfind(':') + 1)));
    // A connection each, one after another, as a client that closes each one sends them.
    std::string answer;
    for (const std::string& call : calls) {
      auto connection = RawHttpConnection::connect("127.0.0.1", port);
      ASSERT_TRUE(connection);
      ASSERT_TRUE(connection->send(build_request("POST", "/mcp", call)));
      auto response = connection->read_response();
      ASSERT_TRUE(response) << (*child)->err();
      EXPECT_EQ(response->status, 200);
      answer = response->body;
      EXPECT_EQ(answer.find(R"("isError":true)"), std::string::npos) << answer;
    }
    EXPECT_NE(answer.find("button.html"), std::string::npos) << answer;
    (*child)->send_signal(SIGTERM);
    ProcessResult result = (*child)->wait();
    EXPECT_TRUE(result.killed_by(SIGTERM)) << result.err;
    ++serving;
  }
  // Both outcomes occur in the range.
  EXPECT_GT(serving, 0);
  EXPECT_GT(ending, 0);
}

// The desktop application edits a brand and a project in a loop while 64 connections read
// them: every answer is well formed, the brand document served is the revision its answer
// names, and nothing hangs.
TEST(ServeHttpE2eTest, ReadersUnderAConcurrentWriterGetCoherentAnswers) {
  HttpServer server;
  ASSERT_TRUE(server.ok());
  const std::filesystem::path db = server.db_file();
  exec_sql(db,
           "INSERT INTO projects (id, brand_id, name, kind, framework, directory, data_json, "
           "created_at, updated_at) VALUES ('p', 'starter', 'P', 'ui', 'react', '/tmp/p', "
           "'{\"schemaVersion\":\"zarn-project/0.3\",\"id\":\"p\",\"name\":\"P\",\"kind\":\"ui\","
           "\"framework\":\"react\",\"directory\":\"/tmp/p\",\"brandId\":\"starter\","
           "\"createdAt\":\"2026-01-01T00:00:00Z\",\"updatedAt\":\"2026-01-01T00:00:00Z\"}', "
           "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int revision = 2; !stop; ++revision) {
      const std::string rev = std::to_string(revision);
      exec_sql(db, "BEGIN; UPDATE brands SET revision = " + rev +
                       ", data_json = json_set(data_json, '$.identity.name', 'rev-" + rev +
                       "') WHERE id = 'starter'; INSERT INTO brand_revisions (brand_id, revision, "
                       "data_json, created_at) SELECT id, revision, data_json, 'now' FROM brands "
                       "WHERE id = 'starter'; UPDATE projects SET name = 'P" +
                       rev + "', updated_at = '" + rev + "' WHERE id = 'p'; COMMIT;");
    }
  });

  std::atomic<int> mismatches{0};
  std::atomic<int> malformed{0};
  std::vector<std::thread> readers;
  for (int c = 0; c < 64; ++c) {
    readers.emplace_back([&, c] {
      auto connection = RawHttpConnection::connect("127.0.0.1", server.port());
      if (!connection) {
        ++malformed;
        return;
      }
      for (int i = 0; i < 15; ++i) {
        const bool refresh = (c + i) % 2 == 0;
        const std::string call =
            (c + i) % 3 == 0
                ? R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"project_list"}})"
                : std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":)"
                              R"("brand_get_full","arguments":{"brand_id":"starter","refresh":)") +
                      (refresh ? "true" : "false") + "}}}";
        if (!connection->send(build_request("POST", "/mcp", call))) {
          ++malformed;
          return;
        }
        auto response = connection->read_response();
        if (!response || response->status != 200) {
          ++malformed;
          return;
        }
        auto reply = json::parse(response->body);
        const json::Value* result = reply ? reply->find("result") : nullptr;
        const json::Value* content = result ? result->find("content") : nullptr;
        if (content == nullptr || !content->is_array()) {
          ++malformed;
          continue;
        }
        auto value = json::parse(content->as_array()[0].find("text")->as_string());
        if (!value) {
          ++malformed;
          continue;
        }
        const json::Value* target = value->find("resolvedTarget");
        if (target == nullptr || target->find("brandRevision") == nullptr) continue;  // projects
        const std::int64_t revision = target->find("brandRevision")->as_int64();
        const json::Value* name = value->find("result")->find("identity")->find("name");
        const std::string expected = revision == 1 ? "Default" : "rev-" + std::to_string(revision);
        if (name == nullptr || !name->is_string() || name->as_string() != expected) ++mismatches;
      }
    });
  }
  for (auto& reader : readers) reader.join();
  stop = true;
  writer.join();
  EXPECT_EQ(malformed.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
}

// A listening socket that holds a port of `family`'s loopback address; port 0 when the address
// cannot be bound (no IPv6 on this host).
class PortHolder {
 public:
  explicit PortHolder(int family) : fd_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) return;
    sockaddr_storage storage{};
    socklen_t length;
    if (family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof(sockaddr_in);
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      length = sizeof(sockaddr_in6);
    }
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    if (::bind(fd_, address, length) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, address, &length) != 0) {
      return;
    }
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  }
  ~PortHolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

void expect_bind_failure(const std::string& listen) {
  TempDir dir;
  ProcessResult result = run_process(
      binary_path(), http_process_options((dir.path() / "zarn.sqlite").string(), listen));
  EXPECT_TRUE(result.exited_with(1));
  const std::string report = "Error: failed to bind HTTP listener on " + listen +
                             ": Address already in use (os error 98)\n\nCaused by:\n"
                             "    Address already in use (os error 98)\n";
  EXPECT_TRUE(result.err.ends_with(report)) << result.err;
  EXPECT_NE(result.err.find("zarn-mcp starting"), std::string::npos);
  EXPECT_EQ(result.err.find("listening over HTTP"), std::string::npos);
}

TEST(ServeHttpE2eTest, FailsToBindAPortInUse) {
  PortHolder holder(AF_INET);
  ASSERT_NE(holder.port(), 0);
  expect_bind_failure("127.0.0.1:" + std::to_string(holder.port()));
}

TEST(ServeHttpE2eTest, ServesAndFailsOnIpv6Loopback) {
  PortHolder holder(AF_INET6);
  if (holder.port() == 0) GTEST_SKIP() << "no IPv6 loopback on this host";
  expect_bind_failure("[::1]:" + std::to_string(holder.port()));

  HttpServer server("::1");
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(logged_addr(server.err(), "zarn-mcp listening over HTTP addr="),
            "[::1]:" + std::to_string(server.port()));
  auto connection = server.connect();
  EXPECT_EQ(round_trip(connection, build_request("POST", "/mcp", kPing)).body, kPong);
}

// The resident memory of process `pid` in KiB, as /proc reports it; 0 when unreadable.
std::size_t resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  }
  return 0;
}

// A request of `kBodyLimit` bytes at most whose params (or a tool's arguments, with `head`
// naming the tool) hold an array of small objects: the server reads it into a tree of many
// small blocks, in the heap of the worker thread that reads it.
std::string request_with_objects(std::string_view head, std::string_view tail) {
  std::string item = "{";
  for (int k = 0; k < 17; ++k) item += (k == 0 ? "\"k" : ",\"k") + std::to_string(k) + "\":0";
  item += '}';
  std::string body = std::string(head) + "[" + item;
  while (body.size() + 1 + item.size() + 1 + tail.size() <= kBodyLimit) body += ',' + item;
  body += "]" + std::string(tail);
  return build_request("POST", "/mcp", body, "application/json", {"Connection: close"});
}

TEST(ServeHttpE2eTest, GivesMemoryBackOnceIdle) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory on purpose";
#endif
  // What the process may hold once idle after bursts of the largest bodies, on the workers of
  // this machine: a worker that kept the freed top of its heap holds some 30 MiB.
  constexpr std::size_t kIdleBoundKib = 64 * 1024;
  struct Case {
    std::string name;
    std::string request;
    std::string reply_start;
    std::string reply_end;
  };
  const Case cases[] = {
      {"ping",
       request_with_objects(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":)", "}}"),
       kPong, kPong},
      {"tools/call",
       request_with_objects(R"({"jsonrpc":"2.0","id":1,"method":"tools/call",)"
                            R"("params":{"name":"skills_index","arguments":{"a":)",
                            "}}}"),
       R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":")",
       R"("}],"isError":false}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The machine's own number of workers, as a client starts the server.
    HttpServer server;
    ASSERT_TRUE(server.ok());
    const std::size_t idle_kib = resident_kib(server.pid());
    ASSERT_NE(idle_kib, 0u);
    // Eight clients at once, each request answered in full.
    auto burst = [&] {
      std::vector<std::thread> clients;
      std::atomic<int> answered{0};
      for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&] {
          auto connection = server.connect();
          if (!connection.send(c.request)) return;
          auto response = connection.read_response();
          if (response && response->status == 200 && response->body.starts_with(c.reply_start) &&
              response->body.ends_with(c.reply_end)) {
            ++answered;
          }
        });
      }
      for (auto& client : clients) client.join();
      return answered.load();
    };
    // With no further request, the memory goes back within five seconds.
    auto given_back = [&](std::string_view after) {
      std::size_t now_kib = resident_kib(server.pid());
      const std::size_t after_kib = now_kib;
      for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
           now_kib > kIdleBoundKib && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now_kib = resident_kib(server.pid());
      }
      EXPECT_LE(now_kib, kIdleBoundKib)
          << "resident KiB 5 s after " << after << ": " << now_kib << "; right after: " << after_kib
          << "; idle at start: " << idle_kib;
    };

    ASSERT_EQ(burst(), 8);
    given_back("one burst");
    ASSERT_EQ(burst(), 8);
    ASSERT_EQ(burst(), 8);
    // The last request is refused, on a connection the client meant to keep.
    auto connection = server.connect();
    HttpResponse refused =
        round_trip(connection,
                   "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                   "Content-Length: 3000000\r\n\r\n");
    EXPECT_EQ(refused.status, 413);
    given_back("three bursts");
  }
}

}  // namespace
}  // namespace zarn::mcp::test
