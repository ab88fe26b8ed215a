/*
 * Exercises the installed logging facility end to end. A fixture installs a parsed filter whose
 * sink collects lines into a vector; the tests then emit events through the macros and emit, and
 * check which lines arrive and their exact text. Further tests cover per-call-site verdict caching
 * across reinstalls, concurrent writes to the real standard-error sink, and a sink that throws.
 * TearDown reinstalls a silent filter after each test.
 */
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zarn/log/filter.hpp"
#include "zarn/log/log.hpp"
#include "zarn/log/sink.hpp"

namespace zarn::log {
namespace {

// A bad spec fails the test but still yields a default Filter, which passes nothing, so the test
// body keeps running.
Filter parse(std::string_view spec) {
  auto filter = Filter::parse(spec);
  EXPECT_TRUE(filter.has_value()) << spec;
  return filter.value_or(Filter{});
}

// Installs a filter whose lines land in lines_; restores a silent facility afterwards so no
// later test writes into a dead sink.
class FacilityTest : public ::testing::Test {
 protected:
  void TearDown() override {
    install(Filter{}, false, [](std::string_view) {});
  }

  void capture(std::string_view spec, bool color = false) {
    lines_.clear();
    // The sink captures this, so each emit under this install must happen while the fixture is
    // alive; TearDown replaces the sink.
    install(parse(spec), color, [this](std::string_view line) { lines_.emplace_back(line); });
  }

  std::vector<std::string> lines_;  // appended by the sink under the facility's lock
};

// A 27-character timestamp, one space, the five-wide level, one space, then the rest of the line.
const std::regex kLinePattern(
    R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z (TRACE|DEBUG| INFO| WARN|ERROR) .*\n)");

TEST_F(FacilityTest, WritesPassingEventsAsWholeLines) {
  // Everything from info and zarn_mcp targets from debug, so the sqlite debug line and the
  // zarn_mcp trace line are dropped.
  capture("info,zarn_mcp=debug");
  ZARN_LOG(kInfo, "zarn_mcp", "zarn-mcp connecting to desktop app",
           display("socket", "/run/app.sock"));
  ZARN_LOG(kDebug, "sqlite::query", "hidden");
  emit(Level::kDebug, "zarn_mcp::server", "dispatching MCP request",
       {quoted("method", "ping"), boolean("has_id", true)});
  emit(Level::kTrace, "zarn_mcp", "hidden");
  ASSERT_EQ(lines_.size(), 2u);
  for (const std::string& line : lines_) EXPECT_TRUE(std::regex_match(line, kLinePattern)) << line;
  // Two spaces between timestamp and INFO: the level is right-aligned.
  EXPECT_EQ(lines_[0].substr(27),
            "  INFO zarn-mcp connecting to desktop app socket=/run/app.sock\n");
  EXPECT_EQ(lines_[1].substr(27), " DEBUG dispatching MCP request method=\"ping\" has_id=true\n");
}

// A batch's events come as whole lines, each with its own time, in order.
TEST_F(FacilityTest, RepeatedEventsAreWholeLinesEach) {
  capture("debug");
  ZARN_LOG_REPEATED(3, kDebug, "zarn_mcp::server", "MCP frame written");
  // A count of zero writes nothing, and the trace batch is below the filter, so only the three
  // lines of the first batch arrive.
  ZARN_LOG_REPEATED(0, kDebug, "zarn_mcp::server", "MCP frame written");
  ZARN_LOG_REPEATED(2, kTrace, "zarn_mcp::server", "filtered out");
  ASSERT_EQ(lines_.size(), 3u);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines_[i], kLinePattern)) << lines_[i];
    EXPECT_TRUE(lines_[i].ends_with("DEBUG MCP frame written\n")) << lines_[i];
    // The timestamps, of one width, sort as text.
    if (i > 0) {
      EXPECT_LE(lines_[i - 1].substr(0, 27), lines_[i].substr(0, 27));
    }
  }
}

TEST_F(FacilityTest, ColourFollowsInstall) {
  capture("info", true);
  emit(Level::kInfo, "x", "m");
  ASSERT_EQ(lines_.size(), 1u);
  // With colour, the line opens with the four-byte dim sequence; 4 plus the 27-character timestamp
  // puts the reset at offset 31.
  EXPECT_EQ(lines_[0].substr(0, 4), "\x1b[2m");
  EXPECT_EQ(lines_[0].substr(31), "\x1b[0m \x1b[32m INFO\x1b[0m m\n");

  capture("info", false);
  emit(Level::kInfo, "x", "m");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].find('\x1b'), std::string::npos);
}

// Counts field evaluations, to show that a rejected event never builds its fields.
int g_evaluations = 0;
int evaluate() { return ++g_evaluations; }

// One emission point, so that every call goes through the same cached verdict.
void log_debug_event() { ZARN_LOG(kDebug, "zarn_mcp", "event", integer("n", evaluate())); }

TEST_F(FacilityTest, CachedVerdictFollowsEachInstall) {
  struct Step {
    std::string_view spec;
    bool passes;
  };
  // Each step reinstalls before logging, and consecutive steps flip the verdict, e.g. debug then
  // info must go from passing to rejected, so a verdict cached under one install must not survive
  // into the next.
  static constexpr Step kSteps[] = {
      {"debug", true},          {"debug", true}, {"info", false}, {"info", false},
      {"zarn_mcp=debug", true}, {"", false},     {"trace", true},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.spec);
    capture(step.spec);
    g_evaluations = 0;
    log_debug_event();
    log_debug_event();
    EXPECT_EQ(lines_.size(), step.passes ? 2u : 0u);
    // A rejected event builds no fields.
    EXPECT_EQ(g_evaluations, step.passes ? 2 : 0);
  }
}

TEST_F(FacilityTest, CallSiteCachesItsVerdict) {
  capture("info");
  detail::CallSite site;
  EXPECT_TRUE(detail::enabled_cached(site, Level::kInfo, "x"));
  // A nonzero state shows the verdict is now cached in the site.
  EXPECT_NE(site.state.load(), 0u);
  // A cached verdict answers without looking at the arguments again.
  EXPECT_TRUE(detail::enabled_cached(site, Level::kTrace, "x"));
  // The facility itself rejects trace, so the true above came from the cache.
  EXPECT_FALSE(enabled(Level::kTrace, "x"));
  capture("info");
  // Reinstalling, even with the same spec, makes the site decide afresh.
  EXPECT_FALSE(detail::enabled_cached(site, Level::kTrace, "x"));
}

// Writes from several threads to the real standard-error sink; every line must arrive whole.
TEST_F(FacilityTest, ConcurrentLinesNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kEvents = 300;
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // Flush buffered stderr before redirecting, so earlier output doesn't land in the temporary
  // file.
  std::fflush(stderr);
  int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(fileno(file), STDERR_FILENO), 0);

  // No sink argument: lines go to the standard-error descriptor, which now points at the temporary
  // file.
  install(parse("info"), false);
  const std::string payload(200, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &payload] {
      for (int i = 0; i < kEvents; ++i) {
        emit(Level::kInfo, "zarn_mcp", "event",
             {integer("thread", t), integer("i", i), display("payload", payload)});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Silence the facility before restoring stderr, so no further line reaches the temporary file.
  install(Filter{}, false, [](std::string_view) {});
  dup2(saved, STDERR_FILENO);
  close(saved);

  std::string text;
  std::rewind(file);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) text.append(buf, n);
  std::fclose(file);

  // A torn or merged line fails this whole-line match; a single digit suffices for the thread
  // index since kThreads is 8.
  const std::regex pattern(R"(\S+Z  INFO event thread=(\d) i=(\d+) payload=x{200}\n)");
  std::vector<int> counts(kThreads, 0);
  std::size_t start = 0;
  int lines = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "unterminated line";
    std::string line = text.substr(start, end + 1 - start);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, pattern)) << line;
    ++counts[std::stoi(m[1])];
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, kThreads * kEvents);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(counts[t], kEvents) << "thread " << t;
}

TEST_F(FacilityTest, EmptyFilterPassesNothing) {
  capture("");
  for (Level level : {Level::kTrace, Level::kDebug, Level::kInfo, Level::kWarn, Level::kError}) {
    emit(level, "zarn_mcp", "m");
    EXPECT_FALSE(enabled(level, "zarn_mcp"));
  }
  EXPECT_TRUE(lines_.empty());
}

TEST_F(FacilityTest, ThrowingSinkLosesOnlyTheLine) {
  install(parse("info"), false, [](std::string_view) { throw std::runtime_error("sink"); });
  // The sink's exception is contained; the following install and emit must still work.
  emit(Level::kInfo, "x", "m");  // must not throw
  capture("info");
  emit(Level::kInfo, "x", "after");
  EXPECT_EQ(lines_.size(), 1u);
}

}  // namespace
}  // namespace zarn::log
