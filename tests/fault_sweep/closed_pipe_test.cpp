// Standard output a pipe whose reader has gone, as when the sysop pipes a
// program into a pager and quits it, or a logger dies: before the program's
// first write (the reader's end closed before the start) or after it (the
// reader takes the first bytes, then closes). A write that meets the closed
// pipe fails like any other: standard output's buffer is handed over when
// full, and a failure there ends the run by the failure stop, whose own line
// goes nowhere; the last hand-over at a normal stop is not reported. No run
// dies by the host's signal, and each leaves the files its exit code tells of:
// in particular a LOCK that ends by the failure stop leaves no lock in the
// caller's name. The screen tools run without a terminal, as from cron.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fault_sweep/sweep_support.h"
#include "tests/support/runner.h"
#include "tests/support/sandbox.h"

namespace fault_sweep {
namespace {

constexpr int kBeforeStart = 0;

struct Case {
  const char* name;
  const Program* program;
  std::vector<std::string> arguments;
  Files before;
  // 0: the reader's end is closed before the start; n: the reader leaves
  // after the first n bytes.
  int readerLeavesAfter;
  int exitCode;
  std::string received;  // what reached the reader
  Files after;
};

Files With(Files files, const Files& more) {
  for (const auto& [name, bytes] : more) files[name] = bytes;
  return files;
}

// The board: the caller on node 2, node 3 showing JOHN SMITH when the holder
// is still on, and a door directory of each length. The long one makes its
// lock path 60 characters, as long as GATEBAR keeps it.
const std::string kLongDoor = "doors/" + std::string(42, 'q');
const std::string kLongLockPath = "DOORS/" + std::string(42, 'Q') + "\\GATEBAR.LOK";

Files Board(const std::string& onNodeThree) {
  return {{"GATEBAR.CFG", "NODE1\\\r\nNODE2\\\r\nNODE3\\\r\n"},
          {"node2/PCBOARD.SYS", DropFile("MARY O'BRIEN", 2)},
          {"node3/PCBOARD.SYS", DropFile(onNodeThree, 3)},
          {"d", kDirectory},
          {kLongDoor, kDirectory}};
}

const std::string kBannerLine = "GATEBAR 1.0 - one caller at a time in a PCBoard 14.x door\r\n";
const std::string kCallerLock = LockLine("MARY O'BRIEN", 2);
const std::string kHolderLock = LockLine("JOHN SMITH", 3);

std::string Installed(const std::string& lockPath) {
  return lockPath + " installed for user " + NameField("MARY O'BRIEN") + "\r\n";
}
std::string Removed(const std::string& lockPath) {
  return lockPath + " removed, access is now available\r\n";
}

// A user file of one sound record and then ten damaged ones: ten lines of
// 29 bytes, handed over at 128 and 256 bytes, in the fifth and the ninth.
const std::string kSoundRecord = UserRecord(0, 25);
std::string DamagedUsers() {
  std::string records = kSoundRecord;
  for (int i = 1; i <= 10; ++i) records += UserRecord(i, 3);
  return records;
}
const std::string kDeletedLine = "*** User Record Deleted ***\r\n";
std::string Repeated(const std::string& text, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

TEST(ClosedPipe, EveryProgramEndsByItsOwnRulesAndNeverByTheSignal) {
  const Files freeDoor = Board("JOHN SMITH");
  const Files staleBoard = Board("SOMEONE ELSE");
  const Files staleLock = With(staleBoard, {{kLongDoor + "/GATEBAR.LOK", kHolderLock}});
  const Files shortLock = With(freeDoor, {{"d/GATEBAR.LOK", kHolderLock}});
  const Files longLock = With(freeDoor, {{kLongDoor + "/GATEBAR.LOK", kHolderLock}});
  const std::string longRun = kBannerLine + Installed(kLongLockPath);
  const std::string staleRun = kBannerLine + Removed(kLongLockPath) + Installed(kLongLockPath);
  const Files users = {{"QUIZLOT.USR", DamagedUsers()}};
  const std::string repairLines = Repeated(kDeletedLine, 10);
  const Files unopenable = {{"QUIZLOT.USR", kDirectory}};
  const Files compiled = {{"Q.DAT", CompiledLine("One") + CompiledLine("Two")}};
  const Case cases[] = {
      // 119 bytes in all: only the stop hands them over, and its failure is
      // not reported. The door is the caller's, as exit code 0 says.
      {"GATEBAR LOCK, a short path",
       &kGatebar,
       {"LOCK", "d", "node2"},
       freeDoor,
       kBeforeStart,
       0,
       "",
       With(freeDoor, {{"d/GATEBAR.LOK", kCallerLock}})},
      // 166 bytes: the buffer is full in the confirmation, which cannot be
      // handed over; the lock is taken back.
      {"GATEBAR LOCK, a long path",
       &kGatebar,
       {"LOCK", kLongDoor, "node2"},
       freeDoor,
       kBeforeStart,
       101,
       "",
       freeDoor},
      {"GATEBAR LOCK, a long path, the reader leaves after 128 bytes",
       &kGatebar,
       {"LOCK", kLongDoor, "node2"},
       freeDoor,
       128,
       0,
       longRun.substr(0, 128),
       With(freeDoor, {{kLongDoor + "/GATEBAR.LOK", kCallerLock}})},
      // 262 bytes: the stale lock is gone before its removal line fails; the
      // second hand-over, in the confirmation, fails and takes the caller's
      // lock back. Either way the door is free.
      {"GATEBAR LOCK on a stale lock",
       &kGatebar,
       {"LOCK", kLongDoor, "node2"},
       staleLock,
       kBeforeStart,
       101,
       "",
       staleBoard},
      {"GATEBAR LOCK on a stale lock, the reader leaves after 128 bytes",
       &kGatebar,
       {"LOCK", kLongDoor, "node2"},
       staleLock,
       128,
       101,
       staleRun.substr(0, 128),
       staleBoard},
      // The lock is deleted before its line is written.
      {"GATEBAR UNLOCK, a short path",
       &kGatebar,
       {"UNLOCK", "d"},
       shortLock,
       kBeforeStart,
       0,
       "",
       freeDoor},
      {"GATEBAR UNLOCK, a long path",
       &kGatebar,
       {"UNLOCK", kLongDoor},
       longLock,
       kBeforeStart,
       101,
       "",
       freeDoor},
      // The failure line alone: one byte at a time, none of them reported.
      {"RECMEND of a missing file",
       &kRecmend,
       {"NOSUCH"},
       {},
       kBeforeStart,
       2,
       "",
       {{"$$TEMP$$.$T$", ""}}},
      {"RECMEND of a missing file, the reader leaves after 1 byte",
       &kRecmend,
       {"NOSUCH"},
       {},
       1,
       2,
       "R",
       {{"$$TEMP$$.$T$", ""}}},
      // Stopped in the copy: the user file stays as it was.
      {"RECMEND of damaged records",
       &kRecmend,
       {"QUIZLOT.USR"},
       users,
       kBeforeStart,
       101,
       "",
       With(users, {{"$$TEMP$$.$T$", kSoundRecord}})},
      {"RECMEND of damaged records, the reader leaves after 128 bytes",
       &kRecmend,
       {"QUIZLOT.USR"},
       users,
       128,
       101,
       repairLines.substr(0, 128),
       With(users, {{"$$TEMP$$.$T$", kSoundRecord}})},
      // The screen tools write nothing there but the failure line.
      {"QLBUILD CREATE",
       &kQlbuild,
       {"CREATE", "Q.DAT", "SRC.TXT"},
       {{"SRC.TXT", "One\r\nTwo"}},
       kBeforeStart,
       0,
       "",
       With(compiled, {{"SRC.TXT", "One\r\nTwo"}})},
      {"QLBUILD REVERSE of a missing file",
       &kQlbuild,
       {"REVERSE", "NOSUCH.DAT", "OUT.TXT"},
       {},
       kBeforeStart,
       2,
       "",
       {}},
      {"QLBUILD REVERSE of a missing file, the reader leaves after 1 byte",
       &kQlbuild,
       {"REVERSE", "NOSUCH.DAT", "OUT.TXT"},
       {},
       1,
       2,
       "R",
       {}},
      // A user file that is a directory cannot be opened.
      {"QLZERO of a user file it cannot open",
       &kQlzero,
       {},
       unopenable,
       kBeforeStart,
       5,
       "",
       unopenable},
      {"QLZERO of a user file it cannot open, the reader leaves after 1 byte",
       &kQlzero,
       {},
       unopenable,
       1,
       5,
       "R",
       unopenable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::Sandbox sandbox;
    sandbox.Lay(c.before);
    test_support::PlainRun run;
    run.program = c.program->path;
    run.arguments = c.arguments;
    run.workingDirectory = sandbox.Path();
    run.readerLeavesAfter = c.readerLeavesAfter;
    const test_support::PlainResult result = test_support::RunWithoutTerminal(run);
    ASSERT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.standardOutput, c.received);
    EXPECT_EQ(Left(sandbox), WithDirectories(c.after));
  }
}

}  // namespace
}  // namespace fault_sweep
