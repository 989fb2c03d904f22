#include "common/checked.h"

#include "common/host/faults.h"
#include "common/host/process.h"
#include "common/layer_state.h"
#include "common/tool.h"

void ActOnBreakAtOperation() {
  if (Layer().kind == ConsoleKind::kStandardOutput && host::BreakPending()) StopTool(255);
}

int BeginChecked(const char* operation, const CallSite& site) {
  ActOnBreakAtOperation();
  return host::NextCheckedOperation(operation, site.file_name(), site.line());
}
