#include "transport/http_request_parser.hpp"

#include <algorithm>
#include <new>
#include <system_error>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

namespace zarn::mcp {

namespace {

namespace http = boost::beast::http;

// `value` without the spaces and tabs around it.
std::string_view trim(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

// An allocation that fails while a request is parsed fails that request alone.
boost::beast::error_code out_of_memory() {
  return std::make_error_code(std::errc::not_enough_memory);
}

}  // namespace

RequestParser::RequestParser() {
  header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
  // The size of a body is judged only after the request's content type: a declared length
  // would otherwise be refused while the head is still being read.
  body_limit(boost::none);
}

void RequestParser::on_request_impl(verb, string_view method_text, string_view target, int version,
                                    error_code& ec) {
  try {
    head_.method = method_text;
    head_.target = target;
  } catch (const std::bad_alloc&) {
    ec = out_of_memory();
    return;
  }
  head_.version = static_cast<unsigned>(version);
}

void RequestParser::on_response_impl(int, string_view, int, error_code& ec) {
  ec = http::error::bad_method;  // a request parser never reads a status line
}

void RequestParser::on_field_impl(field name, string_view name_text, string_view value,
                                  error_code& ec) {
  if (in_trailer_) {
    // Nothing in a trailer is used; it is only measured.
    trailer_bytes_ += name_text.size() + value.size();
    if (trailer_bytes_ > kMaxTrailerBytes) ec = http::error::header_limit;
    return;
  }
  if (++head_fields_ > kMaxHeadFields) {
    ec = http::error::header_limit;
    return;
  }
  try {
    switch (name) {
      case field::content_type:
        if (!head_.content_type) head_.content_type.emplace(value);
        break;
      case field::host:
        head_.hosts.emplace_back(value);
        break;
      case field::origin:
        head_.origins.emplace_back(value);
        break;
      case field::expect:
        if (head_.version >= 11 && boost::beast::iequals(value, "100-continue")) {
          head_.expects_continue = true;
        }
        break;
      case field::transfer_encoding:
        // Chunked is the one coding read here. With any other, the length of the body is
        // unknown, and reading the rest as the next request would let a client smuggle one
        // past a proxy that frames it differently.
        if (!boost::beast::iequals(trim(value), "chunked")) ec = http::error::bad_transfer_encoding;
        break;
      default:
        break;
    }
  } catch (const std::bad_alloc&) {
    ec = out_of_memory();
  }
}

void RequestParser::on_header_impl(error_code& ec) {
  in_trailer_ = true;
  // An HTTP/1.1 request names its host exactly once; so may an HTTP/1.0 one.
  if (head_.hosts.size() > 1 || (head_.version >= 11 && head_.hosts.empty())) {
    ec = http::error::bad_value;
  }
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                                      error_code& ec) {
  if (discard_body_ || !content_length) return;
  try {
    // Room for what one read can bring at most, whatever the client declares: memory follows
    // the bytes that arrive, not the length promised.
    body_.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(*content_length, kMaxReadBufferBytes)));
  } catch (const std::exception&) {
    ec = out_of_memory();
  }
}

void RequestParser::make_room_for(std::size_t arrived) {
  if (discard_body_) return;
  std::size_t room = kMaxBodyBytes - std::min(body_.size(), kMaxBodyBytes);
  if (auto remaining = content_length_remaining()) {
    room = static_cast<std::size_t>(std::min<std::uint64_t>(room, *remaining));
  }
  try {
    body_.reserve(body_.size() + std::min(arrived, room));
  } catch (const std::exception&) {
  }
}

std::size_t RequestParser::on_body_impl(string_view body, error_code& ec) {
  return take_body_bytes(body, ec);
}

void RequestParser::on_chunk_header_impl(std::uint64_t, string_view, error_code&) {}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) {
  return take_body_bytes(body, ec);
}

void RequestParser::on_finish_impl(error_code&) {}

std::size_t RequestParser::take_body_bytes(std::string_view bytes, error_code& ec) {
  if (discard_body_) return bytes.size();
  try {
    body_.append(bytes);
  } catch (const std::exception&) {
    ec = out_of_memory();
    return 0;
  }
  return bytes.size();
}

}  // namespace zarn::mcp
