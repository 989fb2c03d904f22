// The host's own calls beneath the checked operations, made to fail through
// the fault seam: every one that a run of the reset or the repair makes fails
// in turn, as the host would report an I/O error, and the run ends by the
// failure stop with that error's number, the user file whole (the old one, or
// after the replacement the repaired one) and no target of a link touched.
// Then the calls whose failure went unnoticed before, each with what it now
// leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/fault_sweep/sweep_support.h"
#include "tests/support/fault_log.h"
#include "tests/support/sandbox.h"

namespace fault_sweep {
namespace {

// An I/O error, as the host reports it: EIO, or ERROR_IO_DEVICE from the
// Windows host when the programs are the Windows ones. The failure line shows
// it as 162.
const int kInputOutputError =
    std::string(RECMEND_PATH).ends_with(".exe") ? 1117 /* ERROR_IO_DEVICE */ : EIO;
constexpr int kGeneralFailure = 162;

struct HostCall {
  std::string name;
  int occurrence;  // from 1, among the calls of that name
};

// The host calls of a run, in order, from the seam's log.
std::vector<HostCall> HostCallsOf(const std::string& logPath) {
  std::vector<HostCall> calls;
  std::map<std::string, int> seen;
  for (const test_support::LoggedOperation& call : test_support::ReadFaultLog(logPath)) {
    calls.push_back(HostCall{call.name, ++seen[call.name]});
  }
  return calls;
}

test_support::Environment FailingHostCall(const HostCall& call) {
  return {{"QLT_HOST_FAULT", call.name + ":" + std::to_string(call.occurrence) + ":" +
                                 std::to_string(kInputOutputError)}};
}

constexpr char kCompleted[] = "-*- RECMEND completed -*-\r\n";

// A repair from a shared directory with leftovers at the temporary name in two
// cases (one a link to another user's file), of a user file reached through a
// link and named in another case than on disk: every kind of call the repair
// makes is among its calls.
TEST(HostCallSweep, EveryHostCallOfARepairFailsInTurn) {
  std::string input;
  std::string repaired;
  for (int i = 0; i < 5; ++i) {
    input += UserRecord(i, i % 2 == 0 ? 25 : 3);
    if (i % 2 == 0) repaired += UserRecord(i, 25);
  }
  const Files before = {{"data/USERS.DAT", input},
                        {"$$TEMP$$.$T$", "an earlier run's"},
                        {"other/PRECIOUS", "another user's"}};
  const auto layOut = [&](const test_support::Sandbox& box) {
    LayOut(box.Path(), before);
    EXPECT_EQ(symlink("data/USERS.DAT", box.PathOf("QUIZLOT.USR").c_str()), 0);
    EXPECT_EQ(symlink("other/PRECIOUS", box.PathOf("$$temp$$.$t$").c_str()), 0);
  };
  test_support::Sandbox logs;
  test_support::Sandbox clean;
  layOut(clean);
  const Outcome normal = RunProgram(ProgramRun{
      &kRecmend, {"quizlot.usr"}, clean.Path(), {{"QLT_HOST_LOG", logs.PathOf("clean.log")}}, ""});
  ASSERT_EQ(normal.exitCode, 0) << normal.standardOutput;
  const std::vector<HostCall> calls = HostCallsOf(logs.PathOf("clean.log"));
  ASSERT_GT(calls.size(), 20u);
  Files after = WithDirectories(before);
  after.erase("$$TEMP$$.$T$");
  after["data/USERS.DAT"] = repaired;
  const Files asBefore = WithDirectories(before);

  std::set<std::string> kinds;
  for (const HostCall& call : calls) {
    const std::string what = call.name + " #" + std::to_string(call.occurrence);
    kinds.insert(call.name);
    test_support::Sandbox box;
    layOut(box);
    const Outcome outcome =
        RunProgram(ProgramRun{&kRecmend, {"quizlot.usr"}, box.Path(), FailingHostCall(call), ""});
    EXPECT_EQ(outcome.exitCode, kGeneralFailure) << what;
    EXPECT_TRUE(EndsWithFailureLine(outcome.standardOutput, kGeneralFailure, nullptr))
        << what << ": " << outcome.standardOutput;
    EXPECT_EQ(outcome.standardOutput.find(kCompleted), std::string::npos) << what;
    // The user file is whole and the link to it stands, and nothing was
    // written through a link. Before the replacement everything is as it
    // was, or the leftovers are gone and the temporary file holds the sound
    // records copied so far; after it, everything is as the repair leaves it.
    Files now = FilesUnder(box.Path());
    EXPECT_EQ(now["other/PRECIOUS"], "another user's") << what;
    if (now["data/USERS.DAT"] == repaired) {
      Files expected = after;
      expected["QUIZLOT.USR"] = repaired;
      EXPECT_EQ(now, expected) << what;
      continue;
    }
    // Each leftover may be gone, and once both are, the new temporary file
    // may be there.
    Files expected = asBefore;
    expected["QUIZLOT.USR"] = input;
    expected["$$temp$$.$t$"] = "another user's";
    const bool linkGone = now.count("$$temp$$.$t$") == 0;
    if (linkGone) expected.erase("$$temp$$.$t$");
    if (now.count("$$TEMP$$.$T$") == 0) {
      expected.erase("$$TEMP$$.$T$");
    } else if (linkGone && now["$$TEMP$$.$T$"] != "an earlier run's") {
      const std::string& copied = now["$$TEMP$$.$T$"];
      EXPECT_EQ(repaired.substr(0, copied.size()), copied) << what;
      expected["$$TEMP$$.$T$"] = copied;
    }
    EXPECT_EQ(now, expected) << what;
  }
  std::cout << "repair: " << calls.size() << " host calls, " << kinds.size() << " kinds"
            << std::endl;
}

// A reset of a user file named in another case than on disk: each host call
// failing ends the run with its number and leaves each record whole, reset up
// to some record and as it was from there on. A failure while the run only
// looks for the file (the existence probe, which never fails) shows as the
// file not found, and changes nothing.
TEST(HostCallSweep, EveryHostCallOfAResetFailsInTurn) {
  std::vector<std::string> records;
  std::string input;
  for (int i = 0; i < 3; ++i) {
    records.push_back(UserRecord(i, 25));
    input += records.back();
  }
  const Files before = {{"users/quizlot.usr", input}};
  test_support::Sandbox logs;
  test_support::Sandbox clean;
  LayOut(clean.Path(), before);
  const Outcome normal = RunProgram(ProgramRun{
      &kQlzero, {"USERS"}, clean.Path(), {{"QLT_HOST_LOG", logs.PathOf("clean.log")}}, ""});
  ASSERT_EQ(normal.exitCode, 0);
  const std::vector<HostCall> calls = HostCallsOf(logs.PathOf("clean.log"));
  ASSERT_GT(calls.size(), 5u);
  int probeFailures = 0;
  for (const HostCall& call : calls) {
    const std::string what = call.name + " #" + std::to_string(call.occurrence);
    test_support::Sandbox box;
    LayOut(box.Path(), before);
    const Outcome outcome =
        RunProgram(ProgramRun{&kQlzero, {"USERS"}, box.Path(), FailingHostCall(call), ""});
    const std::string after = FilesUnder(box.Path())["users/quizlot.usr"];
    if (outcome.exitCode == 0) {
      ++probeFailures;
      EXPECT_NE(outcome.shown.find("was not found."), std::string::npos) << what;
      EXPECT_EQ(after, input) << what;
      continue;
    }
    EXPECT_EQ(outcome.exitCode, kGeneralFailure) << what;
    EXPECT_TRUE(EndsWithFailureLine(outcome.standardOutput, kGeneralFailure, nullptr))
        << what << ": " << outcome.standardOutput;
    EXPECT_EQ(outcome.shown.find("has been reset."), std::string::npos) << what;
    bool whole = false;
    for (int done = 0; done <= 3; ++done) {
      std::string expected;
      for (int i = 0; i < 3; ++i) {
        expected += i < done ? ResetUserRecord(records[static_cast<std::size_t>(i)])
                             : records[static_cast<std::size_t>(i)];
      }
      whole = whole || after == expected;
    }
    EXPECT_TRUE(whole) << what;
  }
  // Only the probe's own lookups may read as "not found".
  EXPECT_GT(probeFailures, 0);
  EXPECT_LT(probeFailures, static_cast<int>(calls.size()) / 2);
}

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
    LayOut(box.Path(), c.before);
    const Outcome outcome = RunProgram(
        ProgramRun{c.program, c.arguments, box.Path(), FailingHostCall(HostCall{c.call, 1}), ""});
    EXPECT_EQ(outcome.exitCode, kGeneralFailure);
    EXPECT_TRUE(EndsWithFailureLine(outcome.standardOutput, kGeneralFailure, nullptr))
        << outcome.standardOutput;
    EXPECT_EQ(FilesUnder(box.Path()), WithDirectories(c.after));
  }
}

}  // namespace
}  // namespace fault_sweep
