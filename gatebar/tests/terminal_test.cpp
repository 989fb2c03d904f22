// What the sysop's terminal shows of a caller's name, or an argument, that
// holds control bytes: each byte as its display glyph, as on DOS, so that no
// name in a drop file can retitle or clear the terminal. Standard output in a
// file keeps the bytes themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gatebar/tests/board.h"
#include "tests/support/runner.h"

namespace gatebar_test {
namespace {

constexpr char kPrompt[] = "$ gatebar";

class TerminalTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    board_.MakeDirectory("d");
  }

  test_support::TerminalResult RunOnTerminal(const std::vector<std::string>& arguments,
                                             const std::string& standardOutputFile) const {
    test_support::TerminalRun run;
    run.program = GATEBAR_PATH;
    run.arguments = arguments;
    run.workingDirectory = board_.Path();
    run.priorOutput = std::string(kPrompt) + "\r\n";
    run.standardOutputFile = standardOutputFile;
    const test_support::TerminalResult result = test_support::RunInTerminal(run);
    EXPECT_TRUE(result.exited) << result.Screen();
    return result;
  }
};

// The rows of an 80 by 25 terminal that shows the prompt and then `lines`.
std::vector<std::string> ScreenOf(const std::vector<std::string>& lines) {
  std::vector<std::string> rows = {kPrompt};
  rows.insert(rows.end(), lines.begin(), lines.end());
  rows.resize(25);
  return rows;
}

TEST_F(TerminalTest, ControlBytesInANameOrAnArgumentShowAsGlyphs) {
  // A title and a screen clear by ESC, by the 8-bit CSI and by the CSI that
  // UTF-8 encodes, and DEL.
  const std::string name =
      "\x1b]0;PWNED\x07\x1b[2J\x9b"
      "31m\x7f\xc2\x9b"
      "2J";
  const std::string shownName = "←]0;PWNED←[2J¢31m⌂┬¢2J";
  // An argument holds no byte up to 32.
  const std::string node =
      "n\xc2\x9b"
      "2J\x9b\x7f";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int exitCode;
    std::string line;   // after the banner, as written
    std::string shown;  // as the terminal shows it
    int bells;
  };
  const Case cases[] = {
      {"the caller's name",
       {"LOCK", "d", "node2"},
       0,
       "D\\GATEBAR.LOK installed for user " + NameField(name),
       "D\\GATEBAR.LOK installed for user " + shownName,
       1},
      {"the node directory",
       {"LOCK", "d", node},
       3,
       "+++ N\xc2\x9b"
       "2J\x9b\x7f\\PCBOARD.SYS was not found +++",
       "+++ N┬¢2J¢⌂\\PCBOARD.SYS was not found +++",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    board_.Remove("d/GATEBAR.LOK");
    PutCaller("node2", Caller{name, 2});
    const test_support::TerminalResult onTerminal = RunOnTerminal(c.arguments, "");
    EXPECT_EQ(onTerminal.exitCode, c.exitCode);
    EXPECT_EQ(onTerminal.rows, ScreenOf({kBanner, c.shown})) << onTerminal.Screen();
    EXPECT_EQ(onTerminal.cursorColumn, 1);
    EXPECT_EQ(onTerminal.cursorRow, 4);
    EXPECT_EQ(onTerminal.titles, std::vector<std::string>());
    EXPECT_EQ(onTerminal.bells, c.bells);

    board_.Remove("d/GATEBAR.LOK");
    const std::string file = board_.PathOf("out.txt");
    const test_support::TerminalResult toFile = RunOnTerminal(c.arguments, file);
    EXPECT_EQ(toFile.exitCode, c.exitCode);
    EXPECT_EQ(board_.Read("out.txt"), Lines({kBanner, c.line}));
    EXPECT_EQ(toFile.rows, ScreenOf({})) << toFile.Screen();
  }
}

}  // namespace
}  // namespace gatebar_test
