// The installed host and the call faults the hosts ask.
#include "common/host/host.h"

namespace qlt {

namespace {

CallFaults* callFaults = nullptr;

}  // namespace

void InstallHost(Host& host) { installedHost = &host; }

void InstallCallFaults(CallFaults* faults) { callFaults = faults; }

std::string UniqueNamePart(std::uint64_t process, std::uint64_t clock, unsigned attempt) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::uint64_t seed = process * 0x9E3779B97F4A7C15ULL ^ clock * 0xBF58476D1CE4E5B9ULL ^
                       static_cast<std::uint64_t>(attempt) * 0x94D049BB133111EBULL;
  std::string part;
  for (int i = 0; i < 6; ++i) {
    part += kDigits[seed % 36];
    seed /= 36;
  }
  return part;
}

int NextHostCallFault(const char* call) {
  return callFaults != nullptr ? callFaults->next(call) : 0;
}

}  // namespace qlt
