// The POSIX host: the system's own calls behind every operation of the host
// interface. Internal to the posix host, save for the class itself, which a
// test derives from to make one operation act otherwise.
#pragma once

#include <string>

#include "common/host/host.h"

namespace qlt {

class PosixHost : public Host {
 public:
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
  int createUnique(const char* directory, const char* prefix, const char* extension,
                   std::string* path, Handle* handle) override;
  int placeNew(const char* from, const char* to, bool* taken) override;
  int makeDirectory(const char* path, const char* like, bool* taken) override;
  int removeDirectory(const char* path) override;
  int moveNew(const char* from, const char* to, bool* taken) override;
  int shareLike(Handle handle, const char* directory, bool writersOnly) override;
  int openHold(const char* path, bool followLinks, Handle* handle) override;
  HoldAttempt tryHold(Handle handle, int* error) override;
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
};

namespace posix {

// The most bytes a step of the screen console's drawing takes as control
// sequences: a row of glyphs of three bytes each.
inline constexpr int kLongestEncodedStep = 3 * 1000;

// Writes the control sequences (ECMA-48) and glyphs that make a terminal do
// `step` to `out`, which has room for kLongestEncodedStep bytes, and gives how
// many (EncodedLength of the step).
int EncodeStep(const TerminalStep& step, const std::uint8_t* text, std::uint8_t* out);

// The descriptor behind a file's or the terminal's handle.
inline int Fd(Handle handle) { return static_cast<int>(handle); }
inline int Fd(TerminalHandle terminal) { return static_cast<int>(terminal); }

// Runs `open`, which gives a descriptor, and hands it over as a handle of
// its kind (Handle, TerminalHandle).
template <typename Kind, typename Open>
int GiveHandle(Kind* handle, Open&& open) {
  int fd = -1;
  const int error = open(&fd);
  if (error == 0) *handle = static_cast<Kind>(fd);
  return error;
}

// Gives the entry `from` the name `to` only while no entry stands at `to`
// (EEXIST then), as rename(2) otherwise does: where the system has such a
// rename (Linux's renameat2 with RENAME_NOREPLACE). Elsewhere, or on a file
// system that takes no flags for a rename, it fails with ENOSYS or EINVAL,
// and each caller takes its own way without it.
int RenameNoReplace(const char* from, const char* to);

// The unique part of a new name (common/host/unique_name.h), from this process
// and the clock, for the attempt'th try.
std::string UniquePart(unsigned attempt);
// `name` in `directory` ("." or empty: the working directory).
std::string Join(const char* directory, const std::string& name);

// The system's error number for an errno value.
int ErrorNumberFromErrno(int hostError);

// True, with errno set as the call itself would set it, when the test seam
// makes the call `call` fail instead of being made: "Fails("Create.fstat") ||
// fstat(...) != 0" reads as the call and its check.
bool Fails(const char* call);

}  // namespace posix

}  // namespace qlt
