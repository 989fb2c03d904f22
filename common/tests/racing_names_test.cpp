// Files that runs race for: a file read while another program may write it
// tells whether it changed meanwhile, and a file written under a name of its
// own takes its real name only while that is free.
#include "common/racing_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "common/file_object.h"
#include "common/tests/layer_fixture.h"
#include "common/tool.h"

using namespace qlt;

namespace {

class RacingNamesTest : public LayerTest {};

TEST_F(RacingNamesTest, AFileChangedWhileItWasReadIsToldApart) {
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    bool unchanged;
  } cases[] = {
      {"nothing", [] {}, true},
      {"written over, same size", [] { WriteFile("DROP.SYS", "other bytes!"); }, false},
      {"cut", [] { WriteFile("DROP.SYS", ""); }, false},
      {"replaced by another file",
       [] {
         WriteFile("NEW.SYS", "first bytes!");
         std::rename("NEW.SYS", "DROP.SYS");
       },
       false},
      {"removed", [] { unlink("DROP.SYS"); }, false},
  };
  for (const Case& c : cases) {
    WriteFile("DROP.SYS", "first bytes!");
    const ChildOutcome outcome = RunInChild([&c] {
      FileObject file;
      BindFileName(file, "drop.sys");
      OpenRegularTextForReading(file);
      const NotedFile noted = NoteOpenFile(file);
      // A change within the same tick of a coarse clock still shows in most
      // cases by its size; the clock's tick is passed so that it shows by
      // time as well.
      usleep(20000);
      c.meanwhile();
      StopTool(UnchangedSinceNoted(file, noted) ? 0 : 1);
    });
    EXPECT_EQ(outcome.exitCode, c.unchanged ? 0 : 1) << c.name;
  }
}

TEST_F(RacingNamesTest, AFileTakesItsNameOnlyWhileTheNameIsFree) {
  WriteFile("GBOWN000.NEW", "mine");
  const ChildOutcome free = RunInChild([] {
    FileObject file;
    BindFileName(file, "GBOWN000.NEW");
    StopTool(PlaceBoundFile(file, "LOCK.LOK") ? 0 : 1);
  });
  EXPECT_EQ(free.exitCode, 0);
  EXPECT_EQ(ReadFile("LOCK.LOK"), "mine");
  EXPECT_FALSE(Exists("GBOWN000.NEW"));
  WriteFile("GBOWN001.NEW", "second");
  const ChildOutcome taken = RunInChild([] {
    FileObject file;
    BindFileName(file, "GBOWN001.NEW");
    StopTool(PlaceBoundFile(file, "LOCK.LOK") ? 0 : 1);
  });
  EXPECT_EQ(taken.exitCode, 1);
  EXPECT_EQ(ReadFile("LOCK.LOK"), "mine");
  EXPECT_EQ(ReadFile("GBOWN001.NEW"), "second");
}

}  // namespace
