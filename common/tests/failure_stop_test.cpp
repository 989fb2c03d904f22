// The file a run names for the failure stop to take back: deleted when the run
// ends there while it is named, kept in every other case.
#include "common/failure_stop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/tests/layer_fixture.h"
#include "common/tool.h"
#include "tests/support/failure_line.h"

using namespace qlt;

namespace {

class TakeBackTest : public LayerTest {};

TEST_F(TakeBackTest, OnlyTheFailureStopDeletesTheFileStillNamed) {
  struct Case {
    const char* what;
    std::function<void()> body;
    int exitCode;
    bool lockKept;
    bool otherKept;
  };
  const Case cases[] = {
      {"named, then the failure stop",
       [] {
         TakeBackAtFailureStop("LOCK.TXT");
         FailureStop(101, CallSite::current());
       },
       101, false, true},
      {"named as DOS names it",
       [] {
         TakeBackAtFailureStop("lock.txt");
         FailureStop(101, CallSite::current());
       },
       101, false, true},
      {"kept before the failure stop",
       [] {
         TakeBackAtFailureStop("LOCK.TXT");
         KeepAtFailureStop();
         FailureStop(101, CallSite::current());
       },
       101, true, true},
      {"named, then the normal stop",
       [] {
         TakeBackAtFailureStop("LOCK.TXT");
         StopTool(0);
       },
       0, true, true},
      {"two names, both taken back",
       [] {
         TakeBackAtFailureStop("OTHER.TXT");
         TakeBackAtFailureStop("LOCK.TXT");
         FailureStop(5, CallSite::current());
       },
       5, false, false},
      {"two names, both kept",
       [] {
         TakeBackAtFailureStop("OTHER.TXT");
         TakeBackAtFailureStop("LOCK.TXT");
         KeepAtFailureStop();
         FailureStop(5, CallSite::current());
       },
       5, true, true},
      {"a name with no file: the failure stop goes on",
       [] {
         TakeBackAtFailureStop("NOSUCH\\LOCK.TXT");
         FailureStop(3, CallSite::current());
       },
       3, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("LOCK.TXT", "lock\r\n");
    WriteFile("OTHER.TXT", "other\r\n");
    const ChildOutcome outcome = RunInChild([&c] { c.body(); });
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(Exists("LOCK.TXT"), c.lockKept);
    EXPECT_EQ(Exists("OTHER.TXT"), c.otherKept);
    if (c.exitCode != 0) {
      EXPECT_TRUE(test_support::IsFailureLine(outcome.output, c.exitCode)) << outcome.output;
    }
  }
}

}  // namespace
