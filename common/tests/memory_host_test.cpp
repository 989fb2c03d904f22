// Whole runs on the host in memory, as the fuzz targets make them: the break
// key, which only this host can be asked to press, with each kind of console.
#include "common/host/memory/memory_host.h"

#include <gtest/gtest.h>

#include <string>

#include "common/console.h"
#include "common/installed_host.h"
#include "common/tool.h"

namespace qlt {
namespace {

class MemoryHostRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.Reset();
    InstallHost(host_);
  }
  void TearDown() override { InstallHost(PlatformHost()); }

  int Run(ConsoleKind kind) {
    char name[] = "TOOL";
    char* argv[] = {name, nullptr};
    return RunTool(1, argv, kind, [] {
      WriteText("one");
      EndLine();
      WriteText("two");
      EndLine();
    });
  }

  MemoryHost host_;
};

// With standard output the break is acted on at the run's next operation: the
// run stops with 255 before its first line, where a run without it writes both.
TEST_F(MemoryHostRunTest, ABreakStopsAStandardOutputRunAtItsNextOperationWith255) {
  EXPECT_EQ(Run(ConsoleKind::kStandardOutput), 0);
  EXPECT_EQ(host_.StandardOutput(), "one\r\ntwo\r\n");
  host_.Reset();
  host_.RequestBreak();
  EXPECT_EQ(Run(ConsoleKind::kStandardOutput), 255);
  EXPECT_EQ(host_.StandardOutput(), "");
}

// The screen console draws on the host's terminal, and standard output and
// standard error get nothing; a break, acted on at the end of the write that
// it came during, ends the run with 255.
TEST_F(MemoryHostRunTest, AScreenRunWritesOnlyTheTerminalAndABreakStopsItWith255) {
  EXPECT_EQ(Run(ConsoleKind::kScreen), 0);
  EXPECT_EQ(host_.StandardOutput(), "");
  EXPECT_EQ(host_.StandardError(), "");
  host_.Reset();
  host_.RequestBreak();
  EXPECT_EQ(Run(ConsoleKind::kScreen), 255);
  EXPECT_EQ(host_.StandardOutput(), "");
  EXPECT_EQ(host_.StandardError(), "");
}

}  // namespace
}  // namespace qlt
