// Text for the terminal: converted by a converter made once and kept, so that a program out of
// descriptors still writes readable lines; with no converter, never an empty text.
#include "rtl/terminal.h"

#include <stdio.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>

namespace rtl {
namespace {

// "ソフト a" in CP932 (the first trail byte is 0x5C).
const std::string kText = "\x83\x5C\x83\x74\x83\x67 a";

// The terminal text of kText from the tool in a UTF-8 locale, run as how says.
std::string FromTool(const std::string& how, int& status) {
  const std::string command = "LC_ALL=C.UTF-8 '" TERMINAL_TOOL_PATH "' " + how + " '" + kText + "'";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[256];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;)
    out.append(buf, n);
  status = p ? pclose(p) : -1;
  return out;
}

TEST(TerminalText, ConvertsCp932ForTheTerminal) {
  // The tests run in the C locale or a UTF-8 one: both write UTF-8.
  EXPECT_EQ(TerminalText(kText), "ソフト a");
  EXPECT_EQ(TerminalText("\x83"), "?");  // a cut-off character
  EXPECT_EQ(TerminalText(""), "");
  EXPECT_TRUE(PrepareTerminalText());
}

TEST(TerminalText, AProgramOutOfDescriptors) {
  const struct {
    const char* how;
    std::string expected;
  } rows[] = {
      // Made at the start: converts as ever.
      {"prepared", "ソフト a"},
      // Never made, and none can be made now: the ASCII characters, a "?" for every other one.
      {"unprepared", "??? a"},
      // Nor once descriptors are back: the C library does not try a failed load again.
      {"later", "??? a|??? a"},
  };
  for (const auto& row : rows) {
    int status = 0;
    EXPECT_EQ(FromTool(row.how, status), row.expected) << row.how;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << row.how << " " << status;
  }
}

}  // namespace
}  // namespace rtl
