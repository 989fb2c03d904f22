#include "common/fuzz/memory_files.h"

#include <cstring>

#include "common/host/files.h"

namespace {

const std::uint8_t* content = nullptr;
std::size_t contentSize = 0;

int Open(const char*, host::OpenMode, int* handle) {
  *handle = 100;
  return 0;
}

int Create(const char*, int* handle) {
  *handle = 101;
  return 0;
}

int ReadAt(int, std::int64_t offset, void* bytes, std::size_t count, std::size_t* got) {
  std::size_t from = static_cast<std::size_t>(offset);
  std::size_t n = from >= contentSize ? 0 : (contentSize - from < count ? contentSize - from : count);
  if (n > 0) std::memcpy(bytes, content + from, n);
  *got = n;
  return 0;
}

int WriteAt(int, std::int64_t, const void*, std::size_t count, std::size_t* put) {
  *put = count;
  return 0;
}

int Size(int, std::int64_t* bytes) {
  *bytes = static_cast<std::int64_t>(contentSize);
  return 0;
}

int Close(int) { return 0; }

int Stat(const char*, host::EntryInfo* info) {
  *info = host::EntryInfo{false, false, 1, host::EntryKind::kRegular, host::FileIdentity{1, 1},
                          0, 0, 0644};
  return 0;
}

}  // namespace

void ServeFromMemory(const std::uint8_t* bytes, std::size_t size) {
  content = bytes;
  contentSize = size;
  host::fileOps.open = Open;
  host::fileOps.create = Create;
  host::fileOps.readAt = ReadAt;
  host::fileOps.writeAt = WriteAt;
  host::fileOps.size = Size;
  host::fileOps.close = Close;
  host::fileOps.stat = Stat;
}
