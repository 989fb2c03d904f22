// Names on a drive or a network share, on a host that has them (Windows),
// and the directory part of the paths the name rules build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/dos_names.h"
#include "common/host/host.h"
#include "common/tests/layer_fixture.h"

using namespace qlt;

namespace {

TextView View(const std::string& s) {
  return TextView(reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<int>(s.size()));
}

TEST(DirectoryOfPath, KeepsTheRootOfTheSystemAndOfADrive) {
  struct Case {
    const char* path;
    const char* directory;
  } cases[] = {
      {"QUIZ.DAT", "."},
      {"door/GATEBAR.LOK", "door"},
      {"/QUIZ.DAT", "/"},
      {"/bbs/door/X", "/bbs/door"},
      {"C:/QUIZ.DAT", "C:/"},
      {"C:QUIZ.DAT", "C:"},
      {"C:/bbs/QUIZ.DAT", "C:/bbs"},
      {"//srv/share/X", "//srv/share"},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryOfPath(c.path), c.directory) << c.path;
}

class DriveNamesTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    if (PlatformHost().driveLength("C:") == 0) {
      GTEST_SKIP() << "SKIPPED: this host has no drives, and a name on one names nothing";
    }
  }
};

TEST_F(DriveNamesTest, TheDriveOrShareAtTheStartOfAName) {
  struct Case {
    const char* name;
    std::size_t length;
  } cases[] = {
      {"C:\\BBS\\QUIZ.DAT", 2}, {"c:quiz.dat", 2}, {"Z:", 2},           {"\\\\srv\\share\\X", 11},
      {"//srv/share", 11},      {"\\\\srv", 0},    {"\\\\srv\\", 0},    {"\\\\\\share", 0},
      {"\\BBS\\QUIZ.DAT", 0},   {"QUIZ.DAT", 0},   {"1:\\QUIZ.DAT", 0}, {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PlatformHost().driveLength(c.name), c.length) << c.name;
}

// A name on the current directory's drive is found from that drive's root,
// or from its current directory, in any case of its letters.
TEST_F(DriveNamesTest, ANameOnADriveIsFoundFromThere) {
  std::filesystem::create_directory("door");
  WriteFile("door/GATEBAR.LOK", "lock");
  const std::string here = std::filesystem::current_path().string();
  const std::string drive = here.substr(0, 2);
  std::string hostPath = here;
  for (char& c : hostPath) {
    if (c == '\\') c = '/';
  }
  std::string path;
  ASSERT_EQ(ResolveExisting(View(here + "\\DOOR\\gatebar.lok"), path), 0);
  EXPECT_EQ(path, hostPath + "/DOOR/gatebar.lok");
  ASSERT_EQ(ResolveExisting(View(drive + "door\\GATEBAR.LOK"), path), 0);
  EXPECT_EQ(path, drive + "door/GATEBAR.LOK");
  EXPECT_EQ(ResolveExisting(View(drive + "door\\MISSING.LOK"), path), 2);
  EXPECT_EQ(ResolveExisting(View(drive + "nodir\\GATEBAR.LOK"), path), 3);
  bool found = false;
  EXPECT_EQ(ProbePath(View(drive + "door\\*.LOK"), found), 0);
  EXPECT_TRUE(found);
}

}  // namespace
