// The Win32 host: every operation of the host interface on the Windows API.
// Internal to the win32 host; the layer sees only qlt::PlatformHost().
//
// The system itself does what the POSIX host must do by hand: it finds a name
// whatever the case of its letters, knows drive letters, both separators and
// short names, and keeps DOS's error numbers. Paths reach the Windows API as
// the DOS bytes they are, in the OEM code page, so a name typed on the command
// line or read from a file is the name DOS would have opened.
//
// Every handle the host gives out is a slot in its own table, not the HANDLE
// itself. A file that is open cannot be replaced on Windows (unless the file
// system offers POSIX rename semantics), so the replacement first gives up
// this run's own handles on the replaced file, and a hold that finds the file
// busy closes it until its next attempt; both need the host to know and to
// change what each of its handles is open on.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/host/host.h"

namespace qlt {

// The system's error number for a Win32 error code, from the one table.
int ErrorNumberFromWin32(DWORD code);

// The error number for the calling thread's last Win32 error.
int LastError();

// True, with the last error set as the call itself would set it, when the
// fault seam makes the call `call` fail instead of being made:
// "Fails("Stat.CreateFile") || ..." reads as the call and its check.
bool Fails(const char* call);

// A path of the layer as the Windows API takes it: the DOS bytes in the OEM
// code page, and a long one made absolute with the \\?\ prefix, which lifts
// the limit of 260 characters.
std::wstring WidePath(const char* path);
// Which file the system's description of an open file is.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info);

// The system's description of the file open as `handle`, and the volume the
// file was on when it was opened, which the description may lack: Wine gives
// no volume for a handle whose file was renamed by its name since. A file
// never leaves its volume while it is open.
bool DescribeOpen(HANDLE handle, DWORD volume, BY_HANDLE_FILE_INFORMATION* info);

// Whether a path names a DOS device (NUL, CON, COM1 ...), which it does in
// any directory; the system's full path for one begins with \\.\ then.
bool IsDevice(const std::wstring& path);

// A name the system gives back, as DOS bytes; false when a character has none
// in the OEM code page.
bool NarrowName(const wchar_t* name, std::string& bytes);

// While one lives, this run alone on the machine opens, takes or gives up a
// hold, replaces a held file, or opens a file for writing: a run that tries
// for a file's hold in the moment between another run giving up its hold and
// replacing the file would otherwise take the old file after all, and the
// look a hold takes at who has a file open for writing (which keeps others
// from opening it so for that moment) would otherwise meet a run's own open.
class HoldSection {
 public:
  // Entered only when `enter` is set.
  explicit HoldSection(bool enter = true);
  ~HoldSection();
  HoldSection(const HoldSection&) = delete;
  HoldSection& operator=(const HoldSection&) = delete;

 private:
  HANDLE mutex_;
};

class Win32Host final : public Host {
 public:
  Win32Host();

  // The process.
  void ignoreBrokenPipe() override;
  int keepStandardHandlesOpen() override;
  int commandTail(int argc, char** argv, std::uint8_t* tail, int capacity) override;
  OutputKind standardOutputKind() override;
  int writeStandardOutput(const std::uint8_t* bytes, int count, int* put) override;
  int writeStandardError(const std::uint8_t* bytes, int count) override;
  void watchBreak() override;
  bool breakPending() override;
  std::int64_t monotonicNanoseconds() override;
  void pauseNanoseconds(std::int64_t nanoseconds) override;
  std::string processMark() override;
  bool processGone(const char* mark) override;
  std::uint32_t processNumber() override;
  bool processNumberGone(std::uint32_t number) override;

  // Files.
  int open(const char* path, OpenMode mode, Handle* handle, EntryInfo* info) override;
  int create(const char* path, CreateHow how, Handle* handle) override;
  int readAt(Handle handle, std::int64_t offset, void* bytes, std::size_t count,
             std::size_t* got) override;
  int writeAt(Handle handle, std::int64_t offset, const void* bytes, std::size_t count,
              std::size_t* put) override;
  int size(Handle handle, std::int64_t* bytes) override;
  int truncate(Handle handle, std::int64_t bytes) override;
  int sync(Handle handle) override;
  int close(Handle handle) override;
  int remove(const char* path) override;
  int rename(const char* from, const char* to) override;
  int replace(const char* from, const char* to, Handle handle) override;
  int stat(const char* path, bool followLinks, EntryInfo* info) override;
  int list(const char* directory, EntryVisitor visit, void* context) override;
  int statHandle(Handle handle, EntryInfo* info) override;
  int removeEntry(const char* path) override;
  int takeAttributes(Handle handle, const EntryInfo* model) override;
  int duplicate(Handle handle, Handle* copy) override;

  // Names that runs race for.
  int createUnique(const char* directory, const char* prefix, const char* extension,
                   std::string* path, Handle* handle) override;
  int placeNew(const char* from, const char* to, bool* taken) override;
  int makeDirectory(const char* path, const char* like, bool* taken) override;
  int removeDirectory(const char* path) override;
  int moveNew(const char* from, const char* to, bool* taken) override;
  int shareLike(Handle handle, const char* directory, bool writersOnly) override;

  // Drives.
  std::size_t driveLength(const char* name) override;

  // Turns and holds.
  int openHold(const char* path, bool followLinks, Handle* handle) override;
  HoldAttempt tryHold(Handle handle, int* error) override;

  // The console the screen console draws on.
  int openTerminal(TerminalHandle* handle) override;
  bool terminalSize(TerminalHandle handle, int* columns, int* rows) override;
  int enterRunModes(TerminalHandle handle) override;
  void restoreModes(TerminalHandle handle) override;
  int drawTerminal(TerminalHandle handle, const TerminalDrawing& drawing) override;
  bool queryCursor(TerminalHandle handle, int waitMs, int* column, int* row) override;
  void discardInput(TerminalHandle handle) override;
  bool showsStandardOutput(TerminalHandle handle) override;
  void closeTerminal(TerminalHandle handle) override;
  void requestTick(int milliseconds, void (*tick)()) override;
  void cancelTick() override;

 private:
  // One handle the host gave out.
  struct Slot {
    bool inUse = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // A hold opened by name: closed while another run holds the file, and
    // opened again by its name for the next attempt.
    bool hold = false;
    bool followLinks = false;
    std::wstring path;
    // Whether the hold's handle may write the file, as only a handle that may
    // takes the hold's lock.
    bool mayWrite = false;
    // Given up at a replacement of the file it was open on, or at the removal
    // of the file the run made under `made`.
    bool givenUp = false;
    // The name of a file the run made as its own (createUnique), as given to
    // the system.
    std::wstring made;
    // The kind of file the handle is open on, once asked.
    DWORD type = FILE_TYPE_UNKNOWN;
    // The volume of the file, when it was opened.
    DWORD volume = 0;
  };

  // What the screen console's terminal is: the console's screen buffer and
  // its input, and what the run found there at its start.
  struct Console {
    HANDLE output = INVALID_HANDLE_VALUE;
    HANDLE input = INVALID_HANDLE_VALUE;
    bool modesSaved = false;
    DWORD savedInputMode = 0;
    // The attribute of the cell under the cursor when the run began: every
    // cell the run writes takes it, as DOS's console wrote its text.
    WORD attribute = 0x07;
    // The screen buffer as last read: its size and its window, which only a
    // scroll changes. The cursor where the writes have put it, handed to the
    // console at the end of each write, and whether the console has it.
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    COORD cursor{0, 0};
    bool cursorShown = true;
    // Cells of one row written since the last console operation, from the
    // column `cellsLeft` of the row `cellsRow`, not yet handed to the console.
    std::vector<CHAR_INFO> cells;
    SHORT cellsRow = 0;
    SHORT cellsLeft = 0;
  };

  Handle Keep(HANDLE handle, DWORD volume = 0);
  // Closes the handle behind a slot and frees the slot: close, without the
  // test seam (the terminal's, which nothing checks, closes so too).
  int Release(Handle handle);
  // The HANDLE behind a slot, a parked hold opened again; INVALID_HANDLE_VALUE
  // with the last error set when there is none.
  HANDLE Real(Handle handle);
  Slot* SlotOf(Handle handle);
  // Whether the handle is open on a file of a disk, which has positions.
  bool OnDisk(Handle handle, HANDLE real);
  int Describe(HANDLE handle, DWORD volume, EntryInfo* info);
  // The volume a handle's file was opened on, or 0.
  DWORD VolumeOf(Handle handle);
  int StatWith(const std::wstring& path, DWORD flags, const char* call, EntryInfo* info);
  int IsAt(Handle handle, const std::wstring& path, bool* same);
  int FollowedPath(const char* path, std::wstring& followed);
  int CreateExclusive(const std::wstring& path, DWORD access, HANDLE* created);
  int CreateOrEmpty(const char* path, Handle* handle);
  int CreateNew(const char* path, const char* call, Handle* handle);
  int OpenHoldHandle(const std::wstring& path, bool followLinks, HANDLE* opened, bool* mayWrite);
  // Gives up this run's handles on the file `identity` names (before the
  // file is replaced, which Windows refuses while it is open).
  void GiveUpHandlesOn(const FileIdentity& identity);
  // Gives up this run's handles on the file it made under the name `path`
  // (before that name is removed).
  void GiveUpHandlesMadeAt(const std::wstring& path);
  LockAttempt TryLockOn(HANDLE handle, const char* call, int* error);
  // Whether a handle that may write the file is open on it anywhere.
  int OpenForWriting(const std::wstring& path, bool followLinks, bool* open);
  // `put` counts the bytes that reached it, whatever failed.
  int WriteStandard(DWORD which, const std::uint8_t* bytes, int count, int* put);

  // The screen console's steps as console operations.
  void PlaceCursor(int column, int row);
  int WriteGlyphs(const std::uint8_t* glyphs, int bytes);
  int WriteCells(const std::wstring& text);
  int FlushCells();
  int ScrollUp();
  int ClearWindow();
  int ShowCursor();
  int ReadBuffer();

  std::vector<Slot> slots_;
  Console console_;
};

}  // namespace qlt
