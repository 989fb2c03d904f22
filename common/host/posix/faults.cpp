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

FaultPlan plan;

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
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
}

void SetFaultPlan(long operation, int errorNumber) {
  plan.count = 0;
  plan.failAt = operation;
  plan.errorNumber = errorNumber;
}

int NextCheckedOperation(const char* operation, const char* file, unsigned line) {
  ++plan.count;
  if (plan.logHandle >= 0) {
    char entry[256];
    int n = std::snprintf(entry, sizeof entry, "%ld %s %s:%u\n", plan.count, operation,
                          BaseName(file), line);
    if (n > 0) {
      ssize_t ignored = write(plan.logHandle, entry, static_cast<size_t>(n));
      (void)ignored;
    }
  }
  return plan.count == plan.failAt ? plan.errorNumber : 0;
}

}  // namespace host
