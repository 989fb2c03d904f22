#include "common/tool.h"

#include "common/checked.h"
#include "common/command_line.h"
#include "common/failure_stop.h"
#include "common/fault_seam.h"
#include "common/file_block.h"
#include "common/installed_host.h"
#include "common/run_end.h"
#include "common/turn_lock.h"

namespace qlt {

namespace {

// Everything before the tool's first step; a failure here ends the run by the
// failure stop like any other.
void StartRun(int argc, char** argv, ConsoleKind kind) {
  // The platform's host, unless one was installed: installed here, so that the
  // millions of operations of a run find it without asking for it.
  if (installedHost == nullptr) InstallHost(PlatformHost());
  Host& host = TheHost();
  StartFaultSeam();
  // A reader that has gone makes a write fail like any other, so that the run
  // ends by the layer's own rules and never by the host's signal.
  host.ignoreBrokenPipe();
  // Without all three no file may be opened: it could take a missing one's
  // place. The failure line then goes to standard output if that is there.
  if (const int error = host.keepStandardHandlesOpen(); error != 0) {
    FailureStop(error, CallSite::current());
  }
  TakeCommandTail(argc, argv);
  LoadFaultPlan();
  ForgetBlocks();
  KeepAtFailureStop();
  // With standard output the break is acted on at the layer's operations;
  // the screen console acts on it at the end of each write.
  ActOnBreakAtOperations(kind == ConsoleKind::kStandardOutput);
  // Watched before the terminal is set up, so that a break key typed while it
  // answers where its cursor stands is noted, not the end of the process
  // with the terminal's echo left off.
  host.watchBreak();
  StartConsole(kind);
}

// The one end of every run.
int FinishRun(RunEnd end) {
  // What the large blocks still keep goes to the files first, as it would
  // have been there without them: a write that fails there came before
  // whatever ended the run, and ends it in its place.
  CallSite failedAt = end.site;
  if (const int error = HandOverEveryBlock(&failedAt); error != 0) {
    end = RunEnd{RunEnding::kFailure, error & 0xFF, failedAt};
  }
  // Once another run has taken the turn over, the files this run has not
  // confirmed may stand for that run, and a name this run found gone may be
  // that run's doing: the tool says how such a run ends.
  bool turnHeld = true;
  if (end.how == RunEnding::kFailure) {
    turnHeld = TurnStillHeld();
    if (!turnHeld) end = EndOfTakenOverTurn(end);
  }
  if (end.how == RunEnding::kFailure) {
    // The files the run has not confirmed go first, whatever happens to the
    // writes that follow; but only while the run still has its turn.
    if (turnHeld) TakeBackNamedFiles();
    KeepAtFailureStop();
    GiveBackTurn();
    ReadyForFailureLine();
    WriteFailureLine(end.exitCode, end.site);
    FinishConsole(ConsoleFinish::kAfterFailureLine);
  } else {
    GiveBackTurn();
    FinishConsole(ConsoleFinish::kNormal);
  }
  return end.exitCode;
}

}  // namespace

int RunTool(int argc, char** argv, ConsoleKind kind, void (*steps)()) {
  try {
    StartRun(argc, argv, kind);
    steps();
    StopTool(0);
  } catch (const RunEnd& end) {
    return FinishRun(end);
  }
}

void StopTool(int exitCode) { EndRun(RunEnding::kStop, exitCode); }

}  // namespace qlt
