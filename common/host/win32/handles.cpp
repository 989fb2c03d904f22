// The Win32 host's table of handles, its paths and its fault seam.
#include <windows.h>

#include "common/host/call_faults.h"
#include "common/host/win32/win32_host.h"

namespace qlt {

namespace {

// A path this long, or longer, goes to the system absolute and with the
// prefix \\?\ (which takes it as it is): without it the system stops at 260
// characters, and a directory at 248, where a DOS name as the layer builds it
// may be as long as 4,096 bytes.
constexpr std::size_t kLongPath = 240;

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

}  // namespace

bool Fails(const char* call) {
  const int injected = NextHostCallFault(call);
  if (injected != 0) SetLastError(static_cast<DWORD>(injected));
  return injected != 0;
}

std::wstring WidePath(const char* path) {
  const int length = MultiByteToWideChar(CP_OEMCP, 0, path, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, path, -1, wide.data(), length);
  wide.resize(static_cast<std::size_t>(length - 1));
  if (wide.size() < kLongPath || StartsWith(wide, L"\\\\?\\")) return wide;
  // The prefix takes the path as it is, so it is made whole first: absolute,
  // with "\" between its components and no "." or "..".
  const DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) return wide;
  std::wstring full(need, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return wide;
  full.resize(got);
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool IsDevice(const std::wstring& path) {
  wchar_t full[16];
  const DWORD length = GetFullPathNameW(path.c_str(), 16, full, nullptr);
  return length > 4 && length < 16 && wcsncmp(full, L"\\\\.\\", 4) == 0;
}

bool NarrowName(const wchar_t* name, std::string& bytes) {
  BOOL lost = FALSE;
  const int length =
      WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, name, -1, nullptr, 0, nullptr, &lost);
  if (length <= 0 || lost) return false;
  bytes.assign(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, name, -1, bytes.data(), length, nullptr,
                      nullptr);
  bytes.resize(static_cast<std::size_t>(length - 1));
  return true;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool DescribeOpen(HANDLE handle, DWORD volume, BY_HANDLE_FILE_INFORMATION* info) {
  if (!GetFileInformationByHandle(handle, info)) return false;
  if (info->dwVolumeSerialNumber == 0) info->dwVolumeSerialNumber = volume;
  return true;
}

Win32Host::Win32Host() {
  // A drive without its disk, or a failing one, gives its error to the run
  // instead of a dialog box that waits for a sysop who may not be there.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

// The volume of a file just opened.
DWORD OpenedVolume(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info)) {
    return 0;
  }
  return info.dwVolumeSerialNumber;
}

Handle Win32Host::Keep(HANDLE handle, DWORD volume) {
  std::size_t index = 0;
  while (index < slots_.size() && slots_[index].inUse) ++index;
  if (index == slots_.size()) slots_.emplace_back();
  slots_[index] = Slot{};
  slots_[index].inUse = true;
  slots_[index].handle = handle;
  slots_[index].volume = volume != 0 ? volume : OpenedVolume(handle);
  return static_cast<Handle>(index);
}

DWORD Win32Host::VolumeOf(Handle handle) {
  const Slot* slot = SlotOf(handle);
  return slot != nullptr ? slot->volume : 0;
}

Win32Host::Slot* Win32Host::SlotOf(Handle handle) {
  const auto index = static_cast<std::intptr_t>(handle);
  if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) return nullptr;
  Slot& slot = slots_[static_cast<std::size_t>(index)];
  return slot.inUse ? &slot : nullptr;
}

HANDLE Win32Host::Real(Handle handle) {
  Slot* slot = SlotOf(handle);
  if (slot == nullptr || slot->givenUp) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  if (slot->handle == INVALID_HANDLE_VALUE && slot->hold) {
    // A hold closed while it was busy: the file its name leads to now.
    HANDLE opened = INVALID_HANDLE_VALUE;
    const int error = OpenHoldHandle(slot->path, slot->followLinks, &opened, &slot->mayWrite);
    if (error != 0) {
      SetLastError(static_cast<DWORD>(error));
      return INVALID_HANDLE_VALUE;
    }
    slot->handle = opened;
    slot->type = FILE_TYPE_UNKNOWN;
    slot->volume = OpenedVolume(opened);
  }
  return slot->handle;
}

int Win32Host::Release(Handle handle) {
  Slot* slot = SlotOf(handle);
  if (slot == nullptr) return ErrorNumberFromWin32(ERROR_INVALID_HANDLE);
  const HANDLE real = slot->handle;
  *slot = Slot{};
  if (real == INVALID_HANDLE_VALUE) return 0;
  return CloseHandle(real) ? 0 : LastError();
}

int Win32Host::close(Handle handle) {
  // The handle is gone whatever the close reports (or the seam makes it).
  const int failed = Fails("Close.CloseHandle") ? LastError() : 0;
  const int error = Release(handle);
  return failed != 0 ? failed : error;
}

void Win32Host::GiveUpHandlesOn(const FileIdentity& identity) {
  for (Slot& slot : slots_) {
    if (!slot.inUse || slot.handle == INVALID_HANDLE_VALUE) continue;
    BY_HANDLE_FILE_INFORMATION info;
    if (!DescribeOpen(slot.handle, slot.volume, &info) || !(IdentityOf(info) == identity)) continue;
    CloseHandle(slot.handle);
    slot.handle = INVALID_HANDLE_VALUE;
    slot.hold = false;
    slot.givenUp = true;
  }
}

void Win32Host::GiveUpHandlesMadeAt(const std::wstring& path) {
  for (Slot& slot : slots_) {
    if (!slot.inUse || slot.handle == INVALID_HANDLE_VALUE || slot.made.empty() ||
        CompareStringOrdinal(slot.made.c_str(), -1, path.c_str(), -1, TRUE) != CSTR_EQUAL) {
      continue;
    }
    CloseHandle(slot.handle);
    slot.handle = INVALID_HANDLE_VALUE;
    slot.givenUp = true;
  }
}

std::size_t Win32Host::driveLength(const char* name) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // A drive letter and its colon.
  if (letter(name[0]) && name[1] == ':') return 2;
  // A network share: two separators, the server's name, one separator, the
  // share's name.
  if (!separator(name[0]) || !separator(name[1])) return 0;
  std::size_t end = 2;
  while (name[end] != '\0' && !separator(name[end])) ++end;
  if (end == 2 || name[end] == '\0') return 0;
  const std::size_t share = ++end;
  while (name[end] != '\0' && !separator(name[end])) ++end;
  return end == share ? 0 : end;
}

Host& PlatformHost() {
  static Win32Host host;
  return host;
}

}  // namespace qlt
