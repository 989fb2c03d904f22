// Where a run leaves the terminal's cursor: the progress line ends inside its
// row, and the shell's prompt must not be glued to it. As DOS's command
// interpreter began its prompt on a new row, the stop takes the cursor to
// column 1 of the row after it; the rows stay as the run left them.
#include <string>
#include <vector>

#include "qlbuild/tests/qlbuild_fixture.h"

namespace qlbuild_test {
namespace {

class StopTest : public QlbuildTest {};

TEST_F(StopTest, TheShellsPromptBeginsARowOfItsOwn) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int rows;  // of the terminal
    std::vector<std::string> shown;
    int cursorRow;
  };
  const Case cases[] = {
      {"CREATE", {"CREATE", "NEW.DAT", "SRC.TXT"}, 25, {kBanner, "", ProgressRow(11)}, 4},
      {"REVERSE", {"REVERSE", "Q.DAT", "OUT.TXT"}, 25, {kBanner, "", ProgressRow(2)}, 4},
      // The progress line on the last row: the terminal scrolls.
      {"CREATE on a terminal of three rows",
       {"CREATE", "NEW.DAT", "SRC.TXT"},
       3,
       {"", ProgressRow(11), ""},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::Sandbox fresh;
    fresh.Write("SRC.TXT", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n");
    fresh.Write("Q.DAT", Stored("one") + Stored("two"));
    test_support::TerminalRun command = Command(c.arguments);
    command.workingDirectory = fresh.Path();
    command.rows = c.rows;
    const QlbuildRun run = Run(command);
    EXPECT_TRUE(run.ExitedWith(0));
    std::vector<std::string> rows = c.shown;
    rows.resize(static_cast<std::size_t>(c.rows));
    EXPECT_EQ(run.screen.rows, rows) << run.screen.Screen();
    EXPECT_EQ(run.screen.cursorColumn, 1);
    EXPECT_EQ(run.screen.cursorRow, c.cursorRow);
    EXPECT_EQ(run.screen.bells, 0);
    EXPECT_TRUE(run.screen.echoAtEnd);
  }
}

}  // namespace
}  // namespace qlbuild_test
