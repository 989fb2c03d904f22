#include "common/tool.h"

#include "common/failure_stop.h"
#include "common/host/faults.h"
#include "common/host/process.h"
#include "common/layer_state.h"
#include "common/screen_console.h"

LayerState& Layer() {
  static LayerState state;
  return state;
}

void StartTool(int argc, char** argv, ConsoleKind kind) {
  // A reader that has gone makes a write fail like any other, so that the run
  // ends by the layer's own rules and never by the host's signal.
  host::IgnoreBrokenPipe();
  // Without all three no file may be opened: it could take a missing one's
  // number. The failure line then goes to standard output if that is there.
  if (const int error = host::KeepStandardHandlesOpen(); error != 0) {
    FailureStop(error, CallSite::current());
  }
  LayerState& layer = Layer();
  layer.kind = kind;
  const int tailLength = host::CommandTail(argc, argv, nullptr, 0);
  layer.commandTail.bytes.assign(static_cast<std::size_t>(tailLength), 0);
  layer.commandTail.length =
      host::CommandTail(argc, argv, layer.commandTail.bytes.data(), tailLength);
  layer.standardOutput.immediate = host::StandardOutputIsCharacterDevice();
  layer.standardOutput.glyphs = host::StandardOutputIsTerminal();
  layer.standardOutput.fill = 0;
  layer.takeBack.count = 0;
  host::LoadFaultPlan();
  if (kind == ConsoleKind::kScreen) {
    StartScreenConsole();
  } else {
    host::WatchBreak();
  }
}

void StopTool(int exitCode) {
  // A failure of this last write is not reported.
  FlushStandardOutput();
  if (Layer().kind == ConsoleKind::kScreen) FinishScreenConsole(ScreenStop::kNormal);
  host::EndProcess(exitCode & 0xFF);
}
