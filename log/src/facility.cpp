// The process-wide logging facility: the installed filter, colour and sink, the generation
// counter behind the per-call-site caches, and the lock that serialises whole lines.

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "line_format.hpp"
#include "zarn/base/fd_write.hpp"
#include "zarn/log/log.hpp"
#include "zarn/log/sink.hpp"

namespace zarn::log {

namespace {

// An installed configuration. Never freed: a thread may still be reading a replaced one, and
// replacement happens a handful of times per process (once outside tests). `previous` keeps the
// replaced ones reachable.
struct State {
  Filter filter;
  bool color = false;
  LineSink sink;
  const State* previous = nullptr;
};

std::atomic<const State*> g_state{nullptr};
// Bumped after each install; a call-site verdict is valid only for the generation it was made in.
std::atomic<std::uint32_t> g_generation{1};

// A mutex that a waiting thread spins on for a moment before it sleeps, where the platform has
// one: a line's write is short, and sleeping on it costs both threads a context switch whenever
// two threads log at once.
class LineMutex {
 public:
  LineMutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  LineMutex(const LineMutex&) = delete;
  LineMutex& operator=(const LineMutex&) = delete;

  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

// Serialises installs and line writes, so that whole lines never interleave and a sink is never
// called after install() has returned with its replacement. Leaked, so that threads still
// logging while static objects are destroyed at exit find it alive.
LineMutex& write_mutex() {
  static auto* mutex = new LineMutex;
  return *mutex;
}

std::timespec now() {
  std::timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
    ts.tv_sec = 0;
    ts.tv_nsec = -1;  // formats as "<unknown time>"
  }
  return ts;
}

// A line longer than this does not keep its buffer's memory alive on the thread afterwards.
constexpr std::size_t kMaxKeptBuffer = 64 * 1024;

}  // namespace

void install(Filter filter, bool color, LineSink sink) {
  std::lock_guard lock(write_mutex());
  const State* previous = g_state.load(std::memory_order_relaxed);
  g_state.store(new State{std::move(filter), color, std::move(sink), previous},
                std::memory_order_release);
  g_generation.fetch_add(1, std::memory_order_release);
}

bool enabled(Level level, std::string_view target) {
  const State* state = g_state.load(std::memory_order_acquire);
  return state != nullptr && state->filter.allows(level, target);
}

namespace detail {

bool enabled_cached(CallSite& site, Level level, std::string_view target) {
  // The generation is read before the filter: a verdict computed under a newer filter is then
  // stored with an older generation and merely recomputed on the next call.
  std::uint32_t tag = g_generation.load(std::memory_order_acquire) << 1;
  if (tag == 0) tag = 2;  // 0 marks an empty cache; a wrapped generation must not look like it
  std::uint32_t cached = site.state.load(std::memory_order_relaxed);
  if ((cached & ~1u) == tag) return (cached & 1u) != 0;
  bool verdict = enabled(level, target);
  site.state.store(tag | (verdict ? 1u : 0u), std::memory_order_relaxed);
  return verdict;
}

}  // namespace detail

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
  emit_repeated(1, level, target, message, fields);
}

void emit_repeated(std::size_t times, Level level, std::string_view target,
                   std::string_view message, std::initializer_list<Field> fields) {
  const State* state = g_state.load(std::memory_order_acquire);
  if (times == 0 || state == nullptr || !state->filter.allows(level, target)) return;

  thread_local std::string buffer;
  thread_local std::vector<std::size_t> line_ends;  // where each line of `buffer` ends
  // Emission never fails: an allocation failure or a throwing test sink loses the lines.
  try {
    buffer.clear();
    line_ends.clear();
    // Each event is stamped with its own reading of the clock.
    const std::span<const Field> field_span(fields.begin(), fields.size());
    for (std::size_t i = 0; i < times; ++i) {
      detail::append_line(buffer, now(), level, message, field_span, state->color);
      line_ends.push_back(buffer.size());
      if (i == 0) buffer.reserve(buffer.size() * times);
    }
    std::lock_guard lock(write_mutex());
    // The sink installed now, which may have replaced the one the filter came from.
    const State* current = g_state.load(std::memory_order_relaxed);
    if (current->sink) {
      std::size_t at = 0;
      for (const std::size_t end : line_ends) {
        current->sink(std::string_view(buffer).substr(at, end - at));
        at = end;
      }
    } else {
      (void)base::write_fully(STDERR_FILENO, buffer);  // a lost line is not reported anywhere
    }
  } catch (...) {
  }
  if (buffer.capacity() > kMaxKeptBuffer) {
    std::string().swap(buffer);
    std::vector<std::size_t>().swap(line_ends);
  }
}

}  // namespace zarn::log
