#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/file_object.h"
#include "common/dos_names.h"
#include "common/long_text.h"
#include "common/tests/layer_fixture.h"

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
  EXPECT_EQ(file.name.Length(), static_cast<int>(name.size()));
  std::string path;
  EXPECT_EQ(ResolveExisting(file.name, path), 0);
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
  EXPECT_EQ(ResolveExisting(file.name, path), 3);
}

TEST(Wildcards, MatchAsDosMatchesThem) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},       {"*.*", "a.b.c", true},        {"*", "README", true},
      {"*", "quiz.usr", false},      {"*.USR", "quizlot.usr", true}, {"Q*.U?R", "quiz.uxr", true},
      {"?UIZ", "quiz", true},        {"QUIZ??", "quiz", true},      {"QUI?", "quiz.usr", false},
      {"*.u", "quiz.usr", false},    {"A*B.TXT", "axyz.txt", true}, {"q.", "q", true},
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
      {"door/missing.txt", 2, 0},
      {"nodir/missing.txt", 3, 3},
      {"plain/below.txt", 3, 3},
      {"C:\\door\\x.txt", 3, 3},
      {"z:x.txt", 3, 3},
      {"door\\", 3, 3},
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
