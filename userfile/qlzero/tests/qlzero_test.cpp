// End-to-end tests of the built qlzero: a sysop resets real user files in a
// scratch directory, in a real pseudo-terminal, and the tests read the screen
// rows, the exit code and the file's bytes afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/failure_line.h"
#include "tests/support/runner.h"
#include "tests/support/sandbox.h"
#include "userfile/tests/user_file_bytes.h"

namespace {

using test_support::IsFailureLine;
using test_support::Sandbox;
using namespace user_file_bytes;

constexpr char kUserFile[] = "QUIZLOT.USR";
constexpr char kBanner[] = "----- QLZERO: Quizlot User File Reset -----";
constexpr int kColumns = 80;

// Runs qlzero in the sandbox on an 80 by 25 terminal.
test_support::TerminalResult RunQlzero(const Sandbox& box,
                                       const std::vector<std::string>& arguments) {
  test_support::TerminalRun run;
  run.program = QLZERO_PATH;
  run.arguments = arguments;
  run.workingDirectory = box.Path();
  run.timeoutMs = 60000;
  run.priorOutput = "$ qlzero\r\n";
  test_support::TerminalResult result = test_support::RunInTerminal(run);
  EXPECT_TRUE(result.exited) << "timed out: " << result.timedOut << "\n" << result.Screen();
  return result;
}

// The 25 rows of a screen that shows the banner and then `lines`, each line
// wrapping at the last column as the screen console does.
std::vector<std::string> ScreenOf(const std::vector<std::string>& lines) {
  std::vector<std::string> rows = {kBanner};
  for (const std::string& line : lines) {
    for (std::size_t at = 0; at < line.size(); at += kColumns) {
      // The terminal's rows are read with their trailing blanks cut.
      std::string row = line.substr(at, kColumns);
      row.erase(row.find_last_not_of(' ') + 1);
      rows.push_back(row);
    }
  }
  rows.resize(25);
  return rows;
}

std::string ResetLine(const std::string& path) { return "File " + path + " has been reset."; }

std::string Repeat(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

struct ResetCase {
  const char* name;
  std::string fileOnDisk;  // relative to the sandbox
  std::vector<std::string> arguments;
  std::string shownPath;
};

// Wherever the argument points, the records there are reset in place, the
// fragment and the length kept, and the path is shown as typed plus the
// backslash added and the file name.
TEST(QlzeroTest, ResetsTheUserFileInTheDirectoryNamed) {
  const std::string sixty = "d/" + Repeat('x', 58);
  const ResetCase cases[] = {
      {"no argument", "QUIZLOT.USR", {}, "QUIZLOT.USR"},
      {"a directory", "data/QUIZLOT.USR", {"data"}, "data\\QUIZLOT.USR"},
      {"a directory with a backslash", "data/QUIZLOT.USR", {"data\\"}, "data\\QUIZLOT.USR"},
      {"a directory with a slash", "data/QUIZLOT.USR", {"data/"}, "data/\\QUIZLOT.USR"},
      {"names in another case", "Data/Sub/quizlot.usr", {"DATA\\sub"}, "DATA\\sub\\QUIZLOT.USR"},
      {"later arguments ignored", "data/QUIZLOT.USR", {"data", "other"}, "data\\QUIZLOT.USR"},
      {"sixty characters, the backslash added all the same",
       sixty + "/QUIZLOT.USR",
       {sixty},
       sixty + "\\QUIZLOT.USR"},
      {"longer than sixty characters, used whole",
       sixty + "yyyy/QUIZLOT.USR",
       {sixty + "yyyy"},
       sixty + "yyyy\\QUIZLOT.USR"},
      {"sixty characters ending in a backslash",
       "d/" + Repeat('x', 57) + "/QUIZLOT.USR",
       {"d/" + Repeat('x', 57) + "\\"},
       "d/" + Repeat('x', 57) + "\\QUIZLOT.USR"},
  };
  const std::string before = Records(9, 4) + "tail";
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.Write(c.fileOnDisk, before);
    const std::vector<std::string> namesBefore = box.Names();
    const test_support::TerminalResult result = RunQlzero(box, c.arguments);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.rows, ScreenOf({ResetLine(c.shownPath)})) << result.Screen();
    EXPECT_EQ(box.Read(c.fileOnDisk), Cleared(before));
    EXPECT_EQ(box.Names(), namesBefore);
  }
}

// A directory of 61 to 1,000 characters is used whole: the user file in it is
// reset, the files a cut name would have named are untouched, and both
// messages show the whole path, wrapped at the last column.
TEST(QlzeroTest, ALongDirectoryIsUsedWhole) {
  for (std::size_t length : {61, 80, 200, 1000}) {
    SCOPED_TRACE(length);
    Sandbox box;
    const std::string directory = test_support::MakeLongName(box.Path(), length, "");
    const std::string before = Records(5);
    box.Write(directory + "/QUIZLOT.USR", before);
    // Where the directory cut to 60 characters, or the path cut anywhere,
    // would have led.
    std::vector<std::string> nearNames = test_support::CutsOf(directory + "/QUIZLOT.USR");
    nearNames.push_back(directory.substr(0, 60) + "QUIZLOT.USR");
    const std::vector<std::string> planted =
        test_support::PlantNearNames(box.Path(), nearNames, Records(2));
    ASSERT_FALSE(planted.empty());
    const std::vector<std::string> namesBefore = test_support::AllNamesUnder(box.Path());

    test_support::TerminalResult result = RunQlzero(box, {directory});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.rows, ScreenOf({ResetLine(directory + "\\QUIZLOT.USR")})) << result.Screen();
    EXPECT_EQ(box.Read(directory + "/QUIZLOT.USR"), Cleared(before));
    for (const std::string& name : planted) EXPECT_EQ(box.Read(name), Records(2)) << name;
    EXPECT_EQ(test_support::AllNamesUnder(box.Path()), namesBefore);

    const std::string missing = directory.substr(0, directory.size() - 1) + "Z";
    result = RunQlzero(box, {missing});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.rows, ScreenOf({"!!! Error in Parameter !!!",
                                     "Userfile:" + missing + "\\QUIZLOT.USR was not found."}))
        << result.Screen();
    EXPECT_EQ(test_support::AllNamesUnder(box.Path()), namesBefore);
  }
}

TEST(QlzeroTest, AnAbsoluteDirectoryIsUsedAsTyped) {
  Sandbox box;
  const std::string before = Records(3);
  box.Write("data/QUIZLOT.USR", before);
  const std::string directory = box.PathOf("data");
  const test_support::TerminalResult result = RunQlzero(box, {directory});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.rows, ScreenOf({ResetLine(directory + "\\QUIZLOT.USR")})) << result.Screen();
  EXPECT_EQ(box.Read("data/QUIZLOT.USR"), Cleared(before));
}

struct MissingCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string shownPath;
};

TEST(QlzeroTest, AMissingUserFileIsReportedAndNothingIsCreated) {
  const MissingCase cases[] = {
      {"no file in the current directory", {}, "QUIZLOT.USR"},
      {"a missing directory", {"nodir"}, "nodir\\QUIZLOT.USR"},
      {"a directory without the file", {"data"}, "data\\QUIZLOT.USR"},
      {"a drive letter", {"C:"}, "C:\\QUIZLOT.USR"},
      {"the file named instead of its directory",
       {"data\\OTHER.USR"},
       "data\\OTHER.USR\\QUIZLOT.USR"},
      {"a path too long for one row",
       {"data/" + Repeat('q', 55)},
       "data/" + Repeat('q', 55) + "\\QUIZLOT.USR"},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.Write("data/OTHER.USR", Records(2));
    const test_support::TerminalResult result = RunQlzero(box, c.arguments);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.rows, ScreenOf({"!!! Error in Parameter !!!",
                                     "Userfile:" + c.shownPath + " was not found."}))
        << result.Screen();
    EXPECT_EQ(box.Names(), std::vector<std::string>{"data"});
    EXPECT_EQ(box.Names("data"), std::vector<std::string>{"OTHER.USR"});
    EXPECT_EQ(box.Read("data/OTHER.USR"), Records(2));
  }
}

struct FailureCase {
  const char* name;
  std::string content;  // of a file named QUIZLOT.USR; unused for a directory
  bool directory;
  mode_t mode;  // of the file
  int errorNumber;
};

// A user file that cannot be reset: the failure line below the banner, its
// number as exit code, the file as it was and no closing line.
TEST(QlzeroTest, AFileThatCannotBeResetIsLeftAsItWas) {
  const FailureCase cases[] = {
      {"an empty file", "", false, 0644, 100},
      {"a 44-byte file", Record(0).substr(0, 44), false, 0644, 100},
      {"a read-only file", Records(3), false, 0444, 5},
      {"a directory of that name", "", true, 0755, 5},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    if (c.directory) {
      box.MakeDirectory(kUserFile);
    } else {
      box.Write(kUserFile, c.content);
      box.SetMode(kUserFile, c.mode);
    }
    const test_support::TerminalResult result = RunQlzero(box, {});
    EXPECT_EQ(result.exitCode, c.errorNumber);
    ASSERT_EQ(result.rows.size(), 25u);
    EXPECT_EQ(result.rows[0], kBanner);
    EXPECT_TRUE(IsFailureLine(result.rows[1] + "\r\n", c.errorNumber)) << result.Screen();
    EXPECT_EQ(result.rows[2], "") << result.Screen();
    if (!c.directory) {
      EXPECT_EQ(box.Read(kUserFile), c.content);
      EXPECT_EQ(box.Mode(kUserFile) & 0777, c.mode);
    }
  }
}

// Every run of QLZERO ends its last row with a line end, the failure line's
// too, so the stop adds none: the shell's prompt follows on the row after the
// last one written, with no empty row between.
TEST(QlzeroTest, TheShellsPromptFollowsOnTheRowAfterTheLastOneWritten) {
  struct Case {
    const char* name;
    bool userFile;
    mode_t mode;
    int exitCode;
    int lastRow;  // the last row written
  };
  const Case cases[] = {
      {"a reset", true, 0644, 0, 2},
      {"a missing user file", false, 0644, 0, 3},
      {"the failure stop, its line on the terminal", true, 0444, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    if (c.userFile) {
      box.Write(kUserFile, Records(2));
      box.SetMode(kUserFile, c.mode);
    }
    const test_support::TerminalResult result = RunQlzero(box, {});
    EXPECT_EQ(result.exitCode, c.exitCode);
    ASSERT_EQ(result.rows.size(), 25u);
    EXPECT_NE(result.rows[static_cast<std::size_t>(c.lastRow - 1)], "") << result.Screen();
    EXPECT_EQ(result.rows[static_cast<std::size_t>(c.lastRow)], "") << result.Screen();
    EXPECT_EQ(result.cursorColumn, 1);
    EXPECT_EQ(result.cursorRow, c.lastRow + 1);
  }
}

// A file larger than a 16-bit count, with every first-byte value: each record
// is reset whatever its first byte, and a second run changes nothing more.
TEST(QlzeroTest, ResetsEveryRecordOfALargeFileAndASecondRunChangesNothing) {
  Sandbox box;
  std::string before;
  for (std::uint32_t i = 0; i < 40000; ++i) before += Record(i, static_cast<std::uint8_t>(i));
  before += "fragment";
  box.Write(kUserFile, before);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const test_support::TerminalResult result = RunQlzero(box, {});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.rows, ScreenOf({ResetLine(kUserFile)})) << result.Screen();
    EXPECT_TRUE(box.Read(kUserFile) == Cleared(before));
  }
}

test_support::PlainResult RunWithoutTerminal(const Sandbox& box,
                                             const test_support::Environment& environment,
                                             const std::vector<std::string>& arguments = {}) {
  test_support::PlainRun run;
  run.program = QLZERO_PATH;
  run.arguments = arguments;
  run.workingDirectory = box.Path();
  run.environment = environment;
  return test_support::RunWithoutTerminal(run);
}

// With no terminal, as from cron: the screen's rows go to standard error at the
// end, each byte as the terminal would show it, standard output stays empty,
// and the file is reset all the same.
TEST(QlzeroTest, WithoutATerminalTheScreenRowsGoToStandardError) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string rows;
    std::string file;
  };
  const Case cases[] = {
      {"a reset", {}, "File QUIZLOT.USR has been reset.\n", Cleared(Records(2))},
      // The 8-bit CSI, DEL and the CSI that UTF-8 encodes, each as its glyph.
      {"a directory named with control bytes",
       {"\x9b"
        "2J\x7f\xc2\x9b"
        "2J"},
       "!!! Error in Parameter !!!\nUserfile:¢2J⌂┬¢2J\\QUIZLOT.USR was not found.\n",
       Records(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.Write(kUserFile, Records(2));
    const test_support::PlainResult result = RunWithoutTerminal(box, {}, c.arguments);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, std::string(kBanner) + "\n" + c.rows);
    EXPECT_EQ(box.Read(kUserFile), c.file);
  }
}

// Random bytes of random lengths: each whole record gets its reset fields at
// zero and nothing else changes.
TEST(QlzeroTest, RandomBytesLoseOnlyTheirResetFields) {
  std::mt19937 random(19960312);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::string before(45 + random() % 2000, '\0');
    for (char& byte : before) byte = static_cast<char>(random());
    Sandbox box;
    box.Write(kUserFile, before);
    const test_support::PlainResult result = RunWithoutTerminal(box, {});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(box.Read(kUserFile), Cleared(before));
  }
}

}  // namespace
