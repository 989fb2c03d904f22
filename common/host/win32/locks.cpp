// Holds on Win32: LockFileEx on one byte of the file, far beyond
// any data, exclusively and without waiting. A byte-range lock on Windows
// keeps every other handle from reading or writing what it covers, so it
// covers a byte no file of the tools ever reaches: the run's own second
// handle of a file it holds reads and writes it as before. The lock belongs
// to the open file, so it lasts while any duplicate of the handle is open,
// and the system drops it when the last one is closed or the process ends,
// however it ends. A network redirector carries it to the server (SMB keeps
// byte-range locks), so runs on several machines see one holder.
//
// LockFileEx asks only that the handle may read or write the file, so one
// who may only read a file can take the very lock a hold takes. A hold is
// therefore the lock taken through a handle that may write the file, and the
// lock counts as another run's only while a handle that may write the file is
// open on it somewhere: a run that finds the byte locked opens the file for
// reading, letting nobody else write it (FILE_SHARE_WRITE left out), which
// the system refuses exactly while a handle that may write it is open. Only
// one who may write the file can keep such a handle open, so only he can make
// a run wait. A lock with no such handle beside it is a reader's: the run
// goes on at once, keeping its own handle that may write open, so that a run
// that comes after it while the reader's lock stands still waits for it. The
// look lasts a moment, in which an open for writing would be refused: on this
// machine every open for writing waits for the hold section, so none meets
// it; the game, which opens the file without the section, should be closed.
#include <windows.h>

#include <string>

#include "common/host/host_errors.h"
#include "common/host/win32/win32_host.h"

namespace qlt {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The locked byte: 2^63 - 2, where no file reaches.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFEu;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

// The longest a run waits for another's hold section, which lasts a few
// system calls: a run that cannot have it by then goes on without it.
constexpr DWORD kSectionWaitMs = 10000;

HANDLE HoldMutex() {
  static HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\QuizlotToolsHoldSection");
  return mutex;
}

}  // namespace

HoldSection::HoldSection(bool enter) : mutex_(enter ? HoldMutex() : nullptr) {
  // An abandoned section (its run ended inside it) is this run's all the same.
  if (mutex_ != nullptr && WaitForSingleObject(mutex_, kSectionWaitMs) == WAIT_TIMEOUT) {
    mutex_ = nullptr;
  }
}

HoldSection::~HoldSection() {
  if (mutex_ != nullptr) ReleaseMutex(mutex_);
}

int Win32Host::OpenHoldHandle(const std::wstring& path, bool followLinks, HANDLE* opened,
                              bool* mayWrite) {
  // Only a regular file is held: a link not to be followed, a directory or a
  // device is refused before it is opened, as opening a device may wait or
  // do something to it. A DOS device's name (NUL, COM1) is the device's
  // whatever its directory, and the system's full path for it says so.
  if (IsDevice(path)) return error::kAccessDenied;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (Fails("Hold.GetFileAttributes") || attributes == INVALID_FILE_ATTRIBUTES) {
    return LastError();
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return error::kAccessDenied;
  if (!followLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return error::kAccessDenied;
  }
  // For reading and writing where the run may, as only such a handle takes
  // the hold; otherwise for reading, which can still tell who holds the file.
  // Nothing is read or written through it.
  const DWORD flags = followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE real = Fails("Hold.CreateFile")
                    ? INVALID_HANDLE_VALUE
                    : CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                  OPEN_EXISTING, flags, nullptr);
  *mayWrite = real != INVALID_HANDLE_VALUE;
  if (real == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    real =
        CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  if (real == INVALID_HANDLE_VALUE) return LastError();
  // What was opened may have been put there after the look above.
  BY_HANDLE_FILE_INFORMATION info;
  int error = 0;
  if (GetFileType(real) != FILE_TYPE_DISK) {
    error = error::kAccessDenied;
  } else if (Fails("Hold.GetFileInformationByHandle") || !GetFileInformationByHandle(real, &info)) {
    error = LastError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
             (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    error = error::kAccessDenied;
  }
  if (error != 0) {
    CloseHandle(real);
    return error;
  }
  *opened = real;
  return 0;
}

int Win32Host::openHold(const char* path, bool followLinks, Handle* handle) {
  const std::wstring wide = WidePath(path);
  HANDLE real = INVALID_HANDLE_VALUE;
  {
    HoldSection section;
    bool mayWrite = false;
    const int error = OpenHoldHandle(wide, followLinks, &real, &mayWrite);
    if (error != 0) return error;
    // Until the hold is taken the file stays closed: an attempt opens it by
    // its name again, within the hold section, and closes it when it finds
    // the file busy. A handle left open meanwhile would keep the run that
    // holds the file from putting a new one in its place.
    CloseHandle(real);
  }
  *handle = Keep(INVALID_HANDLE_VALUE);
  Slot& slot = *SlotOf(*handle);
  slot.hold = true;
  slot.followLinks = followLinks;
  slot.path = wide;
  return 0;
}

LockAttempt Win32Host::TryLockOn(HANDLE handle, const char* call, int* error) {
  OVERLAPPED at{};
  at.Offset = kLockOffsetLow;
  at.OffsetHigh = kLockOffsetHigh;
  if (!Fails(call) &&
      LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return LockAttempt::kTaken;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return LockAttempt::kBusy;
  *error = ErrorNumberFromWin32(code);
  return LockAttempt::kFailed;
}

int Win32Host::OpenForWriting(const std::wstring& path, bool followLinks, bool* open) {
  const DWORD flags = followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
  const HANDLE look =
      Fails("Hold.CreateFile")
          ? INVALID_HANDLE_VALUE
          : CreateFileW(path.c_str(), FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, flags, nullptr);
  if (look != INVALID_HANDLE_VALUE) {
    CloseHandle(look);
    *open = false;
    return 0;
  }
  const DWORD code = GetLastError();
  *open = code == ERROR_SHARING_VIOLATION;
  return *open ? 0 : ErrorNumberFromWin32(code);
}

HoldAttempt Win32Host::tryHold(Handle handle, int* error) {
  HoldSection section;
  Slot* slot = SlotOf(handle);
  const bool closed = slot != nullptr && slot->hold && slot->handle == INVALID_HANDLE_VALUE;
  HANDLE real = Real(handle);
  if (real == INVALID_HANDLE_VALUE) {
    // A hold closed while the file was busy, whose name leads to no file now:
    // the run that held the file has taken it away (or put it in another's
    // place). Nothing at that name is held by anyone, as a hold kept open on
    // the file would now be taken; the caller finds the name gone.
    const DWORD code = GetLastError();
    if (closed && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) {
      return HoldAttempt::kTaken;
    }
    *error = ErrorNumberFromWin32(code);
    return HoldAttempt::kFailed;
  }
  slot = SlotOf(handle);
  if (slot == nullptr || !slot->hold) {
    const LockAttempt attempt = TryLockOn(real, "Hold.LockFileEx", error);
    return attempt == LockAttempt::kTaken  ? HoldAttempt::kTaken
           : attempt == LockAttempt::kBusy ? HoldAttempt::kBusy
                                           : HoldAttempt::kFailed;
  }
  if (slot->mayWrite) {
    const LockAttempt attempt = TryLockOn(real, "Hold.LockFileEx", error);
    if (attempt == LockAttempt::kTaken) return HoldAttempt::kTaken;
    if (attempt == LockAttempt::kFailed) return HoldAttempt::kFailed;
  }
  // Someone's lock is in the way, or this run may not write the file: is a
  // handle that may write it open anywhere? This run's own is closed first,
  // as it would count, and stays closed while the file is busy, so that the
  // run that holds it can put a new file in its place meanwhile.
  CloseHandle(real);
  slot->handle = INVALID_HANDLE_VALUE;
  slot->type = FILE_TYPE_UNKNOWN;
  const std::wstring path = slot->path;
  bool writerOpen = false;
  const int look = OpenForWriting(path, slot->followLinks, &writerOpen);
  // Gone meanwhile: the next attempt finds out what is at the name now.
  if (look == error::kFileNotFound || look == error::kPathNotFound) return HoldAttempt::kBusy;
  if (look != 0) {
    *error = look;
    return HoldAttempt::kFailed;
  }
  if (writerOpen) return HoldAttempt::kBusy;
  // Nobody may write it but through a reader's lock, unless the holder let go
  // in the moment between: one more attempt tells. Either way the run keeps
  // its handle open now.
  real = Real(handle);
  slot = SlotOf(handle);
  if (real == INVALID_HANDLE_VALUE || slot == nullptr) {
    *error = LastError();
    return HoldAttempt::kFailed;
  }
  if (slot->mayWrite) {
    const LockAttempt again = TryLockOn(real, "Hold.LockFileEx", error);
    if (again == LockAttempt::kTaken) return HoldAttempt::kTaken;
    if (again == LockAttempt::kFailed) return HoldAttempt::kFailed;
  }
  return HoldAttempt::kInTheWay;
}

}  // namespace qlt
