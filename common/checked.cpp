#include "common/checked.h"

#include "common/fault_seam.h"
#include "common/host/host.h"
#include "common/run_end.h"

namespace qlt {

namespace {

bool breakActsAtOperations = false;

}  // namespace

void ActOnBreakAtOperations(bool acts) { breakActsAtOperations = acts; }

void ActOnBreakAtOperation() {
  if (breakActsAtOperations && TheHost().breakPending()) EndRun(RunEnding::kStop, 255);
}

int BeginChecked(const char* operation, const CallSite& site) {
  ActOnBreakAtOperation();
  return NextCheckedOperation(operation, site.file_name(), site.line());
}

}  // namespace qlt
