// The screen console as a user sees it: the probe tool runs in a real
// pseudo-terminal whose output a terminal emulator renders, and the tests look
// at the rows, the cursor and the bytes the terminal received.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/failure_line.h"
#include "tests/support/runner.h"
#include "tests/support/sandbox.h"

namespace {

using test_support::PlainResult;
using test_support::PlainRun;
using test_support::Sandbox;
using test_support::TerminalResult;
using test_support::TerminalRun;

std::string Repeat(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

class ScreenConsoleTest : public ::testing::Test {
 protected:
  // A run of the probe on `script`, in the sandbox, on an 80 by 25 terminal.
  TerminalRun Probe(const std::string& script) {
    sandbox_.Write("script.txt", script);
    TerminalRun run;
    run.program = SCREEN_PROBE;
    run.arguments = {"script.txt"};
    run.workingDirectory = sandbox_.Path();
    return run;
  }

  TerminalResult Run(const TerminalRun& run) {
    TerminalResult result = test_support::RunInTerminal(run);
    EXPECT_FALSE(result.timedOut) << result.Screen();
    return result;
  }

  // What a script leaves on a 20 by 6 terminal: its rows and the cursor
  // where the stop leaves it.
  struct SmallScreenCase {
    const char* name;
    std::string script;
    std::vector<std::string> rows;
    int column, row;
  };

  void ExpectOnSmallScreen(const std::vector<SmallScreenCase>& cases) {
    for (const SmallScreenCase& c : cases) {
      SCOPED_TRACE(c.name);
      TerminalRun run = Probe(c.script);
      run.columns = 20;
      run.rows = 6;
      const TerminalResult result = Run(run);
      EXPECT_EQ(result.rows, c.rows) << result.Screen();
      EXPECT_EQ(result.cursorColumn, c.column);
      EXPECT_EQ(result.cursorRow, c.row);
    }
  }

  Sandbox sandbox_;
};

TEST_F(ScreenConsoleTest, ClearScreenBlanksEveryRowAndHomesTheCursor) {
  TerminalRun run = Probe("clear\n");
  for (int i = 1; i <= 25; ++i) run.priorOutput += "left over line " + std::to_string(i) + "\r\n";
  const TerminalResult result = Run(run);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.rows, std::vector<std::string>(25, "")) << result.Screen();
  EXPECT_EQ(result.cursorColumn, 1);
  EXPECT_EQ(result.cursorRow, 1);
}

TEST_F(ScreenConsoleTest, StartsWhereTheTerminalCursorStands) {
  TerminalRun run = Probe("text Hi\n");
  run.priorOutput = "$ run it\r\n$ ";
  const TerminalResult result = Run(run);
  EXPECT_EQ(result.rows[0], "$ run it");
  EXPECT_EQ(result.rows[1], "$ Hi") << result.Screen();
  EXPECT_EQ(result.rows[2], "");
  // The stop leaves the cursor on a row of its own.
  EXPECT_EQ(result.cursorColumn, 1);
  EXPECT_EQ(result.cursorRow, 3);
}

TEST_F(ScreenConsoleTest, TerminalThatDoesNotAnswerStillShowsTheModel) {
  struct Case {
    const char* name;
    const char* script;
    int row;  // where "Hi" shows
  };
  // Without an answer the console starts at column 1 of the last row. Each
  // script ends with a carriage return, so that the stop adds no line end,
  // which would scroll the last row away.
  const Case cases[] = {
      {"cleared first", "clear\ntext Hi\\x0d\n", 1},
      {"not cleared", "text Hi\\x0d\n", 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalRun run = Probe(c.script);
    run.priorOutput = "earlier output\r\n";
    run.answerQueries = false;
    const TerminalResult result = Run(run);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.rows[c.row - 1], "Hi") << result.Screen();
    EXPECT_EQ(result.cursorColumn, 1);
    EXPECT_EQ(result.cursorRow, c.row);
  }
}

TEST_F(ScreenConsoleTest, PlaceCursorMovesOnlyInsideTheWindow) {
  struct Case {
    int column, row;
    int expectedColumn, expectedRow;  // where the next character shows
  };
  // The cursor stands at column 3 of row 2 before each placement. An X
  // written after it shows where it went; behind the last cell of the screen
  // the wrap scrolls it up a row.
  const Case cases[] = {
      {10, 5, 10, 5}, {1, 1, 1, 1},  {80, 25, 80, 24}, {0, 5, 3, 2},   {81, 5, 3, 2},
      {5, 0, 3, 2},   {5, 26, 3, 2}, {-1, -1, 3, 2},   {80, 26, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
    const TerminalResult result = Run(Probe("clear\nplace 3 2\nplace " + std::to_string(c.column) +
                                            " " + std::to_string(c.row) + "\ntext X\n"));
    std::vector<std::string> expected(25, "");
    expected[static_cast<std::size_t>(c.expectedRow - 1)] = Repeat(' ', c.expectedColumn - 1) + "X";
    EXPECT_EQ(result.rows, expected) << result.Screen();
  }
}

TEST_F(ScreenConsoleTest, LastColumnWrapsAtOnce) {
  // A 20-column terminal: the window is the terminal's size.
  const std::string row20 = "abcdefghijklmnopqrst";
  ExpectOnSmallScreen({
      {"a full row leaves the cursor on the next row",
       "clear\ntext " + row20 + "\n",
       {row20, "", "", "", "", ""},
       1,
       2},
      {"a full row and a line end leave an empty row",
       "clear\ntext " + row20 + "\nendline\ntext next\n",
       {row20, "", "next", "", "", ""},
       1,
       4},
      {"one character more goes to the next row",
       "clear\ntext " + row20 + "u\n",
       {row20, "u", "", "", "", ""},
       1,
       3},
      {"a backspace after the wrap stays in column 1",
       "clear\ntext " + row20 + "\\x08X\n",
       {row20, "X", "", "", "", ""},
       1,
       3},
      {"a rewrite of the last column",
       "clear\ntext " + row20 + "\nplace 20 1\ntext T\n",
       {"abcdefghijklmnopqrsT", "", "", "", "", ""},
       1,
       2},
  });
}

TEST_F(ScreenConsoleTest, LastRowScrollsTheWindow) {
  const std::string sixRows =
      "clear\ntext r1\nendline\ntext r2\nendline\ntext r3\nendline\n"
      "text r4\nendline\ntext r5\nendline\ntext r6\n";
  // Each script ends with a carriage return, so that the stop adds no line
  // end, which would scroll once more.
  const std::string end = "text \\x0d\n";
  ExpectOnSmallScreen({
      {"a line end on the last row",
       sixRows + "endline\ntext r7\n" + end,
       {"r2", "r3", "r4", "r5", "r6", "r7"},
       1,
       6},
      {"a line feed keeps the column",
       sixRows + "text \\x0aX\n" + end,
       {"r2", "r3", "r4", "r5", "r6", "  X"},
       1,
       6},
      {"a character in the last cell of the screen",
       sixRows + "place 20 6\ntext ab\n" + end,
       {"r2", "r3", "r4", "r5", "r6                 a", "b"},
       1,
       6},
      {"line feeds in one write that reach the last row and go on",
       sixRows + "place 1 5\ntext \\x0a\\x0aX\n" + end,
       {"r2", "r3", "r4", "r5", "r6", "X"},
       1,
       6},
      {"a line end on the last row after a full row",
       sixRows + "place 1 6\ntext " + Repeat('x', 20) + "\nendline\ntext z\n" + end,
       {"r3", "r4", "r5", Repeat('x', 20), "", "z"},
       1,
       6},
  });
}

TEST_F(ScreenConsoleTest, BeepAndBackspace) {
  const TerminalResult result = Run(Probe("clear\ntext AB\\x07\ntext \\x08\\x08\\x08X\n"));
  EXPECT_EQ(result.bells, 1);
  EXPECT_EQ(Count(result.received, "\x07"), 1);
  // The beep left the cursor behind "B"; three backspaces stop at column 1.
  EXPECT_EQ(result.rows[0], "XB") << result.Screen();
  EXPECT_EQ(result.cursorColumn, 1);
  EXPECT_EQ(result.cursorRow, 2);
}

TEST_F(ScreenConsoleTest, OtherBytesShowAsTheirDisplayGlyphs) {
  struct Case {
    const char* byte;
    const char* glyph;
  };
  const Case cases[] = {
      {"\\x00", " "}, {"\\x01", "☺"}, {"\\x09", "○"}, {"\\x0b", "♂"},
      {"\\x0c", "♀"}, {"\\x0e", "♫"}, {"\\x1a", "→"}, {"\\x1b", "←"},
      {"\\x7f", "⌂"}, {"\\x80", "Ç"}, {"\\xb0", "░"}, {"\\xc9", "╔"},
      {"\\xdb", "█"}, {"\\xe1", "ß"}, {"\\xfe", "■"}, {"\\xff", " "},
  };
  std::string bytes;
  std::string glyphs;
  for (const Case& c : cases) {
    bytes += c.byte;
    glyphs += c.glyph;
  }
  const TerminalResult result =
      Run(Probe("clear\ntext [" + bytes + "]\nendline\ntext A\\x1b[31mB\\x1b[2J\n"));
  EXPECT_EQ(result.rows[0], "[" + glyphs + "]") << result.Screen();
  EXPECT_EQ(result.rows[1], "A←[31mB←[2J") << result.Screen();
  EXPECT_EQ(result.cursorColumn, 1);
  EXPECT_EQ(result.cursorRow, 3);
  // Only the console's own control sequences reach the terminal: apart from
  // ESC, no byte below 32 before the stop's line end, which comes last (the
  // terminal's output processing may put a CR before its LF).
  const std::size_t drawn = result.received.find_last_not_of("\r\n") + 1;
  EXPECT_EQ(Count(result.received.substr(drawn), "\n"), 1);
  for (char c : result.received.substr(0, drawn)) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 32 || byte == 0x1B)
        << "control byte " << int{byte} << " reached the terminal";
  }
}

TEST_F(ScreenConsoleTest, BreakKeyShowsCaretCOnceAndStopsWith255) {
  TerminalRun run = Probe("clear\ntext Working\nwait-break\n");
  run.typeAfterText = "Working";
  run.typed = "xyz\x03";
  const TerminalResult result = Run(run);
  ASSERT_TRUE(result.typedSent) << result.Screen();
  EXPECT_EQ(result.exitCode, 255);
  // Neither the typed keys nor a second "^C" from the terminal's echo show.
  EXPECT_EQ(result.rows[0], "Working^C") << result.Screen();
  EXPECT_EQ(result.rows[1], "");
  EXPECT_EQ(result.cursorColumn, 1);
  EXPECT_EQ(result.cursorRow, 2);
  EXPECT_EQ(Count(result.received, "^C"), 1);
  EXPECT_EQ(result.unreadInput, "") << "the keys typed ahead were not discarded";
  EXPECT_TRUE(result.echoAtEnd) << "the terminal's echo was not given back";
}

TEST_F(ScreenConsoleTest, AnEndingSignalGivesTheTerminalItsEchoBack) {
  // Ctrl-\ raises SIGQUIT, which ends the run; the echo must come back first.
  TerminalRun run = Probe("clear\ntext Waiting\nsleep 5000\n");
  run.typeAfterText = "Waiting";
  run.typed = "\x1c";
  const TerminalResult result = Run(run);
  ASSERT_TRUE(result.typedSent) << result.Screen();
  EXPECT_EQ(result.signal, SIGQUIT);
  EXPECT_TRUE(result.echoAtEnd) << "the terminal was left without echo";
}

TEST_F(ScreenConsoleTest, FailureLineGoesToRedirectedStandardOutput) {
  struct Case {
    int errorNumber;
  };
  const Case cases[] = {{2}, {101}, {152}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorNumber);
    TerminalRun run = Probe("clear\ntext Before\nlocation where.txt\nfail " +
                            std::to_string(c.errorNumber) + "\n");
    run.standardOutputFile = sandbox_.PathOf("out.txt");
    const TerminalResult result = Run(run);
    EXPECT_EQ(result.exitCode, c.errorNumber);
    const std::string line = sandbox_.Read("out.txt");
    std::string at;
    EXPECT_TRUE(test_support::IsFailureLine(line, c.errorNumber, &at)) << line;
    EXPECT_EQ(at, sandbox_.Read("where.txt"));
    // The screen kept what the console drew, and nothing else; the cursor,
    // inside the row, goes on to a row of its own.
    std::vector<std::string> expected(25, "");
    expected[0] = "Before";
    EXPECT_EQ(result.rows, expected) << result.Screen();
    EXPECT_EQ(result.cursorColumn, 1);
    EXPECT_EQ(result.cursorRow, 2);
    EXPECT_TRUE(result.echoAtEnd);
  }
}

TEST_F(ScreenConsoleTest, FailureLineOnTheTerminalContinuesAtTheCursor) {
  const TerminalResult result = Run(Probe("clear\nplace 5 3\ntext Abc\nfail 5\n"));
  EXPECT_EQ(result.exitCode, 5);
  // The screen's row holds the line without its line end.
  EXPECT_TRUE(test_support::IsFailureLineAfter(result.rows[2] + "\r\n", "    Abc", 5))
      << result.Screen();
  EXPECT_EQ(result.cursorColumn, 1);
  EXPECT_EQ(result.cursorRow, 4);

  // A placed cursor that no write followed is where the failure line begins.
  const TerminalResult placed = Run(Probe("clear\ntext Abc\nplace 10 5\nfail 5\n"));
  EXPECT_TRUE(test_support::IsFailureLineAfter(placed.rows[4] + "\r\n", "         ", 5))
      << placed.Screen();
}

// Standard output on a terminal that is not the console's: the failure line
// moves that one's cursor, so this one still gets the stop's line end.
TEST_F(ScreenConsoleTest, AFailureLineOnAnotherTerminalLeavesThisOneItsLineEnd) {
  const int other = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(grantpt(other), 0);
  ASSERT_EQ(unlockpt(other), 0);
  ASSERT_EQ(fcntl(other, F_SETFL, O_NONBLOCK), 0);
  TerminalRun run = Probe("clear\ntext Before\nfail 5\n");
  run.standardOutputFile = ptsname(other);
  const TerminalResult result = Run(run);
  char received[64] = {};
  const ssize_t got = read(other, received, sizeof received - 1);
  close(other);
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_GT(got, 0);
  // The other terminal's own output processing changes the line's end.
  EXPECT_EQ(std::string(received).substr(0, 14), "Runtime error ");
  std::vector<std::string> expected(25, "");
  expected[0] = "Before";
  EXPECT_EQ(result.rows, expected) << result.Screen();
  EXPECT_EQ(result.cursorColumn, 1);
  EXPECT_EQ(result.cursorRow, 2);
}

// The display as the console's byte table defines it, to compare a long run
// of random operations with what the terminal shows.
class ReferenceScreen {
 public:
  ReferenceScreen(int columns, int rows)
      : columns_(columns),
        rows_(rows),
        cells_(static_cast<std::size_t>(rows), Repeat(' ', columns)) {}

  void Clear() {
    for (std::string& row : cells_) row = Repeat(' ', columns_);
    column_ = row_ = 1;
  }
  void Place(int column, int row) {
    if (column < 1 || column > columns_ || row < 1 || row > rows_) return;
    column_ = column;
    row_ = row;
  }
  void Write(const std::string& bytes) {
    for (char c : bytes) {
      switch (c) {
        case 7:
          break;
        case 8:
          if (column_ > 1) --column_;
          break;
        case 13:
          column_ = 1;
          break;
        case 10:
          LineFeed();
          break;
        default:
          cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = c;
          if (++column_ > columns_) {
            column_ = 1;
            LineFeed();
          }
      }
    }
  }
  // The stop: a cursor inside a row goes on to column 1 of the next.
  void Stop() {
    if (column_ != 1) Write("\r\n");
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows = cells_;
    for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    return rows;
  }
  int Column() const { return column_; }
  int Row() const { return row_; }

 private:
  void LineFeed() {
    if (row_ < rows_) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin());
    cells_.push_back(Repeat(' ', columns_));
  }

  int columns_, rows_;
  std::vector<std::string> cells_;
  int column_ = 1, row_ = 1;
};

std::string Escaped(const std::string& bytes) {
  std::string text;
  for (char c : bytes) {
    if (c >= 32 && c != '\\') {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      text += hex;
    }
  }
  return text;
}

// Many rewrites of cells with the same few characters, wraps, scrolls and
// cursor moves: whatever the console skips or moves by itself, the terminal
// must end up showing the display the byte table defines.
TEST_F(ScreenConsoleTest, RandomOperationsShowWhatTheTableDefines) {
  struct Size {
    int columns, rows;
  };
  const Size sizes[] = {{12, 5}, {30, 3}, {7, 2}};
  // Only the final screen is seen, and a wrong cell soon scrolls away on a
  // small screen: many short runs show more than a few long ones.
  for (unsigned seed = 1; seed <= 90; ++seed) {
    const Size size = sizes[seed % 3];
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(size.columns) + "x" +
                 std::to_string(size.rows));
    std::mt19937 random(seed);
    auto pick = [&random](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    ReferenceScreen expected(size.columns, size.rows);
    std::string script = "clear\n";
    expected.Clear();
    // Mostly the same few characters, so that many cells are rewritten with
    // what they hold; some texts full of control bytes.
    const std::string printable = "aab ";
    const std::string mixed = "ab\x07\x08\r\n\n\n";
    // The last text and where it began: written again there, as a progress
    // line is, with a few of its bytes changed (now and then to one that
    // acts), after whatever came between.
    std::string lastText;
    int lastColumn = 1;
    int lastRow = 1;
    for (int step = 0; step < 40; ++step) {
      const int kind = pick(0, 19);
      if (kind < 4 && !lastText.empty()) {
        std::string bytes = lastText;
        for (int n = pick(0, 2); n > 0; --n) {
          const std::string& alphabet = pick(0, 3) == 0 ? mixed : printable;
          bytes[static_cast<std::size_t>(pick(0, static_cast<int>(bytes.size()) - 1))] =
              alphabet[static_cast<std::size_t>(pick(0, static_cast<int>(alphabet.size()) - 1))];
        }
        script += "place " + std::to_string(lastColumn) + " " + std::to_string(lastRow) + "\n";
        expected.Place(lastColumn, lastRow);
        script += "text " + Escaped(bytes) + "\n";
        expected.Write(bytes);
        lastText = bytes;
      } else if (kind < 10) {
        std::string bytes;
        for (int n = pick(1, 2 * size.columns); n > 0; --n) {
          const std::string& alphabet = kind < 7 ? printable : mixed;
          bytes +=
              alphabet[static_cast<std::size_t>(pick(0, static_cast<int>(alphabet.size()) - 1))];
        }
        lastText = bytes;
        lastColumn = expected.Column();
        lastRow = expected.Row();
        script += "text " + Escaped(bytes) + "\n";
        expected.Write(bytes);
      } else if (kind < 12) {
        script += "endline\n";
        expected.Write("\r\n");
      } else if (kind < 14) {
        const int value = pick(-32768, 32767);
        script += "number " + std::to_string(value) + "\n";
        expected.Write(std::to_string(value));
      } else if (kind < 19) {
        const int column = pick(0, size.columns + 1);
        const int row = pick(0, size.rows + 1);
        script += "place " + std::to_string(column) + " " + std::to_string(row) + "\n";
        expected.Place(column, row);
      } else if (pick(0, 3) == 0) {
        script += "clear\n";
        expected.Clear();
      }
    }
    expected.Stop();
    TerminalRun run = Probe(script);
    run.columns = size.columns;
    run.rows = size.rows;
    const TerminalResult result = Run(run);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.rows, expected.Rows()) << result.Screen() << script;
    EXPECT_EQ(result.cursorColumn, expected.Column());
    EXPECT_EQ(result.cursorRow, expected.Row());
    if (HasFailure()) break;
  }
}

// The same, with pauses: the terminal is drawn in the middle of the script,
// at the console's own pace, and each drawing sends only what changed since
// the one before, over a screen the terminal already shows.
TEST_F(ScreenConsoleTest, DrawingsBetweenOperationsAddUpToTheTablesDisplay) {
  // Seed 0: rows the terminal shows, then scrolled and the new last row
  // written, in one operation, with what the last row held before; the rest
  // at random.
  for (unsigned seed = 0; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&random](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    ReferenceScreen expected(16, 4);
    std::string script = "clear\n";
    expected.Clear();
    if (seed == 0) {
      const std::string rows = "aaaa\r\nbbbb\r\naaaa\r\nbbbb";
      script += "text " + Escaped(rows) + "\nsleep 5\ntext " + Escaped("\r\nbbbb") + "\n";
      expected.Write(rows + "\r\nbbbb");
    }
    for (int step = 0; seed > 0 && step < 40; ++step) {
      const int kind = pick(0, 9);
      if (kind < 5) {
        std::string bytes;
        for (int n = pick(1, 20); n > 0; --n) bytes += "ab \x07\n"[pick(0, 4)];
        script += "text " + Escaped(bytes) + "\n";
        expected.Write(bytes);
      } else if (kind < 7) {
        const int value = pick(0, 99999);
        script += "number " + std::to_string(value) + "\n";
        expected.Write(std::to_string(value));
      } else if (kind < 9) {
        const int column = pick(1, 16);
        const int row = pick(1, 4);
        script += "place " + std::to_string(column) + " " + std::to_string(row) + "\n";
        expected.Place(column, row);
      } else {
        script += "clear\n";
        expected.Clear();
      }
      if (pick(0, 2) == 0) script += "sleep 3\n";
    }
    expected.Stop();
    TerminalRun run = Probe(script);
    run.columns = 16;
    run.rows = 4;
    const TerminalResult result = Run(run);
    EXPECT_EQ(result.rows, expected.Rows()) << result.Screen() << script;
    EXPECT_EQ(result.cursorColumn, expected.Column());
    EXPECT_EQ(result.cursorRow, expected.Row());
    if (HasFailure()) break;
  }
}

// A progress line rewritten thousands of times reaches the terminal as the
// digits that changed, each time: what the run ends with shows, and each
// rewrite costs the terminal a few bytes, where a cursor placement alone
// would take six.
TEST_F(ScreenConsoleTest, AProgressLineRewrittenAtSpeedSendsOnlyTheDigitsThatChanged) {
  std::string script = "clear\n";
  for (int n = 1; n <= 5000; ++n) {
    script += "place 5 3\ntext Processing Question: \nnumber " + std::to_string(n) + "\n";
  }
  const TerminalResult result = Run(Probe(script));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.rows[2], "    Processing Question: 5000") << result.Screen();
  EXPECT_EQ(result.cursorRow, 4);
  // Each count costs its changed digits and the step back to them: a
  // backspace and the last digit, mostly.
  EXPECT_LT(result.received.size(), 5000u * 3) << result.received.size();
  EXPECT_GT(result.received.size(), 5000u * 2) << "a rewrite was not drawn";
}

// A text written again where it was, with as many bytes, after what came
// between changed its cells: the second write must show whole, not only the
// bytes that differ from the first.
TEST_F(ScreenConsoleTest, ATextWrittenAgainOverItselfShowsWholeAfterItsCellsChanged) {
  struct Case {
    const char* name;
    const char* between;
  };
  const Case cases[] = {
      {"nothing", ""},
      {"a clear", "clear\n"},
      {"another text over it", "place 6 3\ntext XYZ\n"},
      {"a scroll", "place 1 25\nendline\n"},
      {"a backspace in it", "place 9 3\ntext \\x08\n"},
  };
  for (const Case& c : cases) {
    const std::string script = std::string("clear\nplace 5 3\ntext Count: 12\n") + c.between +
                               "place 5 3\ntext Count: 13\n";
    ReferenceScreen expected(80, 25);
    expected.Clear();
    expected.Place(5, 3);
    expected.Write("Count: 12");
    const std::string between = c.between;
    if (between.rfind("clear", 0) == 0) expected.Clear();
    if (between.find("XYZ") != std::string::npos) {
      expected.Place(6, 3);
      expected.Write("XYZ");
    }
    if (between.find("endline") != std::string::npos) {
      expected.Place(1, 25);
      expected.Write("\r\n");
    }
    if (between.find("x08") != std::string::npos) {
      expected.Place(9, 3);
      expected.Write("\b");
    }
    expected.Place(5, 3);
    expected.Write("Count: 13");
    expected.Stop();
    const TerminalResult result = Run(Probe(script));
    EXPECT_EQ(result.exitCode, 0) << c.name;
    EXPECT_EQ(result.rows, expected.Rows()) << c.name << "\n" << result.Screen();
  }
}

class NoTerminalTest : public ::testing::Test {
 protected:
  PlainResult Run(const std::string& script) {
    sandbox_.Write("script.txt", script);
    PlainRun run;
    run.program = SCREEN_PROBE;
    run.arguments = {"script.txt"};
    run.workingDirectory = sandbox_.Path();
    PlainResult result = test_support::RunWithoutTerminal(run);
    EXPECT_FALSE(result.timedOut);
    return result;
  }

  Sandbox sandbox_;
};

TEST_F(NoTerminalTest, RowsThatHoldTextGoToStandardErrorAtTheStop) {
  // Each cell as its display glyph, as a terminal would show it: no byte acts
  // on whatever reads standard error. 0 and 255 show blank, and a row's
  // trailing blanks are cut.
  const PlainResult result =
      Run("clear\nplace 5 3\ntext Hello\nendline\ntext   x\\x01\\xb0\\x00y\\xff \\xff\n"
          "place 1 5\ntext \\x1b]0;title\\x1b[2J \\x9b2J \\x7f \\xc2\\x9b\n"
          "place 1 25\ntext Last\nplace 80 10\ntext R\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError,
            "    Hello\n  x☺░ y\n←]0;title←[2J ¢2J ⌂ ┬¢\n" + Repeat(' ', 79) + "R\nLast\n");
}

TEST_F(NoTerminalTest, InMemoryScreenIs80By25AndScrolls) {
  std::string script = "clear\n";
  for (int i = 1; i <= 30; ++i) script += "text L" + std::to_string(i) + "\nendline\n";
  script += "text " + Repeat('w', 81) + "\n";
  const PlainResult result = Run(script);
  std::string expected;
  for (int i = 8; i <= 30; ++i) expected += 'L' + std::to_string(i) + "\n";
  expected += Repeat('w', 80) + "\nw\n";
  EXPECT_EQ(result.standardError, expected);
}

TEST_F(NoTerminalTest, FailureStopWritesTheLineAndTheScreen) {
  const PlainResult result = Run("clear\ntext Working\nlocation where.txt\nfail 3\n");
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.standardOutput, "Runtime error 003 at " + sandbox_.Read("where.txt") + ".\r\n");
  EXPECT_EQ(result.standardError, "Working\n");
}

}  // namespace
