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
        environment = {
            {"QLT_HOST_FAULT", point.name + ":" + std::to_string(occurrence) + ":" + code}};
        what += "host call " + point.name + " #" + std::to_string(occurrence);
      }
      what += " failing with " + code;
      const Sandbox box;
      LayOut(s, box);
      const ProgramResult result = RunProgram(Command(s, box, environment));
      ++totals.runs;
      ASSERT_TRUE(result.exited) << what << ": the run did not end";

      // The failure stop: its exit code and its line, last.
      if (s.mayEndNormally && result.exitCode == 0) {
        ++totals.endedNormally;
      } else {
        EXPECT_EQ(result.exitCode, failure.errorNumber) << what;
        std::string location;
        const bool stopped =
            EndsWithFailureLine(result.standardOutput, failure.errorNumber, &location);
        EXPECT_TRUE(stopped) << what << ": " << result.standardOutput;
        if (s.program->screenConsole) {
          EXPECT_EQ(result.standardOutput.size(), kFailureLineLength)
              << what << ": standard output holds more than the failure line";
        }
        // Each checked place shows its own location, the same at every call.
        if (checked && stopped) {
          const std::string site = point.name + " " + point.site;
          const auto known = locationOfSite.emplace(site, location).first;
          EXPECT_EQ(known->second, location) << what;
          const auto shown = siteOfLocation.emplace(location, site).first;
          EXPECT_EQ(shown->second, site) << what << ": location " << location;
        }
      }
      // Exactly the operations before the failing one, and that one: no step
      // after it.
      if (checked) {
        EXPECT_EQ(ReadFaultLog(faultLog),
                  std::vector<LoggedOperation>(log.begin(), log.begin() + failing + 1))
            << what;
      }
      if (s.failed) s.failed(FaultedRun{result, box, log, normal, failing, failure, what});
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  std::cout << s.name << ": " << totals.points << " points of " << kinds.size()
            << " kinds, each failed in turn (" << totals.runs << " runs)" << std::endl;
  std::string key = std::string(s.name) + "_points";
  for (char& c : key) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  ::testing::Test::RecordProperty(key, static_cast<int>(totals.points));
  if (s.afterAll) s.afterAll(totals);
}

}  // namespace test_support
