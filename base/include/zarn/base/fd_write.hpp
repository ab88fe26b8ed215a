#pragma once
// Whole writes to a file descriptor, as the stderr sink makes them; shared by everything in the
// program that writes to standard output, standard error or a socket by blocking calls.
// Blocking; call from a thread that may block.

#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

namespace zarn::base {

// Writes every byte of `pieces` to `fd`, in order, with as few writev(2) calls as the system
// allows: retries after an interruption, and waits while a descriptor left non-blocking is full.
// Returns 0 once every byte is written; otherwise the error number of the failed write (EIO
// for a write that took no bytes), or ECANCELED when `stop` was set before a write (the bytes
// before it are written). `pieces` is consumed: its entries are advanced past what was written.
// Each write adds the bytes it took to `written`, when given, as soon as it returns.
[[nodiscard]] int write_fully(int fd, std::span<iovec> pieces,
                              const std::atomic<bool>* stop = nullptr,
                              std::atomic<std::uint64_t>* written = nullptr) noexcept;
// The same for one piece.
[[nodiscard]] int write_fully(int fd, std::string_view bytes,
                              const std::atomic<bool>* stop = nullptr,
                              std::atomic<std::uint64_t>* written = nullptr) noexcept;

// One writev(2) of `pieces`, as many of them as the system takes in one call: retried after an
// interruption, waiting while a descriptor left non-blocking is full. Advances `pieces` past what
// was written, so that the pieces written whole are no longer in it and a piece written in part
// is left with its rest, and adds the bytes written to `written`, when given. 0, or the error
// number of the failed write (EIO for a write that took no bytes). write_fully() is this,
// repeated.
[[nodiscard]] int write_once(int fd, std::span<iovec>& pieces,
                             std::atomic<std::uint64_t>* written = nullptr) noexcept;

// Waits until `fd` is ready for `events` (poll(2) events); for descriptors a parent left
// non-blocking. 0, or the errno of a failed wait, so that a caller does not retry for ever.
[[nodiscard]] int wait_ready(int fd, short events) noexcept;

}  // namespace zarn::base
