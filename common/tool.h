// The run of a tool, from its start to its end.
#pragma once

#include "common/console.h"

namespace qlt {

// Runs a tool: starts the layer (a write to a pipe whose reader has gone fails
// as any other failed write does, the standard handles are all there, the
// command tail is taken, the console of the given kind is ready and the break
// key watched), runs `steps` until they stop, and ends the run: standard output
// written out and the screen finished after the normal stop, the failure line
// after the failure stop. Gives the exit code; the process is left to end.
// Steps that come to their end without a stop end as StopTool(0).
int RunTool(int argc, char** argv, ConsoleKind kind, void (*steps)());

// The normal stop: ends the run with `exitCode` (a failure to write out
// standard output is not reported; the screen keeps what it shows).
[[noreturn]] void StopTool(int exitCode);

}  // namespace qlt
