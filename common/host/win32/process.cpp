// The process on Win32: the command tail as DOS gave it, the standard
// handles, the break key through the console's control handler, the clock.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/host/host_errors.h"
#include "common/host/win32/win32_host.h"

namespace qlt {

namespace {

// The break key, noted by the console's control handler on a thread of its
// own; the event ends a pause early.
volatile LONG breakRequested = 0;
HANDLE breakEvent = nullptr;

BOOL WINAPI NoteBreak(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&breakRequested, 1);
  if (breakEvent != nullptr) SetEvent(breakEvent);
  return TRUE;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Whether the standard handle is one the process was given: none, or a value
// that the system says is no handle (a closed or never opened one), is not.
// Any other answer keeps the handle, as a failure to ask about it is no sign
// that it is missing.
bool IsOpen(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  SetLastError(NO_ERROR);
  return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() != ERROR_INVALID_HANDLE;
}

}  // namespace

// Windows ends no process for a write to a pipe whose reader has gone: the
// write fails with ERROR_NO_DATA, which the table makes 101.
void Win32Host::ignoreBrokenPipe() {}

int Win32Host::keepStandardHandlesOpen() {
  static const DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD which : kStandard) {
    if (IsOpen(GetStdHandle(which))) continue;
    const DWORD access = which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE null = Fails("KeepStandardHandlesOpen.CreateFile")
                            ? INVALID_HANDLE_VALUE
                            : CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inherited, OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) return LastError();
    if (Fails("KeepStandardHandlesOpen.SetStdHandle") || !SetStdHandle(which, null)) {
      const int error = LastError();
      CloseHandle(null);
      return error;
    }
  }
  return 0;
}

int Win32Host::commandTail(int, char**, std::uint8_t* tail, int capacity) {
  // The command line as the process was given it, and after the program's
  // name (in quotes, or up to the first blank) the rest, exactly: DOS handed
  // a program that tail, blanks and quotes included.
  const wchar_t* line = GetCommandLineW();
  const wchar_t* rest = line;
  if (*rest == L'"') {
    ++rest;
    while (*rest != L'\0' && *rest != L'"') ++rest;
    if (*rest == L'"') ++rest;
  } else {
    while (*rest != L'\0' && *rest != L' ' && *rest != L'\t') ++rest;
  }
  const int wideLength = static_cast<int>(wcslen(rest));
  if (wideLength == 0) return 0;
  const int length =
      WideCharToMultiByte(CP_OEMCP, 0, rest, wideLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return 0;
  if (capacity >= length) {
    WideCharToMultiByte(CP_OEMCP, 0, rest, wideLength, reinterpret_cast<char*>(tail), length,
                        nullptr, nullptr);
  } else if (capacity > 0) {
    std::string whole(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_OEMCP, 0, rest, wideLength, whole.data(), length, nullptr, nullptr);
    std::copy(whole.begin(), whole.begin() + capacity, tail);
  }
  return length;
}

OutputKind Win32Host::standardOutputKind() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  switch (GetFileType(output)) {
    case FILE_TYPE_CHAR:
      return IsConsole(output) ? OutputKind::kTerminal : OutputKind::kDevice;
    case FILE_TYPE_PIPE:
      return OutputKind::kPipe;
    default:
      return OutputKind::kFile;
  }
}

int Win32Host::WriteStandard(DWORD which, const std::uint8_t* bytes, int count, int* put) {
  const HANDLE handle = GetStdHandle(which);
  *put = 0;
  if (count <= 0) return 0;
  if (IsConsole(handle)) {
    // What goes to the console begins where the screen console's cursor
    // stands.
    ShowCursor();
    // A console takes characters: what the layer hands a terminal is the
    // bytes it acts on (line ends, tab, backspace, beep) and the display
    // glyphs of all others, as UTF-8, each write ending with a whole glyph.
    const char* text = reinterpret_cast<const char*>(bytes);
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, count, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, count, wide.data(), length);
    DWORD done = 0;
    int failure = 0;
    while (done < wide.size() && failure == 0) {
      DWORD written = 0;
      if (!WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                         &written, nullptr)) {
        failure = LastError();
      } else if (written == 0) {
        failure = error::kDiskWrite;
      }
      done += written;
    }
    // The bytes whose characters reached the console.
    *put = failure == 0 ? count
                        : WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(done),
                                              nullptr, 0, nullptr, nullptr);
    return failure;
  }
  while (*put < count) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes + *put, static_cast<DWORD>(count - *put), &written, nullptr)) {
      return LastError();
    }
    if (written == 0) return error::kDiskWrite;
    *put += static_cast<int>(written);
  }
  return 0;
}

int Win32Host::writeStandardOutput(const std::uint8_t* bytes, int count, int* put) {
  *put = 0;
  if (Fails("WriteStandardOutput.WriteFile")) return LastError();
  return WriteStandard(STD_OUTPUT_HANDLE, bytes, count, put);
}

int Win32Host::writeStandardError(const std::uint8_t* bytes, int count) {
  int put = 0;
  return WriteStandard(STD_ERROR_HANDLE, bytes, count, &put);
}

void Win32Host::watchBreak() {
  if (breakEvent == nullptr) breakEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(NoteBreak, TRUE);
}

bool Win32Host::breakPending() { return InterlockedCompareExchange(&breakRequested, 0, 0) != 0; }

// The performance counter, not the tick count: the tick count moves in steps
// of the system's timer (about 16 ms), so a wait measured on it could end up to
// a step short. The counter's reading is turned into nanoseconds cut down,
// whole seconds first so that nothing overflows.
std::int64_t Win32Host::monotonicNanoseconds() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER ticks;
    QueryPerformanceFrequency(&ticks);
    return static_cast<std::int64_t>(ticks.QuadPart);
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  const std::int64_t ticks = counter.QuadPart;
  return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

namespace {

constexpr char kMarkKind[] = "WIN32";

std::string ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &length)) return std::string();
  std::string narrow;
  for (DWORD i = 0; i < length; ++i) {
    const wchar_t c = name[i];
    const bool plain =
        (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
    narrow += plain ? static_cast<char>(c) : '_';
  }
  return narrow;
}

// When the process began, in the system's 100-nanosecond units; 0 when the
// system does not tell.
unsigned long long StartOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

// A process is named by its machine, its number and the moment it began, so
// that a number given again to a new process never makes a gone one look
// live; a run on another machine cannot judge the mark.
std::string Win32Host::processMark() {
  const std::string computer = ComputerName();
  const unsigned long long start = StartOf(GetCurrentProcess());
  if (computer.empty() || start == 0) return std::string();
  return std::string(kMarkKind) + '.' + computer + '.' + std::to_string(GetCurrentProcessId()) +
         '.' + std::to_string(start);
}

std::uint32_t Win32Host::processNumber() {
  return static_cast<std::uint32_t>(GetCurrentProcessId());
}

bool Win32Host::processNumberGone(std::uint32_t number) {
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(number));
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

bool Win32Host::processGone(const char* mark) {
  char kind[16];
  char computer[64];
  unsigned long pid = 0;
  unsigned long long start = 0;
  if (std::sscanf(mark, "%15[^.].%63[^.].%lu.%llu", kind, computer, &pid, &start) != 4 ||
      std::string(kind) != kMarkKind || ComputerName() != computer) {
    return false;
  }
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // No process of that number at all.
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  const unsigned long long began = StartOf(process);
  CloseHandle(process);
  return ended || (began != 0 && began != start);
}

void Win32Host::pauseNanoseconds(std::int64_t nanoseconds) {
  // The break key ends the pause early; the caller looks at the clock and the
  // break request itself. The console shows its cursor where it stands.
  ShowCursor();
  if (nanoseconds <= 0) return;
  // The system pauses in whole milliseconds: a part of one is a whole one.
  const std::int64_t milliseconds = (nanoseconds + 999999) / 1000000;
  const DWORD timeout = milliseconds < 0x7FFFFFFF ? static_cast<DWORD>(milliseconds) : 0x7FFFFFFF;
  if (breakEvent != nullptr) {
    WaitForSingleObject(breakEvent, timeout);
  } else {
    Sleep(timeout);
  }
}

}  // namespace qlt
