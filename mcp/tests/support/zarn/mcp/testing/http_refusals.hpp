#pragma once
// The requests the HTTP transport refuses, sent raw, with the refusal each gets and what
// becomes of its connection: one table for the transport in process and for the real binary.

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zarn/mcp/testing/raw_http_client.hpp"

namespace zarn::mcp::test {

// A request sent raw and the refusal it gets. A kept connection carries the next request; any
// other ends once the refusal, marked "Connection: close", is sent.
struct HttpRefusal {
  std::string name;
  std::string request;
  int status;
  std::string body;  // sent as text/plain when not empty
  bool keeps = false;
  bool ends_input = false;  // the client ends its sending direction after the request
};

// `chunks` in chunked framing, the last chunk and an empty trailer included.
inline std::string chunked_body(const std::vector<std::string>& chunks) {
  std::string out;
  for (const auto& chunk : chunks) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    out += size + chunk + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// The refusals of a server whose bodies may be `body_limit` bytes long at the most.
inline std::vector<HttpRefusal> http_refusals(std::size_t body_limit) {
  const std::string kWrongType = "Expected request with `Content-Type: application/json`";
  const std::string kTooLong = "Failed to buffer the request body: length limit exceeded";
  const std::string ping_body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string post =
      "POST /mcp HTTP/1.1\r\nHost: localhost\r\n"
      "Content-Type: application/json\r\n";
  const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
  const std::string ping_chunk = "28\r\n" + ping_body + "\r\n";
  const std::string ping = build_request("POST", "/mcp", ping_body);
  // Longer than the limit: a refusal cannot read and drop it.
  const std::string big(body_limit + 1, ' ');
  // Read and dropped by a refusal.
  const std::string body(100'000, ' ');
  std::string many_fields;
  for (int i = 0; i < 101; ++i) many_fields += "X-F" + std::to_string(i) + ": 1\r\n";
  std::string long_trailer;
  for (int i = 0; i < 100; ++i)
    long_trailer += "X-T" + std::to_string(i) + ": " + std::string(90, 'v') + "\r\n";
  char past_limit[32];
  std::snprintf(past_limit, sizeof past_limit, "%zx\r\n", body_limit + 1);

  return {
      // A refusal whose body cannot be skipped still reaches the client whole, even while the
      // body is still arriving.
      {"415 over the limit", build_request("POST", "/mcp", big, "text/plain"), 415, kWrongType},
      {"413 by declared length", build_request("POST", "/mcp", big), 413, kTooLong},
      {"404 over the limit", build_request("POST", "/", big), 404, ""},
      {"405 chunked over the limit",
       "PUT /mcp HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunked_body({big}),
       405, ""},
      // A refusal reads and drops the request's body, framed either way.
      {"404 with a body", build_request("POST", "/", body), 404, "", true},
      {"405 with a body", build_request("PUT", "/mcp", body), 405, "", true},
      {"415 with a body", build_request("POST", "/mcp", body, "text/plain"), 415, kWrongType, true},
      {"415 with a chunked body",
       "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/plain\r\n"
       "Transfer-Encoding: chunked\r\n\r\n" +
           chunked_body({body, "{}"}),
       415, kWrongType, true},
      {"403 with a body",
       build_request("POST", "/mcp", body, "application/json", {"Origin: http://a.test"}), 403,
       "Forbidden: origin not allowed", true},
      {"404 with a request", build_request("POST", "/other", ping_body), 404, "", true},
      {"415 with a request", build_request("POST", "/mcp", ping_body, "text/plain"), 415,
       kWrongType, true},
      // Past one of the limits on what a connection holds, or a body framed wrongly.
      {"a 64 KiB trailer field",
       chunked + ping_chunk + "0\r\nX-Big: " + std::string(65536, 'a') + "\r\n\r\n", 400,
       "Failed to buffer the request body: buffer overflow"},
      {"a trailer over 8 KiB in small fields",
       chunked + ping_chunk + "0\r\n" + long_trailer + "\r\n", 400,
       "Failed to buffer the request body: header limit exceeded"},
      {"a 200 KiB chunk extension", chunked + "28;ext=" + std::string(200 * 1024, 'e') + "\r\n",
       400, "Failed to buffer the request body: buffer overflow"},
      {"a malformed chunk extension", chunked + "28;=x\r\n" + ping_body + "\r\n0\r\n\r\n", 400,
       "Failed to buffer the request body: bad chunk extension"},
      {"a chunk size past 64 bits", chunked + "10000000000000000\r\n", 400,
       "Failed to buffer the request body: bad chunk"},
      {"a chunk size past the body limit", chunked + past_limit, 413, kTooLong},
      {"a chunk size not in hex", chunked + "zz\r\n", 400,
       "Failed to buffer the request body: bad chunk"},
      {"a body cut short", post + "Content-Length: 100\r\n\r\n{\"jsonrpc\"", 400,
       "Failed to buffer the request body: partial message", false, true},
      {"a head over 8 KiB", post + "X-Long: " + std::string(8192, 'h') + "\r\n\r\n", 400, ""},
      {"101 header fields", post + many_fields + "\r\n", 400, ""},
      {"a 64 KiB header field", post + "X-Big: " + std::string(65536, 'a') + "\r\n\r\n", 400, ""},
      {"a bad Content-Length", post + "Content-Length: 1x\r\n\r\n", 400, ""},
      {"two Content-Lengths", post + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n", 400, ""},
      // A coding other than chunked leaves the body's end unknown: reading what follows as the
      // next request would smuggle it past a proxy that frames the body differently.
      {"gzip coding", post + "Transfer-Encoding: gzip\r\n\r\n" + ping, 400, ""},
      {"identity coding", post + "Transfer-Encoding: identity\r\n\r\n" + ping, 400, ""},
      {"chunked then identity", post + "Transfer-Encoding: chunked, identity\r\n\r\n" + ping, 400,
       ""},
      {"no Host", "POST /mcp HTTP/1.1\r\nContent-Type: application/json\r\n\r\n", 400, ""},
      {"two Hosts", post + "Host: localhost\r\n\r\n", 400, ""},
      {"not HTTP", "NOT HTTP AT ALL\r\n\r\n", 400, ""},
      // The same ends, from a client that then ends its side.
      {"a trailer field too long for the header store",
       chunked + "2\r\n{}\r\n0\r\nX-Big: " + std::string(65536, 'a') + "\r\n\r\n", 400,
       "Failed to buffer the request body: buffer overflow", false, true},
      {"a 300 KB chunk extension", chunked + "2;" + std::string(300'000, 'e') + "\r\n", 400,
       "Failed to buffer the request body: buffer overflow", false, true},
      {"a chunk size of 18 hex digits", chunked + "ffffffffffffffffff\r\n", 400,
       "Failed to buffer the request body: bad chunk", false, true},
      {"a 70 KB header field",
       "POST /mcp HTTP/1.1\r\nHost: localhost\r\nX-Big: " + std::string(70'000, 'h') + "\r\n\r\n",
       400, "", false, true},
  };
}

// Sends each refusal's request on a connection of its own from `connect`, from a thread of its
// own since the refusal may come while the request is still being sent, and checks the refusal
// and what becomes of the connection; after each, a new connection is served.
template <typename Connect>
void expect_refusals(Connect connect, std::size_t body_limit) {
  const std::string ping =
      build_request("POST", "/mcp", R"({"jsonrpc":"2.0","id":7,"method":"ping"})");
  const std::string pong = R"({"jsonrpc":"2.0","id":7,"result":{}})";
  for (const HttpRefusal& c : http_refusals(body_limit)) {
    SCOPED_TRACE(c.name);
    RawHttpConnection connection = connect();
    // A client that pipelines sends the next request before the refusal arrives.
    std::thread sender([&] {
      (void)connection.send(c.keeps ? c.request + ping : c.request);
      if (c.ends_input) connection.shutdown_write();
    });
    auto refused = connection.read_response();
    sender.join();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, c.status);
    EXPECT_EQ(refused->body, c.body);
    EXPECT_EQ(refused->header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(
        refused->header("Content-Type"),
        c.body.empty() ? std::nullopt : std::optional<std::string>("text/plain; charset=utf-8"));
    EXPECT_EQ(refused->header("Allow"),
              c.status == 405 ? std::optional<std::string>("POST") : std::nullopt);
    if (c.keeps) {
      EXPECT_EQ(refused->header("Connection"), std::nullopt);
      auto next = connection.read_response();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->body, pong);
    } else {
      EXPECT_EQ(refused->header("Connection"), "close");
      connection.shutdown_write();
      EXPECT_TRUE(connection.closed_by_server());
    }

    RawHttpConnection after = connect();
    ASSERT_TRUE(after.send(ping));
    auto served = after.read_response();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, pong);
  }
}

}  // namespace zarn::mcp::test
