/*
 * Checks how format_report lays out an AppError and how with_context folds an inner error into an
 * outer one. A report is "Error: " plus the message, then a "Caused by:" block when there are
 * causes. A single cause is indented by four spaces; two or more are numbered from 0.
 */
#include "main/app_error.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zarn::mcp {
namespace {

TEST(AppErrorTest, ReportShapes) {
  struct Case {
    const char* name;
    AppError error;
    std::string expected;
  };
  std::vector<std::string> eleven;
  std::string eleven_report = "Error: top\n\nCaused by:";
  // Numbers 0 to 9 get four leading spaces and 10 gets three, so every colon stays in one column,
  // e.g. "    9: cause 9" and "   10: cause 10".
  for (int i = 0; i <= 10; ++i) {
    eleven.push_back("cause " + std::to_string(i));
    eleven_report +=
        (i < 10 ? "\n    " : "\n   ") + std::to_string(i) + ": cause " + std::to_string(i);
  }
  eleven_report += "\n";
  // Continuation lines of a cause are indented to the start of its text: four spaces when
  // unnumbered, seven after "N: ". The top message's own lines are left untouched.
  const Case kCases[] = {
      {"no cause",
       {"could not determine the platform app-data directory; pass --socket explicitly", {}},
       "Error: could not determine the platform app-data directory; pass --socket explicitly\n"},
      {"one cause",
       {"failed to bind", {"Address already in use (os error 98)"}},
       "Error: failed to bind\n\nCaused by:\n    Address already in use (os error 98)\n"},
      {"two causes numbered",
       {"serve failed", {"database error", "disk I/O error"}},
       "Error: serve failed\n\nCaused by:\n    0: database error\n    1: disk I/O error\n"},
      {"multi-line single cause",
       {"top", {"line one\nline two\n\nline four"}},
       "Error: top\n\nCaused by:\n    line one\n    line two\n    \n    line four\n"},
      {"multi-line numbered causes",
       {"top", {"first\nmore", "second"}},
       "Error: top\n\nCaused by:\n    0: first\n       more\n    1: second\n"},
      {"multi-line top message kept as is",
       {"top\n  second line", {}},
       "Error: top\n  second line\n"},
      {"empty message", {"", {""}}, "Error: \n\nCaused by:\n    \n"},
      {"eleven causes keep the number column", {"top", eleven}, eleven_report},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(format_report(c.error), c.expected) << c.name;
  }
}

TEST(AppErrorTest, ContextPushesInnerMessageIntoChain) {
  AppError inner{"connect failed", {"No such file or directory (os error 2)"}};
  // The inner message becomes the first cause, followed by the inner error's own causes in their
  // order.
  AppError outer = AppError::with_context("could not reach the desktop app", inner);
  EXPECT_EQ(outer.message, "could not reach the desktop app");
  EXPECT_EQ(outer.causes,
            (std::vector<std::string>{"connect failed", "No such file or directory (os error 2)"}));

  // A second wrap adds the previous outer message at the front, so three causes come out numbered
  // 0 to 2.
  AppError twice = AppError::with_context("start-up failed", outer);
  EXPECT_EQ(format_report(twice),
            "Error: start-up failed\n\nCaused by:\n"
            "    0: could not reach the desktop app\n"
            "    1: connect failed\n"
            "    2: No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace zarn::mcp
