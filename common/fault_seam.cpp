#include "common/fault_seam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/host/call_faults.h"

namespace qlt {

#if QLT_TEST_SEAM

namespace {

// The plan is read from the environment, and the logs are written, through
// the C++ library, not the host: the host's calls are then the run's alone.

// The count and the operation to fail are in checkedOperations.
struct FaultPlan {
  int errorNumber = 0;
  std::FILE* log = nullptr;
};

// A host call to fail.
struct HostFaultPlan {
  char call[64] = {};
  long occurrence = 0;  // 0: none fails
  int hostError = 0;
  long seen = 0;   // calls of that name so far
  long count = 0;  // host calls so far
  std::FILE* log = nullptr;
};

FaultPlan plan;
HostFaultPlan hostPlan;

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Every line goes to the end of the log, whole, as it is made: a run may end
// at any point.
void AppendLine(std::FILE* log, const char* line, int length) {
  if (log == nullptr || length <= 0) return;
  std::fwrite(line, 1, static_cast<std::size_t>(length), log);
  std::fflush(log);
}

// Opened to append to, created when it is not there; its bytes as they are
// written, with no line end changed.
std::FILE* OpenLog(const char* variable) {
  const char* path = std::getenv(variable);
  return path != nullptr ? std::fopen(path, "ab") : nullptr;
}

void ReadHostFaultPlan() {
  const char* fault = std::getenv("QLT_HOST_FAULT");
  if (fault == nullptr) return;
  char call[64] = {};
  long occurrence = 0;
  int error = 0;
  if (std::sscanf(fault, "%63[^:]:%ld:%d", call, &occurrence, &error) == 3 && occurrence > 0 &&
      error > 0) {
    SetHostFaultPlan(call, occurrence, error);
  }
}

int NextHostCall(const char* call) {
  ++hostPlan.count;
  if (hostPlan.log != nullptr) {
    char entry[128];
    const int n = std::snprintf(entry, sizeof entry, "%ld %s host\n", hostPlan.count, call);
    AppendLine(hostPlan.log, entry, n);
  }
  if (hostPlan.occurrence == 0 || std::strcmp(call, hostPlan.call) != 0) return 0;
  return ++hostPlan.seen == hostPlan.occurrence ? hostPlan.hostError : 0;
}

class SeamCallFaults final : public CallFaults {
 public:
  int next(const char* call) override { return NextHostCall(call); }
};

SeamCallFaults seamCallFaults;

}  // namespace

void StartFaultSeam() {
  plan = FaultPlan{};
  checkedOperations = CheckedOperations{};
  // A plan the environment gives replaces one set before the run.
  hostPlan.count = 0;
  hostPlan.seen = 0;
  hostPlan.log = nullptr;
  ReadHostFaultPlan();
  InstallCallFaults(&seamCallFaults);
}

void LoadFaultPlan() {
  if (const char* fault = std::getenv("QLT_FAULT")) {
    long at = 0;
    int error = 0;
    if (std::sscanf(fault, "%ld:%d", &at, &error) == 2 && at > 0 && error > 0 && error < 256) {
      SetFaultPlan(at, error);
    }
  }
  plan.log = OpenLog("QLT_FAULT_LOG");
  checkedOperations.logged = plan.log != nullptr;
  hostPlan.log = OpenLog("QLT_HOST_LOG");
}

void SetFaultPlan(long operation, int errorNumber) {
  checkedOperations.count = 0;
  checkedOperations.failAt = operation;
  plan.errorNumber = errorNumber;
}

int NextCheckedOperation(const char* operation, const char* file, unsigned line) {
  CheckedOperations& operations = checkedOperations;
  ++operations.count;
  if (plan.log != nullptr) {
    char entry[256];
    const int n = std::snprintf(entry, sizeof entry, "%ld %s %s:%u\n", operations.count, operation,
                                BaseName(file), line);
    AppendLine(plan.log, entry, n);
  }
  return operations.count == operations.failAt ? plan.errorNumber : 0;
}

void SetHostFaultPlan(const char* call, long occurrence, int hostError) {
  std::snprintf(hostPlan.call, sizeof hostPlan.call, "%s", call);
  hostPlan.occurrence = occurrence;
  hostPlan.hostError = hostError;
  hostPlan.seen = 0;
  InstallCallFaults(&seamCallFaults);
}

#else

namespace {

[[noreturn]] void NoSeam() {
  std::fputs("built without the test seam (QLT_TEST_SEAM=OFF): no operation can be failed\n",
             stderr);
  std::abort();
}

}  // namespace

void SetFaultPlan(long, int) { NoSeam(); }
void SetHostFaultPlan(const char*, long, int) { NoSeam(); }

#endif

}  // namespace qlt
