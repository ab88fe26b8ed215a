#pragma once
// The completion token with which every Asio operation is awaited here: the operation's error
// comes back as a value in a tuple, never as an exception.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zarn::mcp {

inline constexpr auto kUseTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace zarn::mcp
