#include "common/failure_stop.h"

#include <cstdint>
#include <string>

#include "common/dos_names.h"
#include "common/installed_host.h"
#include "common/long_text.h"
#include "common/run_end.h"

namespace qlt {

namespace {

// The files the run has made or taken but not yet confirmed, named as the
// file operations name them.
struct TakeBackState {
  static constexpr int kMostNames = 4;
  int count = 0;
  NameText names[kMostNames];
};

TakeBackState takeBack;

void PutByte(std::uint8_t byte) {
  int put = 0;
  TheHost().writeStandardOutput(&byte, 1, &put);
}

void PutText(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) PutByte(static_cast<std::uint8_t>(*p));
}

void PutHex4(std::uint16_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) PutByte(kDigits[(value >> shift) & 0xF]);
}

}  // namespace

void TakeBackAtFailureStop(TextView name) {
  if (takeBack.count == TakeBackState::kMostNames) return;
  StoreText(takeBack.names[takeBack.count++], name);
}

void KeepAtFailureStop() { takeBack.count = 0; }

void FailureStop(int errorNumber, const CallSite& site) {
  EndRun(RunEnding::kFailure, errorNumber, site);
}

// Not a checked operation: the failure stop is already under way, and the
// failure it reports is the one that brought it here.
void TakeBackNamedFiles() {
  for (int i = takeBack.count - 1; i >= 0; --i) {
    std::string path;
    if (ResolveExisting(takeBack.names[i], path) == 0) TheHost().remove(path.c_str());
  }
  takeBack.count = 0;
}

void WriteFailureLine(int exitCode, const CallSite& site) {
  // One byte at a time and unbuffered.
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
}

}  // namespace qlt
