#include "common/location.h"

namespace qlt {

namespace {

// The file's own name, without the directories it was compiled from, so the
// pair does not depend on where the source tree lies.
const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

}  // namespace

FailureLocation LocationOf(const CallSite& site) {
  // FNV-1a over the file name and the column folded to 16 bits; the line is the
  // second part, so a reader can find the place.
  std::uint32_t hash = 2166136261u;
  for (const char* p = BaseName(site.file_name()); *p != '\0'; ++p) {
    hash = (hash ^ static_cast<std::uint8_t>(*p)) * 16777619u;
  }
  hash = (hash ^ site.column()) * 16777619u;
  return FailureLocation{static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF)),
                         static_cast<std::uint16_t>(site.line())};
}

}  // namespace qlt
