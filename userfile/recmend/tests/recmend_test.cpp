// End-to-end tests of the built recmend: a sysop repairs real user files in a
// scratch directory, and the tests compare what it wrote, what it left on disk
// and its exit code, byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/failure_line.h"
#include "tests/support/fault_log.h"
#include "tests/support/runner.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_seam.h"
#include "userfile/tests/user_file_bytes.h"

namespace {

using test_support::EndsWithFailureLine;
using test_support::Environment;
using test_support::IsFailureLine;
using test_support::Sandbox;
using namespace user_file_bytes;

constexpr char kUserFile[] = "QUIZLOT.USR";
constexpr char kTemporary[] = "$$TEMP$$.$T$";
constexpr char kDeletedLine[] = "*** User Record Deleted ***\r\n";
constexpr char kCompletedLine[] = "-*- RECMEND completed -*-\r\n";

std::string Repeated(const std::string& text, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) all += text;
  return all;
}

// What a successful repair of `input` writes on standard output.
std::string RepairOutput(const std::string& input) {
  return Repeated(kDeletedLine, DamagedCount(input)) + kCompletedLine;
}

test_support::PlainResult RunRecmend(const std::string& directory,
                                     const std::vector<std::string>& arguments,
                                     const Environment& environment = {},
                                     const std::string& standardOutputFile = "") {
  test_support::PlainRun run;
  run.program = RECMEND_PATH;
  run.arguments = arguments;
  run.workingDirectory = directory;
  run.environment = environment;
  run.standardOutputFile = standardOutputFile;
  run.timeoutMs = 60000;
  test_support::PlainResult result = test_support::RunWithoutTerminal(run);
  EXPECT_TRUE(result.exited) << "timed out: " << result.timedOut << ", signal " << result.signal;
  return result;
}

TEST(RecmendTest, WithoutAnArgumentWritesTheSyntaxLineAndTouchesNothing) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{" \t "}}) {
    Sandbox box;
    const test_support::PlainResult result = RunRecmend(box.Path(), arguments);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "Syntax: RECMEND {name of usr file}\r\n");
    EXPECT_TRUE(box.Names().empty());
  }
}

struct RepairCase {
  const char* name;
  std::string input;
};

// Each case is repaired in place: the sound records, in order, closed up, with
// one line for each damaged record and then the completion line.
TEST(RecmendTest, KeepsTheSoundRecordsInOrderAndReportsEachDroppedOne) {
  std::string soundWithZeros(UserRecord::kSize, '\0');
  soundWithZeros[0] = 25;
  const RepairCase cases[] = {
      {"one sound record", Records(1)},
      {"all sound", Records(5)},
      {"all sound with a 44-byte fragment", Records(5) + Record(9).substr(0, 44)},
      {"one damaged record", Records(1, 1)},
      {"all damaged", Records(6, 1)},
      {"damaged in between, a 1-byte fragment", Records(12, 3) + "\x19"},
      {"damaged first and last", Record(0, 24) + Records(3) + Record(4, 26)},
      {"sound whatever the other bytes", soundWithZeros + Record(1, 0) + soundWithZeros},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.Write(kUserFile, c.input);
    const test_support::PlainResult result = RunRecmend(box.Path(), {kUserFile});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, RepairOutput(c.input));
    EXPECT_EQ(box.Read(kUserFile), SoundRecords(c.input));
    EXPECT_EQ(box.Names(), std::vector<std::string>{kUserFile});
  }
}

TEST(RecmendTest, EveryFirstByteButTwentyFiveMarksADamagedRecord) {
  Sandbox box;
  std::string input;
  for (int first = 0; first <= 255; ++first) {
    input += Record(static_cast<std::uint32_t>(first), static_cast<std::uint8_t>(first));
  }
  box.Write(kUserFile, input);
  const test_support::PlainResult result = RunRecmend(box.Path(), {kUserFile});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, Repeated(kDeletedLine, 255) + kCompletedLine);
  EXPECT_EQ(box.Read(kUserFile), Record(25, 25));
}

// Random bytes of random lengths, a quarter of the records marked sound: each
// file is repaired record by record, whatever the bytes hold.
TEST(RecmendTest, RandomBytesAreRepairedRecordByRecord) {
  std::mt19937 random(20260101);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::string input(45 + random() % 2000, '\0');
    for (char& byte : input) byte = static_cast<char>(random());
    for (std::size_t start = 0; start + 45 <= input.size(); start += 45) {
      if (random() % 4 == 0) input[start] = 25;
    }
    Sandbox box;
    box.Write(kUserFile, input);
    const test_support::PlainResult result = RunRecmend(box.Path(), {kUserFile});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, RepairOutput(input));
    EXPECT_EQ(box.Read(kUserFile), SoundRecords(input));
  }
}

TEST(RecmendTest, RepairsAFileOfMoreThanSixtyFiveThousandRecordsWhole) {
  Sandbox box;
  const std::string input = Records(100000, 997) + "frag";
  box.Write(kUserFile, input);
  const test_support::PlainResult result = RunRecmend(box.Path(), {kUserFile});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, RepairOutput(input));
  EXPECT_EQ(box.Read(kUserFile), SoundRecords(input));
}

TEST(RecmendTest, RepairsAFileInAnotherDirectoryFoundRegardlessOfCase) {
  const std::string input = Records(7, 2);
  for (const char* argument : {"data\\QUIZLOT.USR", "DATA/quizlot.usr", "./data\\Quizlot.Usr"}) {
    SCOPED_TRACE(argument);
    Sandbox box;
    box.Write("data/QUIZLOT.USR", input);
    const test_support::PlainResult result = RunRecmend(box.Path(), {argument, "ignored"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, RepairOutput(input));
    EXPECT_EQ(box.Read("data/QUIZLOT.USR"), SoundRecords(input));
    EXPECT_EQ(box.Names("data"), std::vector<std::string>{kUserFile});
    EXPECT_EQ(box.Names(), std::vector<std::string>{"data"});
  }
}

// A user file named by a path of 61 to 1,000 characters is the one repaired,
// and the files a cut name would have named (the path without its last
// letter among them) are left as they were.
TEST(RecmendTest, AUserFileNamedByALongPathIsTheOneRepaired) {
  for (std::size_t length : {61, 80, 200, 1000}) {
    SCOPED_TRACE(length);
    Sandbox box;
    const std::string userFile = test_support::MakeLongName(box.Path(), length, kUserFile);
    const std::string input = Records(6, 3);
    box.Write(userFile, input);
    const std::vector<std::string> planted =
        test_support::PlantNearNames(box.Path(), test_support::CutsOf(userFile), Records(4, 2));
    ASSERT_FALSE(planted.empty());
    const std::vector<std::string> namesBefore = test_support::AllNamesUnder(box.Path());
    const test_support::PlainResult result = RunRecmend(box.Path(), {userFile});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, RepairOutput(input));
    EXPECT_EQ(box.Read(userFile), SoundRecords(input));
    for (const std::string& name : planted) EXPECT_EQ(box.Read(name), Records(4, 2)) << name;
    EXPECT_EQ(test_support::AllNamesUnder(box.Path()), namesBefore);
  }
}

struct LeftoverCase {
  const char* name;
  // What is at the temporary file's names before the run, beside the files
  // in "other/", which must come through unchanged.
  std::function<void(const Sandbox&)> plant;
};

// Whatever a run finds at the temporary file's name, in any case of its
// letters, goes: the name itself, never what it leads to. Then the repair
// goes on as always, and only the user file is left.
TEST(RecmendTest, WhateverIsAtTheTemporaryNameIsRemovedNeverFollowed) {
  const std::string stale = Records(30);
  const auto plantLink = [](const Sandbox& box, const char* target, const char* name) {
    ASSERT_EQ(symlink(box.PathOf(target).c_str(), box.PathOf(name).c_str()), 0);
  };
  const LeftoverCase cases[] = {
      {"an earlier run's leftover", [&](const Sandbox& box) { box.Write(kTemporary, stale); }},
      {"a read-only leftover",
       [&](const Sandbox& box) {
         box.Write(kTemporary, stale);
         box.SetMode(kTemporary, 0444);
       }},
      {"a leftover in another case", [&](const Sandbox& box) { box.Write("$$temp$$.$t$", stale); }},
      {"two cases at once",
       [&](const Sandbox& box) {
         box.Write(kTemporary, stale);
         box.Write("$$Temp$$.$t$", stale);
       }},
      {"a link to another file",
       [&](const Sandbox& box) { plantLink(box, "other/PRECIOUS", kTemporary); }},
      {"a link in another case",
       [&](const Sandbox& box) { plantLink(box, "other/PRECIOUS", "$$temp$$.$T$"); }},
      {"a link that leads nowhere",
       [&](const Sandbox& box) { plantLink(box, "other/NOT-THERE", kTemporary); }},
      {"a hard link to another file",
       [](const Sandbox& box) {
         ASSERT_EQ(link(box.PathOf("other/PRECIOUS").c_str(), box.PathOf(kTemporary).c_str()), 0);
       }},
      {"a named pipe",
       [](const Sandbox& box) { ASSERT_EQ(mkfifo(box.PathOf(kTemporary).c_str(), 0666), 0); }},
  };
  const std::string input = Records(8, 3);
  for (const LeftoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.Write(kUserFile, input);
    box.Write("other/PRECIOUS", "precious bytes");
    box.SetMode("other/PRECIOUS", 0600);
    c.plant(box);
    const test_support::PlainResult result = RunRecmend(box.Path(), {kUserFile});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, RepairOutput(input));
    EXPECT_EQ(box.Read(kUserFile), SoundRecords(input));
    EXPECT_EQ(box.Names(), (std::vector<std::string>{kUserFile, "other"}));
    EXPECT_EQ(box.Names("other"), std::vector<std::string>{"PRECIOUS"});
    EXPECT_EQ(box.Read("other/PRECIOUS"), "precious bytes");
    EXPECT_EQ(box.Mode("other/PRECIOUS"), 0600u);
  }
}

struct stat StatusOf(const std::string& path) {
  struct stat info = {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// The words that start a program as another user, with no other groups.
std::vector<std::string> AsUser(uid_t user, gid_t group, const std::vector<std::string>& words) {
  std::vector<std::string> all = {"--reuid=" + std::to_string(user),
                                  "--regid=" + std::to_string(group), "--clear-groups"};
  all.insert(all.end(), words.begin(), words.end());
  return all;
}

test_support::PlainResult RunAs(uid_t user, gid_t group, const std::string& directory,
                                const std::string& program,
                                const std::vector<std::string>& arguments) {
  test_support::PlainRun run;
  run.program = "/usr/bin/setpriv";
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  run.arguments = AsUser(user, group, words);
  run.workingDirectory = directory;
  run.timeoutMs = 60000;
  return test_support::RunWithoutTerminal(run);
}

struct AttributeCase {
  const char* name;
  mode_t umask;
  // The user file's owner, group and mode before the run.
  uid_t owner;
  gid_t group;
  mode_t mode;
  // Who runs the repair: the superuser (0), or this user in this group alone.
  uid_t runUser;
  gid_t runGroup;
  // The repaired file's group: the user file's, unless the run may not set it.
  gid_t groupAfter;
};

// The repaired file is the user file to everyone who used it: the same owner,
// group and mode (what this run may set of them), whatever the run's umask, so
// the game, running as its own user, goes on reading and writing it.
TEST(RecmendTest, TheRepairedFileKeepsTheUserFilesOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users need root to make";
  const AttributeCase cases[] = {
      {"the superuser, umask 077, on the game's file", 077, 1001, 1002, 0660, 0, 0, 1002},
      {"the superuser, umask 002", 002, 1001, 1002, 0640, 0, 0, 1002},
      {"the superuser, an unusual mode", 022, 1001, 1002, 0604, 0, 0, 1002},
      {"the superuser on its own file", 077, 0, 0, 0644, 0, 0, 0},
      {"the owner in the file's group", 077, 1001, 1003, 0660, 1001, 1003, 1003},
      {"the owner outside the file's group", 002, 1001, 1003, 0640, 1001, 1002, 1002},
  };
  const std::string input = Records(9, 4);
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.MakeDirectory("data");
    ASSERT_EQ(chown(box.PathOf("data").c_str(), c.owner, c.group), 0);
    box.SetMode("data", 0777);
    box.Write("data/QUIZLOT.USR", input);
    ASSERT_EQ(chown(box.PathOf("data/QUIZLOT.USR").c_str(), c.owner, c.group), 0);
    box.SetMode("data/QUIZLOT.USR", c.mode);
    const mode_t previous = umask(c.umask);
    const test_support::PlainResult result =
        c.runUser == 0
            ? RunRecmend(box.PathOf("data"), {kUserFile})
            : RunAs(c.runUser, c.runGroup, box.PathOf("data"), RECMEND_PATH, {kUserFile});
    umask(previous);
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput;
    EXPECT_EQ(box.Read("data/QUIZLOT.USR"), SoundRecords(input));
    const struct stat after = StatusOf(box.PathOf("data/QUIZLOT.USR"));
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.groupAfter);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    // The game's user goes on writing it, as the reset run as that user shows.
    if (c.owner != 0) {
      const test_support::PlainResult reset =
          RunAs(c.owner, c.group, box.PathOf("data"), QLZERO_PATH, {});
      EXPECT_EQ(reset.exitCode, 0) << reset.standardOutput;
      EXPECT_EQ(box.Read("data/QUIZLOT.USR"), Cleared(SoundRecords(input)));
    }
  }
}

// Another user's file at the temporary name, open to everyone, is not taken
// for the temporary file: its name goes, the records never reach it (he keeps
// it by a second name), and the repaired file is the user file's owner's,
// with its mode, not his.
TEST(RecmendTest, AFilePlantedAtTheTemporaryNameByAnotherUserIsNotTheRepairedFile) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users need root to make";
  for (const char* planted : {kTemporary, "$$temp$$.$t$"}) {
    SCOPED_TRACE(planted);
    Sandbox box;
    const std::string input = Records(6, 2);
    box.Write(kUserFile, input);
    box.SetMode(kUserFile, 0640);
    box.Write(planted, Records(40));
    ASSERT_EQ(chown(box.PathOf(planted).c_str(), 1005, 1005), 0);
    box.SetMode(planted, 0666);
    box.MakeDirectory("his");
    ASSERT_EQ(link(box.PathOf(planted).c_str(), box.PathOf("his/KEPT").c_str()), 0);
    const ino_t plantedFile = StatusOf(box.PathOf(planted)).st_ino;
    const test_support::PlainResult result = RunRecmend(box.Path(), {kUserFile});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(box.Read(kUserFile), SoundRecords(input));
    const struct stat after = StatusOf(box.PathOf(kUserFile));
    EXPECT_NE(after.st_ino, plantedFile);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(box.Read("his/KEPT"), Records(40));
    EXPECT_EQ(box.Names(), (std::vector<std::string>{kUserFile, "his"}));
  }
}

// What a run that fails leaves of the temporary file.
enum class Leftover { kNone, kEmpty, kDirectoryInTheWay, kUserFileItself };

struct FailureCase {
  const char* name;
  // The user file written before the run, unless it is absent.
  bool hasUserFile;
  std::string userFile;
  // Anything else in the directory before the run.
  std::function<void(const Sandbox&)> prepare;
  std::string argument;
  int errorNumber;
  Leftover temporary;
};

// The failure rows: the failure line alone, its error number as exit code, the
// user file as it was and the temporary file as each row leaves it.
TEST(RecmendTest, AFailureEndsTheRunAndLeavesTheUserFileAsItWas) {
  const std::string records = Records(3, 2);
  const auto nothing = [](const Sandbox&) {};
  const FailureCase cases[] = {
      {"empty user file", true, "", nothing, kUserFile, 100, Leftover::kEmpty},
      {"44-byte user file", true, Record(0).substr(0, 44), nothing, kUserFile, 100,
       Leftover::kEmpty},
      {"missing user file", false, "", nothing, kUserFile, 2, Leftover::kEmpty},
      {"missing directory", true, records, nothing, "nodir\\QUIZLOT.USR", 3, Leftover::kEmpty},
      {"drive letter", true, records, nothing, "C:QUIZLOT.USR", 3, Leftover::kEmpty},
      {"user file is a directory", false, "",
       [](const Sandbox& box) { box.MakeDirectory(kUserFile); }, kUserFile, 5, Leftover::kNone},
      {"read-only user file", true, records,
       [](const Sandbox& box) { box.SetMode(kUserFile, 0444); }, kUserFile, 5, Leftover::kEmpty},
      {"user file named as the temporary file", false, "",
       [records](const Sandbox& box) { box.Write(kTemporary, records); }, "$$temp$$.$t$", 5,
       Leftover::kUserFileItself},
      {"user file a link named as the temporary file", false, "",
       [records](const Sandbox& box) {
         box.Write("USERS.DAT", records);
         ASSERT_EQ(symlink("USERS.DAT", box.PathOf(kTemporary).c_str()), 0);
       },
       kTemporary, 5, Leftover::kNone},
      {"user file a hard link of the temporary file", false, "",
       [records](const Sandbox& box) {
         box.Write(kTemporary, records);
         ASSERT_EQ(link(box.PathOf(kTemporary).c_str(), box.PathOf("USERS.DAT").c_str()), 0);
       },
       "USERS.DAT", 5, Leftover::kUserFileItself},
      {"temporary file is a directory", true, records,
       [](const Sandbox& box) { box.MakeDirectory(kTemporary); }, kUserFile, 5,
       Leftover::kDirectoryInTheWay},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    if (c.hasUserFile) box.Write(kUserFile, c.userFile);
    c.prepare(box);
    const mode_t modeBefore = c.hasUserFile ? box.Mode(kUserFile) : 0;
    const std::vector<std::string> namesBefore = box.Names();
    const test_support::PlainResult result = RunRecmend(box.Path(), {c.argument});
    EXPECT_EQ(result.exitCode, c.errorNumber);
    EXPECT_TRUE(IsFailureLine(result.standardOutput, c.errorNumber)) << result.standardOutput;
    if (c.hasUserFile) {
      EXPECT_EQ(box.Read(kUserFile), c.userFile);
      EXPECT_EQ(box.Mode(kUserFile), modeBefore);
    }
    switch (c.temporary) {
      case Leftover::kNone:
        EXPECT_EQ(box.Names(), namesBefore);
        break;
      case Leftover::kEmpty:
        EXPECT_EQ(box.Read(kTemporary), "");
        break;
      case Leftover::kDirectoryInTheWay:
        EXPECT_TRUE(box.Names(kTemporary).empty());
        break;
      case Leftover::kUserFileItself:
        EXPECT_EQ(box.Read(kTemporary), records);
        EXPECT_EQ(box.Names(), namesBefore);
        break;
    }
  }
}

// The names of the checked operations of a whole run, in order, from the layer's log.
std::vector<std::string> LoggedOperations(const std::string& logPath) {
  std::vector<std::string> names;
  for (const test_support::LoggedOperation& operation : test_support::ReadFaultLog(logPath)) {
    names.push_back(operation.name);
  }
  return names;
}

TEST(RecmendTest, HoldsTheUserFileCreatesTheTemporaryFileAndFlushesItBeforeItTakesThePlace) {
  SKIP_WITHOUT_TEST_SEAM();
  Sandbox box;
  box.Write(kUserFile, Record(0) + Record(1, 3));
  const test_support::PlainResult result =
      RunRecmend(box.Path(), {kUserFile}, {{"QLT_FAULT_LOG", box.PathOf("ops.log")}});
  EXPECT_EQ(result.exitCode, 0);
  const std::vector<std::string> expected = {"HoldBoundFile",
                                             "CreateHeldRecordFile",
                                             "OpenRecordFile",
                                             "RecordCount",
                                             "ReadRecord",
                                             "WriteRecord",
                                             "ReadRecord",
                                             "WriteText",
                                             "EndLine",
                                             "FlushFileObject",
                                             "CloseFileObject",
                                             "CloseFileObject",
                                             "ReplaceWithBoundFile",
                                             "WriteText",
                                             "EndLine"};
  EXPECT_EQ(LoggedOperations(box.PathOf("ops.log")), expected);
}

// Two flushes make a repair last through a loss of power, and no more are
// made: the temporary file's after its last change (its mode among them) and
// before it takes the place, then the directory's after the step. The host's
// own calls, in order, from the seam's log; where the step is written through
// on its own (the Windows programs), the directory needs no flush.
TEST(RecmendTest, FlushesTheRepairedFileAfterItsModeThenTheDirectoryAfterTheStep) {
  SKIP_WITHOUT_TEST_SEAM();
  Sandbox box;
  box.Write(kUserFile, Record(0) + Record(1, 3) + Record(2));
  ASSERT_EQ(chmod(box.PathOf(kUserFile).c_str(), 0640), 0);
  const test_support::PlainResult result =
      RunRecmend(box.Path(), {kUserFile}, {{"QLT_HOST_LOG", box.PathOf("calls.log")}});
  EXPECT_EQ(result.exitCode, 0);
  std::vector<std::string> steps;
  const std::vector<test_support::LoggedOperation> calls =
      test_support::ReadFaultLog(box.PathOf("calls.log"));
  for (const test_support::LoggedOperation& call : calls) {
    const std::string& name = call.name;
    std::string step;
    if (name.ends_with(".fsync") || name.ends_with(".FlushFileBuffers")) step = "flush";
    if (name == "TakeAttributes.fchmod" || name == "TakeAttributes.SetFileInformationByHandle") {
      step = "mode";
    }
    if (name == "Replace.rename" || name == "Replace.MoveFileEx") step = "step";
    if (!step.empty()) steps.push_back(step);
  }
  const bool windows = std::string_view(RECMEND_PATH).ends_with(".exe");
  const std::vector<std::string> expected =
      windows ? std::vector<std::string>{"mode", "flush", "step"}
              : std::vector<std::string>{"mode", "flush", "step", "flush"};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(box.Read(kUserFile), Record(0) + Record(2));
}

// A device that cannot take the lines: the first dropped record's line fails
// with 101 and the user file stays as it was.
TEST(RecmendTest, StandardOutputThatCannotTakeALineEndsTheRunWith101) {
  Sandbox box;
  const std::string input = Records(5, 3);
  box.Write(kUserFile, input);
  const test_support::PlainResult result = RunRecmend(box.Path(), {kUserFile}, {}, "/dev/full");
  EXPECT_EQ(result.exitCode, 101);
  EXPECT_EQ(box.Read(kUserFile), input);
  EXPECT_EQ(box.Read(kTemporary), Records(2));
}

// Whether /dev/shm is a file system apart from the sandbox's.
bool SharedMemoryIsApart(const Sandbox& box) {
  struct stat here;
  struct stat there;
  return stat(box.Path().c_str(), &here) == 0 && stat("/dev/shm", &there) == 0 &&
         here.st_dev != there.st_dev;
}

TEST(RecmendTest, AUserFileOnAnotherFileSystemIsLeftWhole) {
  Sandbox box;
  if (!SharedMemoryIsApart(box)) {
    GTEST_SKIP() << "/dev/shm is not a file system apart from the sandbox";
  }
  const Sandbox elsewhere("/dev/shm");
  const std::string input = Records(9, 4);
  elsewhere.Write(kUserFile, input);
  const test_support::PlainResult result = RunRecmend(box.Path(), {elsewhere.PathOf(kUserFile)});
  EXPECT_EQ(result.exitCode, 17);
  const std::string& out = result.standardOutput;
  const std::string lines = Repeated(kDeletedLine, DamagedCount(input));
  ASSERT_EQ(out.substr(0, lines.size()), lines);
  EXPECT_TRUE(IsFailureLine(out.substr(lines.size()), 17)) << out;
  EXPECT_EQ(elsewhere.Read(kUserFile), input);
  EXPECT_EQ(box.Read(kTemporary), SoundRecords(input));
}

// A small file system mounted as the current directory fills up while the
// sound records are copied: 101, and the user file elsewhere is as it was.
TEST(RecmendTest, AFullDiskWhileCopyingEndsWith101AndLeavesTheUserFile) {
  Sandbox box;
  const test_support::SmallDisk disk(box, "small", 64);
  if (!disk.Mounted()) GTEST_SKIP() << "a small disk to fill: " << disk.Why();
  const std::string input = Records(4000, 10);
  box.Write(kUserFile, input);
  const test_support::PlainResult result = RunRecmend(box.PathOf("small"), {"..\\QUIZLOT.USR"});
  const std::string& out = result.standardOutput;
  const std::string leftover = box.Read("small/$$TEMP$$.$T$");
  EXPECT_EQ(result.exitCode, 101);
  EXPECT_TRUE(EndsWithFailureLine(out, 101)) << out;
  EXPECT_EQ(box.Read(kUserFile), input);
  EXPECT_GT(leftover.size(), 0u);
  EXPECT_EQ(SoundRecords(input).substr(0, leftover.size()), leftover);
}

// Starts recmend on the user file in `directory`, its output thrown away.
test_support::StartedRun StartRecmend(const std::string& directory) {
  test_support::PlainRun run;
  run.program = RECMEND_PATH;
  run.arguments = {kUserFile};
  run.workingDirectory = directory;
  run.standardOutputFile = "/dev/null";
  run.timeoutMs = 60000;
  return test_support::StartWithoutTerminal(run);
}

// recmend is killed at many moments of a run on a large file. Each time the
// user file at its path is complete: the old one or the repaired one. The file
// has 300,000 records; where every run is many times slower (the Windows
// programs under Wine), QLT_KILL_RECORDS says how many, so that the kills
// still end in their time.
TEST(RecmendTest, KilledAtAnyMomentItLeavesTheOldOrTheRepairedFile) {
  const char* records = std::getenv("QLT_KILL_RECORDS");
  const std::uint32_t count = records != nullptr && std::atoi(records) > 0
                                  ? static_cast<std::uint32_t>(std::atoi(records))
                                  : 300000;
  const std::string input = Records(count, 7);
  const std::string repaired = SoundRecords(input);
  Sandbox box;
  box.Write(kUserFile, input);
  const auto started = std::chrono::steady_clock::now();
  test_support::StartedRun calibration = StartRecmend(box.Path());
  const test_support::PlainResult whole = test_support::FinishRun(calibration);
  const auto runTime = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(whole.exited && whole.exitCode == 0);
  ASSERT_TRUE(box.Read(kUserFile) == repaired);

  // The kills spread over one and a half times a whole run; on a machine
  // slower than the calibration run, later ones follow until one comes after
  // the end.
  constexpr int kKills = 40;
  int oldSeen = 0;
  int repairedSeen = 0;
  for (int k = 0; k < kKills || (repairedSeen == 0 && k < 2 * kKills); ++k) {
    box.Write(kUserFile, input);
    test_support::StartedRun run = StartRecmend(box.Path());
    ASSERT_GT(run.pid, 0);
    std::this_thread::sleep_for(runTime * 3 * k / (2 * kKills));
    kill(run.pid, SIGKILL);
    test_support::FinishRun(run);
    const std::string after = box.Read(kUserFile);
    ASSERT_TRUE(after == input || after == repaired)
        << "kill " << k << ": the user file holds " << after.size() << " bytes";
    (after == input ? oldSeen : repairedSeen)++;
  }
  EXPECT_GT(oldSeen, 0);
  EXPECT_GT(repairedSeen, 0);
}

}  // namespace
