// Start and stop of a tool.
#pragma once

#include "common/console.h"

// Starts the layer: makes a write to a pipe whose reader has gone fail as any
// other failed write does, takes the command tail, prepares the console of the
// given kind and starts watching for the break key. Called once, first.
void StartTool(int argc, char** argv, ConsoleKind kind);

// The normal stop: writes out standard output's buffer (a failure there is not
// reported), leaves the screen as it is, and ends the process with `exitCode`.
[[noreturn]] void StopTool(int exitCode);
