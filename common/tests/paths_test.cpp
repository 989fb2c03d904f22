#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/dos_names.h"
#include "common/fault_seam.h"
#include "common/file_object.h"
#include "common/long_text.h"
#include "common/racing_names.h"
#include "common/tests/layer_fixture.h"
#include "common/tool.h"
#include "tests/support/failure_line.h"
#include "tests/support/test_seam.h"

using namespace qlt;

namespace {

class PathsTest : public LayerTest {};

// The DOS name rules, which the layer applies above any host.
class DosNamesTest : public BothHostsTest {};
QLT_ON_BOTH_HOSTS(DosNamesTest);

TextView View(const std::string& s) {
  return TextView(reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<int>(s.size()));
}

TEST_F(PathsTest, ProbeFindsEveryKindOfEntry) {
  MakeDirectory("door");
  MakeDirectory("door/sub");
  WriteFile("door/gatebar.lok", "x");
  WriteFile("door/.hidden", "");
  WriteFile("door/noext", "");
  MakeReadOnly("door/gatebar.lok");
  struct Case {
    const char* path;
    bool found;
  } cases[] = {
      {"door", true},
      {"DOOR", true},
      {"door/sub", true},
      {"DOOR\\SUB", true},
      {"door\\.hidden", true},
      {"DOOR\\GATEBAR.LOK", true},
      {"door/GateBar.Lok", true},
      {"door/missing", false},
      {"nodir/gatebar.lok", false},
      {"door/gatebar.lok/x", false},
      {"C:\\DOOR\\GATEBAR.LOK", false},
      {"c:door", false},
      {"door\\", false},
      {"", false},
      {"door\\*.*", true},
      {"door\\*.LOK", true},
      {"door\\GATE????.*", true},
      {"door\\gatebar.?", false},
      {"door\\gatebar.l??", true},
      {"door\\noext", true},
      {"door\\noe?t", true},
      {"door\\*", true},
      {"door\\*.txt", false},
      {"nodir\\*.*", false},
      {".", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProbeExists(View(c.path)), c.found) << c.path;
  }
}

// The probe answers only from what it found. Nothing is there when no entry
// has the name, or a directory of it is not there: a status that finds
// nothing by the name counts only once the whole listing of the directory
// has shown no entry of it in another case (a link in a loop is found there,
// a name too long for the file system is not). Any other status or listing
// the host cannot give is no answer: the run ends by the failure stop with
// its number.
TEST_F(PathsTest, TheProbeAnswersOnlyWhatItFoundAndReportsEveryOtherError) {
  constexpr int kFound = 10;
  constexpr int kNotFound = 11;
  MakeDirectory("door");
  WriteFile("door/quiz.dat", "q");
  ASSERT_EQ(symlink("LOOP.DAT", "door/LOOP.DAT"), 0);
  struct Case {
    const char* what;
    std::string path;
    const char* call;  // the host call that fails, the n-th of its name
    int occurrence;
    int hostError;
    int exitCode;
  } cases[] = {
      {"a file there in another case", "DOOR\\QUIZ.DAT", "", 0, 0, kFound},
      {"no such file", "door\\MISSING.DAT", "", 0, 0, kNotFound},
      {"no such directory", "nodir\\QUIZ.DAT", "", 0, 0, kNotFound},
      {"a link in a loop", "door\\loop.dat", "", 0, 0, kFound},
      {"a name longer than the file system takes", "door\\" + std::string(300, 'n'), "", 0, 0,
       kNotFound},
      {"the file's own status", "door\\quiz.dat", "Stat.stat", 2, EIO, 162},
      {"a directory's status", "door\\quiz.dat", "Stat.stat", 1, EIO, 162},
      {"the status of a directory found in another case", "DOOR\\quiz.dat", "Stat.stat", 2, EIO,
       162},
      {"the listing that looks for another case", "door\\QUIZ.DAT", "List.opendir", 1, EACCES, 5},
      {"the listing of a missing file's directory", "door\\MISSING.DAT", "List.readdir", 2, EIO,
       162},
      {"the listing of a missing directory's parent", "nodir\\QUIZ.DAT", "List.opendir", 1, EIO,
       162},
      {"a wildcard's listing", "door\\*.DAT", "List.readdir", 1, EIO, 162},
      {"a memory the host ran out of", "door\\quiz.dat", "Stat.stat", 2, ENOMEM, 8},
  };
  int leftOut = 0;
  for (const Case& c : cases) {
    if (c.occurrence > 0 && !test_support::kTestSeam) {
      ++leftOut;
      continue;
    }
    const ChildOutcome outcome = RunInChild([&c] {
      if (c.occurrence > 0) SetHostFaultPlan(c.call, c.occurrence, c.hostError);
      StopTool(ProbeExists(View(c.path)) ? kFound : kNotFound);
    });
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.what << ": " << outcome.output;
    if (c.exitCode != kFound && c.exitCode != kNotFound) {
      EXPECT_TRUE(test_support::IsFailureLine(outcome.output, c.exitCode))
          << c.what << ": " << outcome.output;
    }
  }
  if (leftOut > 0) GTEST_SKIP() << leftOut << " cases left out: " << test_support::kNoTestSeam;
}

// What stands at a name, from the entry's own status and, for a link, its
// target's: a link that leads to nothing that can be followed (nowhere, in a
// loop) leads to no regular file; a status the host cannot give ends the run
// with its number.
TEST_F(PathsTest, WhatStandsAtANameIsFoundFromTheStatusesOrTheRunEnds) {
  MakeDirectory("door");
  WriteFile("door/lock", "l");
  ASSERT_EQ(symlink("lock", "door/to-file"), 0);
  ASSERT_EQ(symlink("nowhere/x", "door/dangling"), 0);
  ASSERT_EQ(symlink("loop", "door/loop"), 0);
  ASSERT_EQ(symlink(".", "door/to-dir"), 0);
  struct Case {
    const char* path;
    const char* call;  // the host call that fails, the n-th of its name
    int occurrence;
    int exitCode;  // 20 and the kind, or the failure's number
  } cases[] = {
      {"door\\LOCK", "", 0, 20 + static_cast<int>(NameKind::kRegular)},
      {"door\\to-file", "", 0, 20 + static_cast<int>(NameKind::kRegular)},
      {"door\\missing", "", 0, 20 + static_cast<int>(NameKind::kNone)},
      {"nodir\\lock", "", 0, 20 + static_cast<int>(NameKind::kNone)},
      {"door", "", 0, 20 + static_cast<int>(NameKind::kOther)},
      {"door\\dangling", "", 0, 20 + static_cast<int>(NameKind::kLinkToOther)},
      {"door\\LOOP", "", 0, 20 + static_cast<int>(NameKind::kLinkToOther)},
      {"door\\to-dir", "", 0, 20 + static_cast<int>(NameKind::kLinkToOther)},
      {"door\\lock", "Stat.stat", 2, 162},
      {"door\\LOCK", "List.readdir", 1, 162},
      {"door\\lock", "StatEntry.lstat", 1, 162},
      {"door\\to-file", "Stat.stat", 3, 162},
  };
  int leftOut = 0;
  for (const Case& c : cases) {
    if (c.occurrence > 0 && !test_support::kTestSeam) {
      ++leftOut;
      continue;
    }
    const ChildOutcome outcome = RunInChild([&c] {
      if (c.occurrence > 0) SetHostFaultPlan(c.call, c.occurrence, EIO);
      StopTool(20 + static_cast<int>(ProbeEntry(View(c.path))));
    });
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.path << " " << c.call << ": " << outcome.output;
  }
  if (leftOut > 0) GTEST_SKIP() << leftOut << " cases left out: " << test_support::kNoTestSeam;
}

// A name is used whole however long: a file named by its first 79 or 255
// characters is not the one named. A name of the host's limit or longer names
// nothing, and creating it fails as for a missing directory.
TEST_F(PathsTest, NamesAreUsedWholeUpToTheHostsLimit) {
  std::string directory;
  while (directory.size() < 3900) {
    directory += std::string(120, static_cast<char>('a' + directory.size() % 26)) + "/";
    MakeDirectory(directory.c_str());
  }
  const std::string name = directory + "QUIZLOT.USR";
  WriteFile(name, "whole");
  WriteFile(std::string(79, 'a'), "cut");
  WriteFile(directory.substr(0, 255), "cut");
  EXPECT_TRUE(ProbeExists(JoinName(View(name))));
  EXPECT_FALSE(ProbeExists(JoinName(View(name + "-more"))));
  FileObject file;
  BindFileName(file, JoinName(View(name)));
  EXPECT_EQ(FileNameOf(file).Length(), static_cast<int>(name.size()));
  std::string path;
  EXPECT_EQ(ResolveExisting(FileNameOf(file), path), 0);
  EXPECT_EQ(path, name);

  // 4,095 characters are the most the host takes.
  const std::string longest = directory + std::string(4095 - directory.size(), 'x');
  const std::string tooLong = longest + "y";
  EXPECT_EQ(ResolveForCreate(JoinName(View(longest)), path), 0);
  EXPECT_EQ(ResolveForCreate(JoinName(View(tooLong)), path), 3);
  EXPECT_FALSE(ProbeExists(View(tooLong)));
  // A name past what a name holds stays too long instead of being cut to one
  // the host takes.
  BindFileName(file, View(name + std::string(5000, '/')));
  EXPECT_EQ(ResolveExisting(FileNameOf(file), path), 3);
}

TEST(Wildcards, MatchAsDosMatchesThem) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},    {"*.*", "a.b.c", true},         {"*", "README", true},
      {"*", "quiz.usr", false},   {"*.USR", "quizlot.usr", true}, {"Q*.U?R", "quiz.uxr", true},
      {"?UIZ", "quiz", true},     {"QUIZ??", "quiz", true},       {"QUI?", "quiz.usr", false},
      {"*.u", "quiz.usr", false}, {"A*B.TXT", "axyz.txt", true},  {"q.", "q", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
  }
}

TEST_P(DosNamesTest, OpeningFindsNamesRegardlessOfCase) {
  MakeDirectory("doors");
  MakeDirectory("doors/quiz");
  WriteFile("doors/quiz/gatebar.lok", "lower");
  FileObject file;
  BindFileName(file, "DOORS\\QUIZ\\GATEBAR.LOK");
  OpenTextForReading(file);
  CountedString<10> text;
  ReadTextLine(file, text);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.chars), text.length), "lower");
  CloseFileObject(file);
}

TEST_P(DosNamesTest, AnExactMatchComesFirstThenTheFirstInNameOrder) {
  WriteFile("Name.txt", "mixed");
  WriteFile("NAME.TXT", "upper");
  WriteFile("name.txt", "lower");
  std::string path;
  ASSERT_EQ(ResolveExisting("name.txt", path), 0);
  EXPECT_EQ(path, "name.txt");
  ASSERT_EQ(ResolveExisting("nAmE.TxT", path), 0);
  EXPECT_EQ(path, "NAME.TXT");
}

TEST_P(DosNamesTest, CreatingUsesAnExistingMatchOrTheNameAsBuilt) {
  MakeDirectory("door");
  WriteFile("door/gatebar.lok", "old");
  FileObject file;
  BindFileName(file, "DOOR\\GATEBAR.LOK");
  CreateTextFile(file);
  WriteText(file, "new");
  CloseFileObject(file);
  EXPECT_EQ(ReadFile("door/gatebar.lok"), "new");
  EXPECT_FALSE(Exists("door/GATEBAR.LOK"));

  BindFileName(file, "DOOR/New.Out");
  CreateTextFile(file);
  CloseFileObject(file);
  EXPECT_TRUE(Exists("door/New.Out"));
}

TEST_P(DosNamesTest, MissingPiecesGiveFileOrPathNotFound) {
  MakeDirectory("door");
  WriteFile("plain", "");
  struct Case {
    const char* name;
    int existing;
    int create;
  } cases[] = {
      {"door/missing.txt", 2, 0}, {"nodir/missing.txt", 3, 3}, {"plain/below.txt", 3, 3},
      {"C:\\door\\x.txt", 3, 3},  {"z:x.txt", 3, 3},           {"door\\", 3, 3},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(ResolveExisting(View(c.name), path), c.existing) << c.name;
    EXPECT_EQ(ResolveForCreate(View(c.name), path), c.create) << c.name;
  }
}

TEST_F(PathsTest, AbsolutePathsAndDotsWork) {
  MakeDirectory("a");
  WriteFile("a/File.Txt", "x");
  std::string path;
  ASSERT_EQ(ResolveExisting(View(directory_ + "\\A\\FILE.TXT"), path), 0);
  EXPECT_EQ(path, directory_ + "/a/File.Txt");
  ASSERT_EQ(ResolveExisting(".\\a\\..\\A\\file.txt", path), 0);
  EXPECT_EQ(path, "a/../a/File.Txt");
}

}  // namespace
