// How a run ends before its last step: the normal stop, the failure stop and
// the break all end it here, and the run's start (RunTool, common/tool.cpp)
// is the one place that finishes it. Internal to the layer.
#pragma once

#include "common/location.h"

namespace qlt {

enum class RunEnding {
  kStop,     // StopTool, or the break: standard output written out, then the end
  kFailure,  // the failure stop: its failure line, then the end
};

// What ends a run, taken from wherever the run stood back to RunTool; it
// never leaves the layer.
struct RunEnd {
  RunEnding how;
  int exitCode;
  CallSite site;
};

[[noreturn]] inline void EndRun(RunEnding how, int exitCode,
                                const CallSite& site = CallSite::current()) {
  throw RunEnd{how, exitCode & 0xFF, site};
}

}  // namespace qlt
