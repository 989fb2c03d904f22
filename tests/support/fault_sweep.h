// The fault sweep: a scenario (a program, its arguments, the files it finds)
// is run once as it is, with the test seam logging every point where it can
// make the run fail, and then once for each of those points, in a fresh
// sandbox, with that point failing in each of the ways the scenario names.
//
// The seam fails either the n-th checked operation (QLT_FAULT, logged through
// QLT_FAULT_LOG) or the k-th host call of a name (QLT_HOST_FAULT, logged
// through QLT_HOST_LOG): see common/fault_seam.h.
//
// The driver holds every faulted run to what every failure must give: the run
// ends by the failure stop, the error's number its exit code and the failure
// line the last thing on standard output (a screen tool's standard output is
// that line alone). A failing checked operation is moreover the last one the
// run begins, and each checked place of a program shows one location of its
// own, the same at every call, across all the scenarios one FaultSweep runs.
// The scenario's own checks say what the run shows and leaves at its point.
//
// A failed host call ends the run so too, with two exceptions that the layer
// makes by design, each held to the run as it is, byte for byte: a read or a
// write the layer makes again at once (the large blocks' read ahead, and the
// hand-over of the writes a block keeps, made again one write at a time) must
// leave the run exactly as it is without the failure; and the last write of standard
// output, at the run's end, whose failure is not reported, must leave
// everything as it is but what that write carried. A scenario may allow an
// outcome of its own besides (GATEBAR's refusal).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fault_log.h"
#include "tests/support/runner.h"
#include "tests/support/sandbox.h"

namespace test_support {

enum class Seam {
  kCheckedOperation,  // the n-th checked operation of the run
  kHostCall,          // the k-th host call of a name, beneath the checked operations
};

// How a point is made to fail: the code the seam hands the program (an error
// number, or the host's own error code for a host call) and the error number
// the failure stop then shows.
struct Failure {
  int code;
  int errorNumber;
};

// The same error number for a checked operation, at every point.
std::function<std::vector<Failure>(const LoggedOperation&)> EveryPointFailsWith(
    std::vector<int> errorNumbers);

// The run as it is.
struct CleanRun {
  const ProgramResult& result;
  const Sandbox& box;  // where it ran, as it left it
  const std::vector<LoggedOperation>& log;
};

// A run with one point failing.
struct FaultedRun {
  const ProgramResult& result;
  const Sandbox& box;
  const std::vector<LoggedOperation>& log;  // the clean run's points
  const ProgramResult& clean;               // the clean run's result
  const Sandbox& cleanBox;                  // where the clean run ran, as it left it
  std::size_t failing;                      // the failing point, from 0 in the log
  Failure failure;
  // Names the run in a failing check's message.
  std::string what;

  const LoggedOperation& Point() const { return log[failing]; }
  // How many points of this name the run passed before the failing one.
  int Done(const std::string& name) const;
  // Whether it began the k-th point of this name (from 1): passed it, or
  // failed there.
  bool Reached(const std::string& name, int k) const;
};

// How the faulted runs of a sweep ended.
struct SweepTotals {
  std::size_t points = 0;
  std::size_t runs = 0;
  std::size_t stopped = 0;     // by the failure stop, with the error's number
  std::size_t madeAgain = 0;   // the call made again, the run as it is without the failure
  std::size_t lastOutput = 0;  // standard output's last write, not reported
  std::size_t allowed = 0;     // as the scenario allows
};

struct Scenario {
  const char* name = "";
  const Program* program = nullptr;
  std::vector<std::string> arguments;
  // What the run finds in its working directory (the sandbox).
  Files before;
  // What `before` cannot say (links, say), made after it.
  std::function<void(const Sandbox&)> plant;
  // A screen tool run as from cron, with no terminal.
  bool withoutTerminal = false;
  Seam seam = Seam::kCheckedOperation;
  // The clean run's exit code, and the fewest points its log may hold.
  int exitCode = 0;
  std::size_t leastPoints = 1;
  // The ways each point fails, one faulted run each.
  std::function<std::vector<Failure>(const LoggedOperation&)> failures;
  // A host call sweep's own outcome besides the failure stop: true when the
  // faulted run ends so (GATEBAR refusing the caller, say); `failed` then
  // checks it as well.
  std::function<bool(const FaultedRun&)> alsoAllowed;
  // The scenario's own checks: of the clean run, of each faulted run that
  // ended by the failure stop (or as the scenario allows), and of the whole
  // sweep once it is done.
  std::function<void(const CleanRun&)> normal;
  std::function<void(const FaultedRun&)> failed;
  std::function<void(const SweepTotals&)> afterAll;
};

class FaultSweep {
 public:
  // Sweeps the scenario. The locations a program's checked places show are
  // held to one each across every scenario this sweep runs.
  void Run(const Scenario& scenario);

 private:
  // By program: the location each checked place showed, and the place each
  // location was shown for.
  std::map<std::string, std::map<std::string, std::string>> locationOfSite_;
  std::map<std::string, std::map<std::string, std::string>> siteOfLocation_;
};

}  // namespace test_support
