#include "tests/support/fault_sweep.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <set>
#include <utility>

#include "tests/support/failure_line.h"

namespace test_support {

namespace {

// The scenario's files, in a sandbox of its own.
void LayOut(const Scenario& s, const Sandbox& box) {
  box.Lay(s.before);
  if (s.plant) s.plant(box);
}

ProgramRun Command(const Scenario& s, const Sandbox& box, Environment environment) {
  ProgramRun run;
  run.program = s.program;
  run.arguments = s.arguments;
  run.workingDirectory = box.Path();
  run.environment = std::move(environment);
  run.withoutTerminal = s.withoutTerminal;
  return run;
}

}  // namespace

std::function<std::vector<Failure>(const LoggedOperation&)> EveryPointFailsWith(
    std::vector<int> errorNumbers) {
  return [errorNumbers](const LoggedOperation&) {
    std::vector<Failure> failures;
    for (int number : errorNumbers) failures.push_back(Failure{number, number});
    return failures;
  };
}

int FaultedRun::Done(const std::string& name) const {
  int count = 0;
  for (std::size_t i = 0; i < failing; ++i) count += log[i].name == name ? 1 : 0;
  return count;
}

bool FaultedRun::Reached(const std::string& name, int k) const {
  return Done(name) >= k || (Done(name) == k - 1 && log[failing].name == name);
}

namespace {

// Whether the faulted run ended exactly as the clean one: the same exit code,
// the same standard output and screen, the same files.
bool EndedAsTheCleanRun(const FaultedRun& run) {
  return run.result.exitCode == run.clean.exitCode &&
         run.result.standardOutput == run.clean.standardOutput &&
         run.result.rows == run.clean.rows && run.box.Contents() == run.cleanBox.Contents();
}

// Whether the failed call is standard output's last write, made at the run's
// end, and the run ended as the clean one but for what that write carried.
bool LostOnlyTheLastOutput(const FaultedRun& run) {
  return run.failing + 1 == run.log.size() &&
         run.Point().name.rfind("WriteStandardOutput.", 0) == 0 &&
         run.result.exitCode == run.clean.exitCode &&
         run.clean.standardOutput.compare(0, run.result.standardOutput.size(),
                                          run.result.standardOutput) == 0 &&
         run.result.standardOutput.size() < run.clean.standardOutput.size() &&
         run.box.Contents() == run.cleanBox.Contents();
}

}  // namespace

void FaultSweep::Run(const Scenario& s) {
  const bool checked = s.seam == Seam::kCheckedOperation;
  const Sandbox logs;

  // The run as it is, and the points where it can fail.
  const Sandbox clean;
  LayOut(s, clean);
  const std::string cleanLog = logs.PathOf("clean.log");
  const ProgramResult normal =
      RunProgram(Command(s, clean, {{checked ? "QLT_FAULT_LOG" : "QLT_HOST_LOG", cleanLog}}));
  ASSERT_TRUE(normal.exited) << s.name << ": the run as it is did not end";
  EXPECT_EQ(normal.exitCode, s.exitCode) << s.name << ": the run as it is\n" << normal.shown;
  const std::vector<LoggedOperation> log = ReadFaultLog(cleanLog);
  ASSERT_GE(log.size(), s.leastPoints) << s.name << ": the points of the run as it is";
  if (s.normal) s.normal(CleanRun{normal, clean, log});
  if (::testing::Test::HasFatalFailure()) return;

  // Each point failing in turn, in each of its ways.
  SweepTotals totals;
  totals.points = log.size();
  std::set<std::string> kinds;
  std::map<std::string, int> seen;
  std::map<std::string, std::string>& locationOfSite = locationOfSite_[s.program->name];
  std::map<std::string, std::string>& siteOfLocation = siteOfLocation_[s.program->name];
  for (std::size_t failing = 0; failing < log.size(); ++failing) {
    const LoggedOperation& point = log[failing];
    const int occurrence = ++seen[point.name];
    kinds.insert(point.name);
    for (const Failure& failure : s.failures(point)) {
      const std::string number = std::to_string(failing + 1);
      const std::string code = std::to_string(failure.code);
      Environment environment;
      std::string faultLog;
      std::string what = std::string(s.name) + ", ";
      if (checked) {
        faultLog = logs.PathOf("fault" + number + "-" + code + ".log");
        environment = {{"QLT_FAULT", number + ":" + code}, {"QLT_FAULT_LOG", faultLog}};
        what += "operation " + number + " " + point.name + " at " + point.site;
      } else {
        // A faulted host call run logs its calls too: whether the failed call
        // was made again shows in what came right after it.
        faultLog = logs.PathOf("fault" + number + "-" + code + ".log");
        environment = {
            {"QLT_HOST_FAULT", point.name + ":" + std::to_string(occurrence) + ":" + code},
            {"QLT_HOST_LOG", faultLog}};
        what += "host call " + point.name + " #" + std::to_string(occurrence);
      }
      what += " failing with " + code;
      const Sandbox box;
      LayOut(s, box);
      const ProgramResult result = RunProgram(Command(s, box, environment));
      ++totals.runs;
      ASSERT_TRUE(result.exited) << what << ": the run did not end";
      const FaultedRun run{result, box, log, normal, clean, failing, failure, what};

      // The failure stop: its exit code and its line, last.
      std::string location;
      const bool stopped =
          result.exitCode == failure.errorNumber &&
          EndsWithFailureLine(result.standardOutput, failure.errorNumber, &location);
      // Only a read or a write is made again (by the large blocks), at once.
      bool madeAgain = false;
      const std::string operation = point.name.substr(0, point.name.find('.') + 1);
      if (!checked && !stopped && (operation == "ReadAt." || operation == "WriteAt.")) {
        const std::vector<LoggedOperation> calls = ReadFaultLog(faultLog);
        madeAgain = calls.size() > failing + 1 && calls[failing + 1].name == point.name;
      }
      bool allowed = false;
      if (stopped) {
        ++totals.stopped;
        if (s.program->screenConsole) {
          EXPECT_EQ(result.standardOutput.size(), kFailureLineLength)
              << what << ": standard output holds more than the failure line";
        }
        // Each checked place shows its own location, the same at every call.
        if (checked) {
          const std::string site = point.name + " " + point.site;
          const auto known = locationOfSite.emplace(site, location).first;
          EXPECT_EQ(known->second, location) << what;
          const auto shown = siteOfLocation.emplace(location, site).first;
          EXPECT_EQ(shown->second, site) << what << ": location " << location;
        }
      } else if (madeAgain) {
        ++totals.madeAgain;
        EXPECT_TRUE(EndedAsTheCleanRun(run))
            << what << ": made again, the run must end as it does without the failure; it ended "
            << result.exitCode << "\n"
            << result.shown;
      } else if (!checked && LostOnlyTheLastOutput(run)) {
        ++totals.lastOutput;
      } else if (s.alsoAllowed && s.alsoAllowed(run)) {
        ++totals.allowed;
        allowed = true;
      } else {
        EXPECT_EQ(result.exitCode, failure.errorNumber) << what;
        EXPECT_TRUE(EndsWithFailureLine(result.standardOutput, failure.errorNumber))
            << what << ": " << result.standardOutput;
      }
      // Exactly the operations before the failing one, and that one: no step
      // after it.
      if (checked) {
        EXPECT_EQ(ReadFaultLog(faultLog),
                  std::vector<LoggedOperation>(log.begin(), log.begin() + failing + 1))
            << what;
      }
      if (s.failed && (stopped || allowed)) s.failed(run);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  std::cout << s.name << ": " << totals.points << " points of " << kinds.size()
            << " kinds, each failed in turn (" << totals.runs << " runs): " << totals.stopped
            << " ended by the failure stop";
  if (!checked) {
    std::cout << ", " << totals.madeAgain << " made again, " << totals.lastOutput
              << " the last output lost, " << totals.allowed << " as the scenario allows";
  }
  std::cout << std::endl;
  std::string key = std::string(s.name) + "_points";
  for (char& c : key) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  ::testing::Test::RecordProperty(key, static_cast<int>(totals.points));
  if (s.afterAll) s.afterAll(totals);
}

}  // namespace test_support
