#include "common/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tool.h"

namespace {

std::vector<std::string> ArgumentsOf(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  StartTool(static_cast<int>(argv.size()), pointers.data(), ConsoleKind::kStandardOutput);
  std::vector<std::string> split;
  for (int n = 1; n <= ArgumentCount(); ++n) {
    Text255 a = ArgumentText(n);
    split.emplace_back(reinterpret_cast<const char*>(a.chars), a.length);
  }
  EXPECT_EQ(ArgumentText(ArgumentCount() + 1).length, 0);
  EXPECT_EQ(ArgumentText(0).length, 0);
  return split;
}

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsTheTailAtEveryByteUpTo32) {
  struct Case {
    Args argv;
    Args expected;
  } cases[] = {
      {{"tool"}, {}},
      {{"tool", "  \t "}, {}},
      {{"tool", "LOCK", "c:\\door", "c:\\pcb"}, {"LOCK", "c:\\door", "c:\\pcb"}},
      {{"tool", "one\ttwo"}, {"one", "two"}},
      {{"tool", "\"my file\""}, {"\"my", "file\""}},
      {{"tool", " lead", "trail ", "", "x"}, {"lead", "trail", "x"}},
      {{"tool", std::string("a\x01" "b\x1f" "c\x7f" "d", 7)}, {"a", "b", "c\x7f" "d"}},
      {{"tool", "caf\xc3\xa9"}, {"caf\xc3\xa9"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArgumentsOf(c.argv), c.expected) << c.argv.size();
  }
}

TEST(CommandLine, CutsAnArgumentAt255Characters) {
  Args split = ArgumentsOf({"tool", std::string(300, 'x'), "next"});
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0], std::string(255, 'x'));
  EXPECT_EQ(split[1], "next");
}

}  // namespace
