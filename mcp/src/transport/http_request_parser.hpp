#pragma once
// The request side of HTTP/1 for the transport: a Beast parser that keeps only what the
// transport decides on (method, target, the few header fields it reads, the body) and bounds
// what a client can make a connection hold. It never throws: a limit passed, a malformed field
// or a failed allocation becomes an error code that ends the request. A request whose framing
// could be read two ways is an error too: a transfer coding other than chunked, and an HTTP/1.1
// head without exactly one Host.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http/basic_parser.hpp>

namespace zarn::mcp {

// The largest request body taken; one byte more is refused with 413.
inline constexpr std::size_t kMaxBodyBytes = 2'097'152;
// The request line and header fields, CRLFs included. Beyond it: 400 and a close.
inline constexpr std::size_t kMaxHeadBytes = 8192;
// Header fields in one request head. Beyond it: 400 and a close.
inline constexpr std::size_t kMaxHeadFields = 100;
// The trailer of a chunked body, counted as names and values. Beyond it: 400 and a close.
inline constexpr std::size_t kMaxTrailerBytes = 8192;
// A connection's read buffer, which must hold a whole head, chunk-size line or trailer at once;
// body bytes pass through it.
inline constexpr std::size_t kMaxReadBufferBytes = 65536;

// What the transport reads of a request head.
struct RequestHead {
  std::string method;
  std::string target;
  unsigned version = 11;                    // 10 for HTTP/1.0, 11 for HTTP/1.1
  std::optional<std::string> content_type;  // the first Content-Type field
  std::vector<std::string> hosts;           // every Host field, in order
  std::vector<std::string> origins;         // every Origin field, in order
  bool expects_continue = false;            // HTTP/1.1 with "Expect: 100-continue"
};

class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  // Heads up to kMaxHeadBytes; no body limit until the caller sets one.
  RequestParser();

  [[nodiscard]] const RequestHead& head() const { return head_; }

  // From here on, body bytes are counted against the body limit and dropped; what was kept of
  // the body so far is let go.
  void discard_body() {
    discard_body_ = true;
    std::string().swap(body_);
  }
  // Room in the body for `arrived` more bytes, those the connection holds already, as far as
  // the body may still take them (what its declared length leaves, or the body limit): memory
  // follows the bytes that have arrived, never the length promised. A failed allocation is left
  // for the bytes themselves to meet.
  void make_room_for(std::size_t arrived);
  // Bytes of the body kept so far.
  [[nodiscard]] std::size_t body_size() const { return body_.size(); }
  // The body read so far, moved out.
  [[nodiscard]] std::string take_body() { return std::move(body_); }

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;
  using field = boost::beast::http::field;
  using verb = boost::beast::http::verb;

  void on_request_impl(verb method, string_view method_text, string_view target, int version,
                       error_code& ec) override;
  void on_response_impl(int status, string_view reason, int version, error_code& ec) override;
  void on_field_impl(field name, string_view name_text, string_view value, error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                         error_code& ec) override;
  std::size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, string_view extensions, error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, string_view body, error_code& ec) override;
  void on_finish_impl(error_code& ec) override;

  std::size_t take_body_bytes(std::string_view bytes, error_code& ec);

  RequestHead head_;
  std::string body_;
  bool discard_body_ = false;
  bool in_trailer_ = false;
  std::size_t head_fields_ = 0;
  std::size_t trailer_bytes_ = 0;
};

}  // namespace zarn::mcp
