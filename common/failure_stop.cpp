#include "common/failure_stop.h"

#include <cstdint>
#include <string>

#include "common/host/files.h"
#include "common/host/paths.h"
#include "common/host/process.h"
#include "common/layer_state.h"
#include "common/screen_console.h"

namespace {

void PutByte(std::uint8_t byte) { host::WriteStandardOutput(&byte, 1); }

void PutText(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) PutByte(static_cast<std::uint8_t>(*p));
}

void PutHex4(std::uint16_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) PutByte(kDigits[(value >> shift) & 0xF]);
}

// Not a checked operation: the failure stop is already under way, and the
// failure it reports is the one that brought it here.
void TakeBackNamedFiles() {
  TakeBackState& takeBack = Layer().takeBack;
  for (int i = takeBack.count - 1; i >= 0; --i) {
    std::string path;
    if (host::ResolveExisting(takeBack.names[i], path) == 0) host::fileOps.remove(path.c_str());
  }
  takeBack.count = 0;
}

}  // namespace

void TakeBackAtFailureStop(TextView name) {
  TakeBackState& takeBack = Layer().takeBack;
  if (takeBack.count == TakeBackState::kMostNames) return;
  StoreText(takeBack.names[takeBack.count++], name);
}

void KeepAtFailureStop() { Layer().takeBack.count = 0; }

void FailureStop(int errorNumber, const CallSite& site) {
  const int exitCode = errorNumber & 0xFF;
  // The file the run has not confirmed goes first, whatever happens to the
  // writes that follow.
  TakeBackNamedFiles();
  // Standard output is written out as at a normal stop; a failure there is not
  // reported.
  FlushStandardOutput();
  if (Layer().kind == ConsoleKind::kScreen) ShowScreenCursor();
  // The failure line, one byte at a time and unbuffered.
  PutText("Runtime error ");
  PutByte(static_cast<std::uint8_t>('0' + exitCode / 100));
  PutByte(static_cast<std::uint8_t>('0' + exitCode / 10 % 10));
  PutByte(static_cast<std::uint8_t>('0' + exitCode % 10));
  PutText(" at ");
  const FailureLocation where = LocationOf(site);
  PutHex4(where.first);
  PutByte(':');
  PutHex4(where.second);
  PutText(".\r\n");
  if (Layer().kind == ConsoleKind::kScreen) FinishScreenConsole(ScreenStop::kAfterFailureLine);
  host::EndProcess(exitCode);
}
