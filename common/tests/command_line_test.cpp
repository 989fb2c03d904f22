#include "common/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tool.h"

using namespace qlt;

namespace {

std::vector<std::string> ArgumentsOf(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  TakeCommandTail(static_cast<int>(argv.size()), pointers.data());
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
      {{"tool", std::string("a\x01"
                            "b\x1f"
                            "c\x7f"
                            "d",
                            7)},
       {"a", "b",
        "c\x7f"
        "d"}},
      {{"tool", "caf\xc3\xa9"}, {"caf\xc3\xa9"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArgumentsOf(c.argv), c.expected) << c.argv.size();
  }
}

TEST(CommandLine, CutsAnArgumentTextAt255Characters) {
  Args split = ArgumentsOf({"tool", std::string(300, 'x'), "next"});
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0], std::string(255, 'x'));
  EXPECT_EQ(split[1], "next");
}

// Names are taken whole: the tail is never cut, so neither is a name behind
// a long argument, and a name keeps up to one byte past the host's limit.
TEST(CommandLine, TakesANameWhole) {
  struct Case {
    Args argv;
    int n;
    std::size_t length;
  } cases[] = {
      {{"tool", std::string(4096, 'a')}, 1, 4096},
      {{"tool", "x", std::string(1000, 'b')}, 2, 1000},
      {{"tool", std::string(9000, 'c'), std::string(9000, 'd'), "e/f"}, 3, 3},
      {{"tool", std::string(6000, 'g')}, 1, 4097},
      {{"tool", "x"}, 2, 0},
  };
  for (const Case& c : cases) {
    ArgumentsOf(c.argv);
    const NameText name = ArgumentName(c.n);
    EXPECT_EQ(static_cast<std::size_t>(name.Length()), c.length) << c.n;
    const std::string& argument = c.n < static_cast<int>(c.argv.size()) ? c.argv[c.n] : "";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.chars), name.length),
              argument.substr(0, c.length));
  }
}

}  // namespace
