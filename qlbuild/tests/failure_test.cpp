// The ways a run ends without finishing: a failed file operation (the failure
// stop: one line on standard output, the error number as exit code), a full
// disk and the break key. In every case nothing that was there before is lost
// and nothing is written outside the tool's two files. (Every checked
// operation failing in turn is the fault sweep's: tests/fault_sweep.)
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "qlbuild/tests/qlbuild_fixture.h"
#include "tests/support/fault_log.h"
#include "tests/support/test_seam.h"

namespace qlbuild_test {
namespace {

class FailureTest : public QlbuildTest {};

using test_support::Files;
using test_support::kDirectory;

TEST_F(FailureTest, AFileThatCannotBeUsedEndsTheRunBeforeAnythingIsWritten) {
  const std::string q = Stored("kept 1") + Stored("kept 2");
  const std::string src = "new\r\n";
  struct Case {
    const char* name;
    Files before;
    const char* readOnly;
    std::vector<std::string> arguments;
    int errorNumber;
    Files after;
  } cases[] = {
      {"APPEND to a missing compiled file",
       {{"SRC.TXT", src}},
       "",
       {"APPEND", "Q.DAT", "SRC.TXT"},
       2,
       {{"SRC.TXT", src}}},
      {"APPEND to a read-only compiled file",
       {{"Q.DAT", q}, {"SRC.TXT", src}},
       "Q.DAT",
       {"APPEND", "Q.DAT", "SRC.TXT"},
       5,
       {{"Q.DAT", q}, {"SRC.TXT", src}}},
      {"APPEND to a directory",
       {{"QDIR", kDirectory}, {"SRC.TXT", src}},
       "",
       {"APPEND", "QDIR", "SRC.TXT"},
       5,
       {{"QDIR", kDirectory}, {"SRC.TXT", src}}},
      {"APPEND from a directory",
       {{"Q.DAT", q}, {"SDIR", kDirectory}},
       "",
       {"APPEND", "Q.DAT", "SDIR"},
       5,
       {{"Q.DAT", q}, {"SDIR", kDirectory}}},
      {"CREATE from a directory",
       {{"SDIR", kDirectory}},
       "",
       {"CREATE", "Q.DAT", "SDIR"},
       5,
       {{"SDIR", kDirectory}}},
      {"CREATE in a missing directory",
       {{"SRC.TXT", src}},
       "",
       {"CREATE", "NOWHERE\\Q.DAT", "SRC.TXT"},
       3,
       {{"SRC.TXT", src}}},
      {"CREATE on a drive",
       {{"SRC.TXT", src}},
       "",
       {"CREATE", "C:\\Q.DAT", "SRC.TXT"},
       3,
       {{"SRC.TXT", src}}},
      {"REVERSE of a missing compiled file", {}, "", {"REVERSE", "Q.DAT", "OUT.TXT"}, 2, {}},
      {"REVERSE of a read-only compiled file",
       {{"Q.DAT", q}},
       "Q.DAT",
       {"REVERSE", "Q.DAT", "OUT.TXT"},
       5,
       {{"Q.DAT", q}}},
      {"REVERSE of a directory",
       {{"QDIR", kDirectory}},
       "",
       {"REVERSE", "QDIR", "OUT.TXT"},
       5,
       {{"QDIR", kDirectory}}},
      {"REVERSE into a missing directory",
       {{"Q.DAT", q}},
       "",
       {"REVERSE", "Q.DAT", "NOWHERE/OUT.TXT"},
       3,
       {{"Q.DAT", q}}},
  };
  for (const Case& c : cases) {
    test_support::Sandbox fresh;
    fresh.Lay(c.before);
    if (*c.readOnly != '\0') fresh.SetMode(c.readOnly, 0444);
    test_support::TerminalRun command = Command(c.arguments);
    command.workingDirectory = fresh.Path();
    const QlbuildRun run = Run(command);
    EXPECT_TRUE(run.ExitedWith(c.errorNumber)) << c.name << ": " << run.screen.exitCode;
    EXPECT_TRUE(IsFailureLine(run.standardOutput, c.errorNumber))
        << c.name << ": " << run.standardOutput;
    EXPECT_EQ(run.screen.rows, Screen({kBanner})) << c.name << "\n" << run.screen.Screen();
    EXPECT_EQ(fresh.Contents(), c.after) << c.name;
  }
}

// A compiled file without a whole record: the first read fails, and the new
// source file, created by then, stays behind empty.
TEST_F(FailureTest, ReverseOfAFileWithoutAWholeRecordFailsWith100) {
  for (const std::string& compiled : {std::string(), Repeat('x', 120)}) {
    test_support::Sandbox fresh;
    fresh.Write("Q.DAT", compiled);
    test_support::TerminalRun command = Command({"REVERSE", "Q.DAT", "OUT.TXT"});
    command.workingDirectory = fresh.Path();
    const QlbuildRun run = Run(command);
    EXPECT_TRUE(run.ExitedWith(100)) << compiled.size();
    EXPECT_TRUE(IsFailureLine(run.standardOutput, 100)) << run.standardOutput;
    EXPECT_EQ(fresh.Contents(), (Files{{"OUT.TXT", ""}, {"Q.DAT", compiled}})) << compiled.size();
    EXPECT_EQ(run.screen.rows, Screen({kBanner}));
  }
}

// One checked operation of a run, as the test seam logs it.
using test_support::LoggedOperation;

// A failure behind the progress line. With standard output on the terminal
// too, the failure line goes on from where the screen's cursor stands, and its
// own line end leaves the shell's prompt a row of its own, with no empty row
// after it; redirected, the cursor inside the progress row gets that line end
// at the stop.
TEST_F(FailureTest, TheFailureLineFollowsTheProgressLineAndThePromptTheRowAfter) {
  SKIP_WITHOUT_TEST_SEAM();
  sandbox_.Write("SRC.TXT", "one\r\ntwo\r\nthree\r\n");
  const std::string log = outside_.PathOf("operations.log");
  test_support::TerminalRun probe = Command({"CREATE", "Q.DAT", "SRC.TXT"});
  probe.environment = {{"QLT_FAULT_LOG", log}};
  ASSERT_TRUE(Run(probe).ExitedWith(0));
  // The second record's write.
  const std::vector<LoggedOperation> operations = test_support::ReadFaultLog(log);
  std::size_t second = 0;
  for (std::size_t i = 0, writes = 0; i < operations.size() && second == 0; ++i) {
    if (operations[i].name == "WriteRecord" && ++writes == 2) second = i + 1;
  }
  ASSERT_NE(second, 0u);
  const std::string progress = "    Processing Question: 1";
  struct Case {
    const char* name;
    bool onTerminal;
  };
  const Case cases[] = {
      {"standard output on the terminal", true},
      {"standard output to a file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(sandbox_.PathOf("Q.DAT").c_str());
    test_support::TerminalRun command = Command({"CREATE", "Q.DAT", "SRC.TXT"});
    if (c.onTerminal) command.standardOutputFile.clear();
    command.environment = {{"QLT_FAULT", std::to_string(second) + ":101"}};
    const QlbuildRun run = Run(command);
    EXPECT_TRUE(run.ExitedWith(101));
    ASSERT_EQ(run.screen.rows.size(), 25u);
    EXPECT_EQ(run.screen.rows[0], kBanner);
    // The progress row, and on the terminal the failure line right behind it.
    const std::string& row = run.screen.rows[2];
    EXPECT_EQ(row.substr(0, progress.size()), progress) << run.screen.Screen();
    const std::string behind = row.substr(std::min(row.size(), progress.size()));
    if (c.onTerminal) {
      EXPECT_TRUE(IsFailureLine(behind + "\r\n", 101)) << run.screen.Screen();
    } else {
      EXPECT_EQ(behind, "") << run.screen.Screen();
    }
    EXPECT_EQ(run.screen.rows[3], "") << run.screen.Screen();
    EXPECT_EQ(run.screen.cursorRow, 4);
    EXPECT_EQ(run.screen.cursorColumn, 1);
    if (!c.onTerminal) {
      EXPECT_TRUE(IsFailureLine(run.standardOutput, 101)) << run.standardOutput;
    }
    EXPECT_EQ(sandbox_.Read("Q.DAT"), Stored("one"));
  }
}

// A disk that fills up: the record or buffer that does not fit fails with
// 101; every whole record before it stays, and nothing that was there before
// is lost. The compiled file ends with whole records: the piece of the record
// that did not fit is taken back.
TEST_F(FailureTest, AFullDiskFailsWith101AndKeepsWhatFitted) {
  SmallDisk disk(sandbox_, "disk", 16);
  if (!disk.Mounted()) GTEST_SKIP() << "a small disk to fill: " << disk.Why();
  std::string lines;
  std::string compiled;
  std::string reversed;
  for (int i = 1; i <= 1000; ++i) {
    const std::string line = "Question " + std::to_string(i);
    lines += line + "\r\n";
    compiled += Stored(line);
    reversed += line + Repeat(' ', 119 - line.size()) + "\r\n";
  }
  sandbox_.Write("SRC.TXT", lines);
  sandbox_.Write("ALL.DAT", compiled);
  const std::string old = compiled.substr(0, 60 * 121);

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* result;
    std::string before;    // the result file before the run
    std::string complete;  // what the result would hold on a big enough disk
  } cases[] = {
      {"CREATE", {"CREATE", "DISK\\Q.DAT", "SRC.TXT"}, "disk/Q.DAT", "", compiled},
      {"APPEND", {"APPEND", "DISK\\Q.DAT", "SRC.TXT"}, "disk/Q.DAT", old, old + compiled},
      {"REVERSE", {"REVERSE", "ALL.DAT", "DISK\\OUT.TXT"}, "disk/OUT.TXT", "", reversed},
  };
  for (const Case& c : cases) {
    for (const std::string& name : sandbox_.Names("disk")) {
      std::remove(sandbox_.PathOf("disk/" + name).c_str());
    }
    if (!c.before.empty()) sandbox_.Write(c.result, c.before);
    const QlbuildRun run = Run(c.arguments);
    EXPECT_TRUE(run.ExitedWith(101)) << c.name << " " << run.screen.exitCode;
    EXPECT_TRUE(IsFailureLine(run.standardOutput, 101)) << c.name << run.standardOutput;
    const std::string written = sandbox_.Read(c.result);
    EXPECT_GT(written.size(), c.before.size() + 50 * 121) << c.name;
    EXPECT_LT(written.size(), c.complete.size()) << c.name;
    // Whatever is in the file is what belongs there, from the start.
    EXPECT_EQ(written, c.complete.substr(0, written.size())) << c.name;
    if (std::string(c.name) != "REVERSE") {
      EXPECT_EQ(written.size() % 121, 0u) << c.name;
      const long records = static_cast<long>((written.size() - c.before.size()) / 121);
      EXPECT_EQ(run.screen.rows[2], ProgressRow(records)) << c.name;
    }
    EXPECT_EQ(sandbox_.Read("SRC.TXT"), lines);
    EXPECT_EQ(sandbox_.Read("ALL.DAT"), compiled);
  }
}

// Without a terminal nothing of the screen is seen before the stop, and what
// it shows then, after a full disk, is the count as it stood when the write
// that did not fit was made: the lines of a thousand questions all kept in
// memory with the records, every one of them before the write that failed.
TEST_F(FailureTest, WithoutATerminalAFullDiskShowsTheCountOfTheWriteThatDidNotFit) {
  SmallDisk disk(sandbox_, "disk", 16);
  if (!disk.Mounted()) GTEST_SKIP() << "a small disk to fill: " << disk.Why();
  std::string lines;
  std::string compiled;
  for (int i = 1; i <= 1000; ++i) {
    const std::string line = "Question " + std::to_string(i);
    lines += line + "\r\n";
    compiled += Stored(line);
  }
  sandbox_.Write("SRC.TXT", lines);
  sandbox_.Write("ALL.DAT", compiled);

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* result;
    // The count shown, from the length of what reached the disk.
    long (*shown)(std::size_t written);
  } cases[] = {
      // The record that did not fit is taken back: the count is of the whole
      // ones before it.
      {"CREATE",
       {"CREATE", "DISK\\Q.DAT", "SRC.TXT"},
       "disk/Q.DAT",
       [](std::size_t written) { return static_cast<long>(written / 121); }},
      // The text goes in pieces of 128 bytes, and a line takes 121: the piece
      // that did not fit was filled by the line after the ones whose bytes all
      // come before its last byte.
      {"REVERSE",
       {"REVERSE", "ALL.DAT", "DISK\\OUT.TXT"},
       "disk/OUT.TXT",
       [](std::size_t written) {
         return static_cast<long>(((written / 128 + 1) * 128 - 1) / 121);
       }},
  };
  for (const Case& c : cases) {
    for (const std::string& name : sandbox_.Names("disk")) {
      std::remove(sandbox_.PathOf("disk/" + name).c_str());
    }
    test_support::PlainRun command;
    command.program = QLBUILD_PATH;
    command.arguments = c.arguments;
    command.workingDirectory = sandbox_.Path();
    const test_support::PlainResult run = test_support::RunWithoutTerminal(command);
    EXPECT_TRUE(run.exited) << c.name;
    EXPECT_EQ(run.exitCode, 101) << c.name;
    EXPECT_TRUE(IsFailureLine(run.standardOutput, 101)) << c.name << run.standardOutput;
    const std::size_t written = sandbox_.Read(c.result).size();
    EXPECT_GT(written, 50u * 121) << c.name;
    EXPECT_EQ(run.standardError, std::string(kBanner) + "\n" + ProgressRow(c.shown(written)) + "\n")
        << c.name << ", " << written << " bytes written";
  }
}

// The break key: the run stops at the next screen write with "^C" at the
// cursor and exit code 255; every record counted is whole in the file. The
// key is acted on either behind the lead text, where "^C" covers the first
// two digits of the count shown before, or behind the count itself.
TEST_F(FailureTest, TheBreakKeyStopsBetweenRecords) {
  std::string lines;
  for (int i = 1; i <= 400000; ++i) lines += "Question " + std::to_string(i) + "\r\n";
  sandbox_.Write("SRC.TXT", lines);
  test_support::TerminalRun command = Command({"CREATE", "Q.DAT", "SRC.TXT"});
  command.typeAfterText = "Processing Question: 5";
  command.typed = "\x03";
  const QlbuildRun run = Run(command);
  ASSERT_TRUE(run.screen.typedSent);
  EXPECT_TRUE(run.ExitedWith(255)) << run.screen.Screen();
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(run.screen.cursorRow, 4);
  const std::string compiled = sandbox_.Read("Q.DAT");
  ASSERT_EQ(compiled.size() % 121, 0u);
  const long records = static_cast<long>(compiled.size() / 121);
  ASSERT_GT(records, 1);
  EXPECT_EQ(compiled.substr(compiled.size() - 121), Stored("Question " + std::to_string(records)));
  const std::string behindCount = "    Processing Question: " + std::to_string(records) + "^C";
  const std::string stale = std::to_string(records - 1);
  const std::string behindLead =
      "    Processing Question: ^C" + (stale.size() > 2 ? stale.substr(2) : "");
  const std::string& row = run.screen.rows[2];
  EXPECT_TRUE(row == behindCount || row == behindLead) << run.screen.Screen();
  EXPECT_TRUE(run.screen.echoAtEnd);
}

}  // namespace
}  // namespace qlbuild_test
