// The host's own calls beneath the checked operations whose failure used to
// go unnoticed, each made to fail once through the fault seam as the host
// would report an I/O error, and what the run now makes of it. (The sweep of
// every host call of each program's runs is in the fault sweep's table.)
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/fault_sweep/sweep_support.h"
#include "tests/support/failure_line.h"
#include "tests/support/runner.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_seam.h"

namespace fault_sweep {
namespace {

// The failure line shows EIO as 162.
constexpr int kGeneralFailure = 162;

// The calls whose failure used to go unnoticed, each failing once, and what the
// run now makes of it. (The status read when a file is created over an
// existing one is the layer's to test: no tool creates over a file it finds.)
struct UnnoticedCase {
  const char* call;
  const Program* program;
  std::vector<std::string> arguments;
  Files before;
  // The files afterwards; the failure line and its number always.
  Files after;
};

TEST(HostCallSweep, ACallWhoseFailureWentUnnoticedNowEndsTheRun) {
  SKIP_WITHOUT_TEST_SEAM();
  std::string input;
  for (int i = 0; i < 4; ++i) input += UserRecord(i, i == 2 ? 0 : 25);
  std::string repaired = UserRecord(0, 25) + UserRecord(1, 25) + UserRecord(3, 25);
  const std::vector<UnnoticedCase> cases = {
      // The close after the directory's flush: the repaired file stands, and
      // the run says the change may not last.
      {"SyncDirectory.close",
       &kRecmend,
       {"QUIZLOT.USR"},
       {{"QUIZLOT.USR", input}},
       {{"QUIZLOT.USR", repaired}}},
      // A listing cut short, or one that could not be read or closed: a name
      // in another case was taken for missing (and a second file made beside
      // it), or the entry found was another case's.
      {"List.readdir",
       &kRecmend,
       {"quizlot.usr"},
       {{"QUIZLOT.USR", input}},
       {{"QUIZLOT.USR", input}}},
      {"List.opendir",
       &kRecmend,
       {"quizlot.usr"},
       {{"QUIZLOT.USR", input}},
       {{"QUIZLOT.USR", input}}},
      {"List.closedir",
       &kRecmend,
       {"quizlot.usr"},
       {{"QUIZLOT.USR", input}},
       {{"QUIZLOT.USR", input}}},
      // The exact name's status: its failure sent the search to the listing,
      // which takes the first of the names in any case.
      {"Stat.stat", &kRecmend, {"QUIZLOT.USR"}, {{"QUIZLOT.USR", input}}, {{"QUIZLOT.USR", input}}},
  };
  for (const UnnoticedCase& c : cases) {
    SCOPED_TRACE(c.call);
    test_support::Sandbox box;
    box.Lay(c.before);
    test_support::ProgramRun run;
    run.program = c.program;
    run.arguments = c.arguments;
    run.workingDirectory = box.Path();
    run.environment = {{"QLT_HOST_FAULT", std::string(c.call) + ":1:" + std::to_string(EIO)}};
    const test_support::ProgramResult result = test_support::RunProgram(run);
    EXPECT_EQ(result.exitCode, kGeneralFailure);
    EXPECT_TRUE(test_support::EndsWithFailureLine(result.standardOutput, kGeneralFailure))
        << result.standardOutput;
    EXPECT_EQ(Left(box), WithDirectories(c.after));
  }
}

}  // namespace
}  // namespace fault_sweep
