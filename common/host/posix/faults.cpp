#include "common/host/faults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

struct FaultPlan {
  long count = 0;      // checked operations so far
  long failAt = 0;     // 0: none fails
  int errorNumber = 0;
  int logHandle = -1;
};

// A host call to fail: read from the environment at the first host call, so
// that the calls made before the plan is loaded (the standard handles'
// check at start) can fail too.
struct HostFaultPlan {
  bool read = false;
  char call[64] = {};
  long occurrence = 0;  // 0: none fails
  int hostError = 0;
  long seen = 0;   // calls of that name so far
  long count = 0;  // host calls so far
  int logHandle = -1;
};

FaultPlan plan;
HostFaultPlan hostPlan;

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

void AppendLine(int handle, const char* line, int length) {
  if (handle < 0 || length <= 0) return;
  ssize_t ignored = write(handle, line, static_cast<size_t>(length));
  (void)ignored;
}

void ReadHostFaultPlan() {
  hostPlan.read = true;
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

}  // namespace

void LoadFaultPlan() {
  if (const char* fault = std::getenv("QLT_FAULT")) {
    long at = 0;
    int error = 0;
    if (std::sscanf(fault, "%ld:%d", &at, &error) == 2 && at > 0 && error > 0 && error < 256) {
      SetFaultPlan(at, error);
    }
  }
  if (const char* log = std::getenv("QLT_FAULT_LOG")) {
    plan.logHandle = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  if (const char* log = std::getenv("QLT_HOST_LOG")) {
    hostPlan.logHandle = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

void SetFaultPlan(long operation, int errorNumber) {
  plan.count = 0;
  plan.failAt = operation;
  plan.errorNumber = errorNumber;
}

int NextCheckedOperation(const char* operation, const char* file, unsigned line) {
  ++plan.count;
  char entry[256];
  const int n = std::snprintf(entry, sizeof entry, "%ld %s %s:%u\n", plan.count, operation,
                              BaseName(file), line);
  AppendLine(plan.logHandle, entry, n);
  return plan.count == plan.failAt ? plan.errorNumber : 0;
}

void SetHostFaultPlan(const char* call, long occurrence, int hostError) {
  hostPlan.read = true;
  std::snprintf(hostPlan.call, sizeof hostPlan.call, "%s", call);
  hostPlan.occurrence = occurrence;
  hostPlan.hostError = hostError;
  hostPlan.seen = 0;
}

int NextHostCall(const char* call) {
  if (!hostPlan.read) ReadHostFaultPlan();
  ++hostPlan.count;
  char entry[128];
  const int n = std::snprintf(entry, sizeof entry, "%ld %s host\n", hostPlan.count, call);
  AppendLine(hostPlan.logHandle, entry, n);
  if (hostPlan.occurrence == 0 || std::strcmp(call, hostPlan.call) != 0) return 0;
  return ++hostPlan.seen == hostPlan.occurrence ? hostPlan.hostError : 0;
}

}  // namespace host
