// Real faults, not injected ones: a disk that is full, a file system that is
// read-only, a user file on another file system than the current directory's,
// and standard output that takes nothing (/dev/full). Each program meets them
// as a sysop's board would, and each must end as the failure stop says, with
// what it had done before still on disk and nothing else changed; a program
// that needs nothing of the faulty part runs as usual.
//
// The file systems are small tmpfs mounts, which need root: without it those
// tests are skipped, and say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/fault_sweep/sweep_support.h"
#include "tests/support/failure_line.h"
#include "tests/support/runner.h"
#include "tests/support/sandbox.h"

namespace fault_sweep {
namespace {

enum class Fault { kFullDisk, kReadOnly, kOtherFileSystem, kFullStandardOutput };

struct Case {
  const char* name;
  Fault fault;
  const Program* program;
  std::vector<std::string> arguments;
  bool runOnDisk;   // the current directory is the faulty file system ("DISK")
  Files elsewhere;  // laid out in the sandbox, outside the file system
  Files onDisk;     // laid out on it
  // The outcome: exit code, the lines after the banner (the screen's rows
  // after the banner for the screen tools) and before any failure line.
  int exitCode;
  std::string lines;
  bool failureLine;
  Files after;  // the whole sandbox, the file system under "disk/"
};

std::string ShownAfterBanner(const Program& program, const test_support::ProgramResult& result) {
  std::string shown = result.shown;
  if (program.screenConsole) {
    std::size_t count = result.rows.size();
    while (count > 0 && result.rows[count - 1].empty()) --count;
    shown.clear();
    for (std::size_t i = 0; i < count; ++i) shown += result.rows[i] + "\r\n";
  }
  if (std::string(program.name) == "RECMEND") return shown;
  const std::size_t bannerEnd = shown.find("\r\n");
  return bannerEnd == std::string::npos ? std::string() : shown.substr(bannerEnd + 2);
}

void RunCase(const Case& c) {
  test_support::Sandbox sandbox;
  sandbox.Lay(c.elsewhere);
  const std::string disk = sandbox.PathOf("disk");
  std::unique_ptr<test_support::SmallDisk> mounted;
  if (c.fault != Fault::kFullStandardOutput) {
    mounted = std::make_unique<test_support::SmallDisk>(sandbox, "disk", 64);
    if (!mounted->Mounted()) GTEST_SKIP() << mounted->Why();
    sandbox.Lay(c.onDisk, "disk");
    if (c.fault == Fault::kFullDisk) mounted->Fill();
    if (c.fault == Fault::kReadOnly) mounted->MakeReadOnly();
  }
  test_support::ProgramRun run;
  run.program = c.program;
  run.arguments = c.arguments;
  run.workingDirectory = c.runOnDisk ? disk : sandbox.Path();
  if (c.fault == Fault::kFullStandardOutput) run.standardOutputFile = "/dev/full";
  const test_support::ProgramResult result = test_support::RunProgram(run);
  ASSERT_TRUE(result.exited) << c.name;
  EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
  std::string shown = ShownAfterBanner(*c.program, result);
  if (c.fault != Fault::kFullStandardOutput || c.program->screenConsole) {
    if (c.failureLine) {
      EXPECT_TRUE(test_support::EndsWithFailureLine(result.standardOutput, c.exitCode))
          << c.name << ": " << result.standardOutput;
      if (!c.program->screenConsole) {
        shown.resize(shown.size() - std::min(shown.size(), test_support::kFailureLineLength));
      }
    } else if (c.program->screenConsole) {
      EXPECT_EQ(result.standardOutput, "") << c.name;
    }
    EXPECT_EQ(shown, c.lines) << c.name;
  }
  Files found = Left(sandbox);
  found.erase(std::string("disk/") + test_support::SmallDisk::kFiller);
  Files expected = c.after;
  if (c.fault != Fault::kFullStandardOutput) expected["disk"] = kDirectory;
  EXPECT_EQ(found, WithDirectories(expected)) << c.name;
}

// What the cases share: a few records, a board.
std::string Records(const std::vector<std::uint8_t>& firstBytes) {
  std::string records;
  for (std::size_t i = 0; i < firstBytes.size(); ++i) {
    records += UserRecord(static_cast<int>(i), firstBytes[i]);
  }
  return records;
}

std::string ResetRecords(const std::string& records) {
  std::string reset;
  for (std::size_t at = 0; at + 45 <= records.size(); at += 45) {
    reset += ResetUserRecord(records.substr(at, 45));
  }
  return reset;
}

const std::string kUsers = Records({25, 3, 25});
const std::string kSound = UserRecord(0, 25) + UserRecord(2, 25);
const std::string kCallerDrop = DropFile("MARY O'BRIEN", 2);
const std::string kHolderLock = LockLine("JOHN SMITH", 3);
const std::string kTable = "NODE1\\\r\nNODE2\\\r\nNODE3\\\r\n";
const std::string kQuestions = CompiledLine("One") + CompiledLine("Two");

Files With(Files files, const Files& more) {
  for (const auto& [name, bytes] : more) files[name] = bytes;
  return files;
}

// A board whose door lies on the file system: the caller on node 2, node 3
// showing `onNodeThree`, and the holder's lock when `locked`.
Files BoardElsewhere(const std::string& onNodeThree) {
  return {{"GATEBAR.CFG", kTable},
          {"node2", kDirectory},
          {"node2/PCBOARD.SYS", kCallerDrop},
          {"node3", kDirectory},
          {"node3/PCBOARD.SYS", DropFile(onNodeThree, 3)}};
}

const std::vector<std::string> kLockOnDisk = {"LOCK", "disk/quiz", "node2"};
const std::string kConfirmation =
    std::string("DISK/QUIZ\\GATEBAR.LOK installed for user ") + NameField("MARY O'BRIEN") + "\r\n";
const std::string kRemoval = "DISK/QUIZ\\GATEBAR.LOK removed, access is now available\r\n";

// Standard output that takes nothing: the standard output tools stop at their
// first line (the banner, or the first dropped record's line) before they
// change anything; the screen tools never write there and run as usual.
TEST(RealFaults, StandardOutputThatTakesNothing) {
  const Files board = With(BoardElsewhere("JOHN SMITH"), {{"door", kDirectory}});
  // The repair's first line waits to go behind the records copied before it,
  // with the ones after it: the temporary file keeps only those before it.
  const Files users = {{"QUIZLOT.USR", Records({25, 3, 25, 3, 25})}};
  const Case cases[] = {
      {"RECMEND",
       Fault::kFullStandardOutput,
       &kRecmend,
       {"QUIZLOT.USR"},
       false,
       users,
       {},
       101,
       "",
       true,
       With(users, {{"$$TEMP$$.$T$", UserRecord(0, 25)}})},
      {"GATEBAR LOCK on a free door",
       Fault::kFullStandardOutput,
       &kGatebar,
       {"LOCK", "door", "node2"},
       false,
       board,
       {},
       101,
       "",
       true,
       board},
      {"GATEBAR UNLOCK",
       Fault::kFullStandardOutput,
       &kGatebar,
       {"UNLOCK", "door"},
       false,
       With(board, {{"door/GATEBAR.LOK", kHolderLock}}),
       {},
       101,
       "",
       true,
       With(board, {{"door/GATEBAR.LOK", kHolderLock}})},
      {"GATEBAR LOCK on a stale lock",
       Fault::kFullStandardOutput,
       &kGatebar,
       {"LOCK", "door", "node2"},
       false,
       With(BoardElsewhere("SOMEONE ELSE"), {{"door/GATEBAR.LOK", kHolderLock}}),
       {},
       101,
       "",
       true,
       With(BoardElsewhere("SOMEONE ELSE"), {{"door/GATEBAR.LOK", kHolderLock}})},
      {"QLZERO",
       Fault::kFullStandardOutput,
       &kQlzero,
       {},
       false,
       {{"QUIZLOT.USR", kUsers}},
       {},
       0,
       "File QUIZLOT.USR has been reset.\r\n",
       false,
       {{"QUIZLOT.USR", ResetRecords(kUsers)}}},
      {"QLBUILD CREATE",
       Fault::kFullStandardOutput,
       &kQlbuild,
       {"CREATE", "Q.DAT", "SRC.TXT"},
       false,
       {{"SRC.TXT", "One\r\nTwo\r\n"}},
       {},
       0,
       "\r\n    Processing Question: 2\r\n",
       false,
       {{"SRC.TXT", "One\r\nTwo\r\n"}, {"Q.DAT", kQuestions}}},
  };
  for (const Case& c : cases) {
    RunCase(c);
  }
}

TEST(RealFaults, AFullDisk) {
  const Case cases[] = {
      // The reset writes each record back where it was: a full disk takes it.
      {"QLZERO in place",
       Fault::kFullDisk,
       &kQlzero,
       {"DISK"},
       false,
       {},
       {{"QUIZLOT.USR", kUsers}},
       0,
       "File DISK\\QUIZLOT.USR has been reset.\r\n",
       false,
       {{"disk/QUIZLOT.USR", ResetRecords(kUsers)}}},
      // The lock's line cannot be handed over: no confirmation, and no lock,
      // since a lock is written in full before it takes the lock's name, and
      // what was written goes with the run.
      {"GATEBAR LOCK on a free door",
       Fault::kFullDisk,
       &kGatebar,
       kLockOnDisk,
       false,
       BoardElsewhere("JOHN SMITH"),
       {{"quiz", kDirectory}},
       101,
       "",
       true,
       With(BoardElsewhere("JOHN SMITH"), {{"disk/quiz", kDirectory}})},
  };
  for (const Case& c : cases) {
    RunCase(c);
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

TEST(RealFaults, AReadOnlyFileSystem) {
  const Files users = {{"QUIZLOT.USR", kUsers}};
  const Case cases[] = {
      {"QLBUILD CREATE",
       Fault::kReadOnly,
       &kQlbuild,
       {"CREATE", "Q.DAT", "SRC.TXT"},
       true,
       {},
       {{"SRC.TXT", "One\r\n"}},
       150,
       "",
       true,
       {{"disk/SRC.TXT", "One\r\n"}}},
      {"QLBUILD APPEND",
       Fault::kReadOnly,
       &kQlbuild,
       {"APPEND", "Q.DAT", "SRC.TXT"},
       true,
       {},
       {{"SRC.TXT", "One\r\n"}, {"Q.DAT", kQuestions}},
       150,
       "",
       true,
       {{"disk/SRC.TXT", "One\r\n"}, {"disk/Q.DAT", kQuestions}}},
      // REVERSE opens the compiled file for reading and writing.
      {"QLBUILD REVERSE of a compiled file there",
       Fault::kReadOnly,
       &kQlbuild,
       {"REVERSE", "DISK/Q.DAT", "OUT.TXT"},
       false,
       {},
       {{"Q.DAT", kQuestions}},
       150,
       "",
       true,
       {{"disk/Q.DAT", kQuestions}}},
      {"QLBUILD REVERSE into it",
       Fault::kReadOnly,
       &kQlbuild,
       {"REVERSE", "Q.DAT", "DISK/OUT.TXT"},
       false,
       {{"Q.DAT", kQuestions}},
       {},
       150,
       "",
       true,
       {{"Q.DAT", kQuestions}}},
      {"QLZERO",
       Fault::kReadOnly,
       &kQlzero,
       {"DISK"},
       false,
       {},
       users,
       150,
       "",
       true,
       {{"disk/QUIZLOT.USR", kUsers}}},
      {"RECMEND in it",
       Fault::kReadOnly,
       &kRecmend,
       {"QUIZLOT.USR"},
       true,
       {},
       users,
       150,
       "",
       true,
       {{"disk/QUIZLOT.USR", kUsers}}},
      {"RECMEND of a user file there",
       Fault::kReadOnly,
       &kRecmend,
       {"DISK/QUIZLOT.USR"},
       false,
       {},
       users,
       150,
       "",
       true,
       {{"disk/QUIZLOT.USR", kUsers}, {"$$TEMP$$.$T$", ""}}},
      {"GATEBAR LOCK on a free door",
       Fault::kReadOnly,
       &kGatebar,
       kLockOnDisk,
       false,
       BoardElsewhere("JOHN SMITH"),
       {{"quiz", kDirectory}},
       150,
       "",
       true,
       With(BoardElsewhere("JOHN SMITH"), {{"disk/quiz", kDirectory}})},
      // Judging a lock only reads.
      {"GATEBAR LOCK on a door in use",
       Fault::kReadOnly,
       &kGatebar,
       kLockOnDisk,
       false,
       BoardElsewhere("JOHN SMITH"),
       {{"quiz/GATEBAR.LOK", kHolderLock}},
       1,
       "",
       false,
       With(BoardElsewhere("JOHN SMITH"),
            {{"disk/quiz", kDirectory}, {"disk/quiz/GATEBAR.LOK", kHolderLock}})},
      {"GATEBAR LOCK on a stale lock",
       Fault::kReadOnly,
       &kGatebar,
       kLockOnDisk,
       false,
       BoardElsewhere("SOMEONE ELSE"),
       {{"quiz/GATEBAR.LOK", kHolderLock}},
       150,
       "",
       true,
       With(BoardElsewhere("SOMEONE ELSE"),
            {{"disk/quiz", kDirectory}, {"disk/quiz/GATEBAR.LOK", kHolderLock}})},
      {"GATEBAR UNLOCK",
       Fault::kReadOnly,
       &kGatebar,
       {"UNLOCK", "disk/quiz"},
       false,
       {},
       {{"quiz/GATEBAR.LOK", kHolderLock}},
       150,
       "",
       true,
       {{"disk/quiz", kDirectory}, {"disk/quiz/GATEBAR.LOK", kHolderLock}}},
  };
  for (const Case& c : cases) {
    RunCase(c);
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

// Standard output a file on a disk that fills while the repair copies: the
// lines wait to go behind the records copied before them, thousands in one
// write, yet the run ends as if each 128 bytes had been handed over when they
// were there. The hand-over that did not fit fails, in the line that filled
// it; the file holds the lines as far as the disk took them, and the
// temporary file exactly the sound records copied before that line, none of
// those after it, though the same write handed them over.
TEST(RealFaults, StandardOutputOnADiskThatFillsDuringTheRepair) {
  test_support::Sandbox sandbox;
  test_support::SmallDisk disk(sandbox, "disk", 64);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  // Sound and damaged records in turn: 3,000 lines of 29 bytes, more than the
  // disk holds.
  constexpr int kRecords = 6000;
  std::string users;
  for (int i = 0; i < kRecords; ++i) users += UserRecord(i, i % 2 == 0 ? 25 : 3);
  sandbox.Lay({{"QUIZLOT.USR", users}});
  test_support::ProgramRun run;
  run.program = &kRecmend;
  run.arguments = {"QUIZLOT.USR"};
  run.workingDirectory = sandbox.Path();
  run.standardOutputFile = sandbox.PathOf("disk/LOG");
  const test_support::ProgramResult result = test_support::RunProgram(run);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 101);
  const std::string kLine = "*** User Record Deleted ***\r\n";
  const std::string log = sandbox.Read("disk/LOG");
  ASSERT_GT(log.size(), 0u);
  ASSERT_LT(log.size(), kRecords / 2 * kLine.size());
  std::string lines;
  while (lines.size() < log.size()) lines += kLine;
  EXPECT_EQ(log, lines.substr(0, log.size()));
  // The hand-over that failed is the one after the last that fit whole; the
  // line its last byte is in belongs to damaged record 2 n + 1, after sound
  // records 0, 2, ..., 2 n.
  const std::size_t failedEnd = (log.size() / 128 + 1) * 128;
  const std::size_t line = (failedEnd - 1) / kLine.size();
  std::string copied;
  for (std::size_t i = 0; i <= line; ++i) copied += UserRecord(static_cast<int>(2 * i), 25);
  const std::string temporary = sandbox.Read("$$TEMP$$.$T$");
  EXPECT_EQ(temporary.size() / 45, copied.size() / 45) << "records in the temporary file";
  EXPECT_TRUE(temporary == copied) << "the temporary file holds other records than those copied";
  EXPECT_EQ(sandbox.Read("QUIZLOT.USR"), users);
}

// The repaired file cannot take the user file's place across file systems:
// the user file stays whole, the temporary file holds every sound record.
TEST(RealFaults, AUserFileOnAnotherFileSystem) {
  RunCase({"RECMEND",
           Fault::kOtherFileSystem,
           &kRecmend,
           {"DISK/QUIZLOT.USR"},
           false,
           {},
           {{"QUIZLOT.USR", kUsers}},
           17,
           "*** User Record Deleted ***\r\n",
           true,
           {{"disk/QUIZLOT.USR", kUsers}, {"$$TEMP$$.$T$", kSound}}});
}

}  // namespace
}  // namespace fault_sweep
