// The host in memory: a whole host with nothing of the system beneath it, so
// that a fuzz target or a test can run a whole program, once per input, on
// files it made, and look at every file afterwards, without touching the real
// disk or needing any right on it.
//
// Paths are taken as the layer hands them over: components separated by "/",
// relative to the current directory, which is the disk's top. ".", ".." and
// empty components are resolved here; nothing exists above the top, and an
// absolute path names nothing but the empty root. Names are exact: the
// layer's DOS rules find a name in another case of its letters themselves.
//
// The terminal is 80 by 25 with its cursor at the top left and takes every
// drawing, which nothing looks at; every hold is free, and a turn is never held by another run (no
// other run is ever on this host); standard output and standard error are kept; the clock moves
// only when a run pauses.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/host/host.h"

namespace qlt {

class MemoryHost final : public Host {
 public:
  struct File {
    std::string bytes;
    bool readOnly = false;
  };

  MemoryHost();
  ~MemoryHost() override;

  // Empties the disk (the top directory stays), the captured output and the
  // break request.
  void Reset();
  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, const std::string& bytes, bool readOnly = false);
  // The files now on the disk by path (directories are not included).
  std::map<std::string, File> Files() const;
  // The paths of the files opened or created, in order.
  const std::vector<std::string>& Opened() const;
  // How many handles are open (a held file's hold among them).
  int OpenHandles() const;
  const std::string& StandardOutput() const { return standardOutput_; }
  const std::string& StandardError() const { return standardError_; }
  void RequestBreak() { breakRequested_ = true; }

  void ignoreBrokenPipe() override {}
  int keepStandardHandlesOpen() override { return 0; }
  int commandTail(int argc, char** argv, std::uint8_t* tail, int capacity) override;
  OutputKind standardOutputKind() override { return OutputKind::kFile; }
  int writeStandardOutput(const std::uint8_t* bytes, int count, int* put) override;
  int writeStandardError(const std::uint8_t* bytes, int count) override;
  void watchBreak() override {}
  bool breakPending() override { return breakRequested_; }
  std::int64_t monotonicNanoseconds() override { return clock_; }
  void pauseNanoseconds(std::int64_t nanoseconds) override { clock_ += nanoseconds; }
  // The only process on this host, which never ends while a run looks.
  std::string processMark() override { return "MEMORY"; }
  bool processGone(const char*) override { return false; }
  std::uint32_t processNumber() override { return 1; }
  bool processNumberGone(std::uint32_t) override { return false; }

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
  int enterRunModes(TerminalHandle) override { return 0; }
  void restoreModes(TerminalHandle) override {}
  int drawTerminal(TerminalHandle, const TerminalDrawing&) override { return 0; }
  bool queryCursor(TerminalHandle handle, int waitMs, int* column, int* row) override;
  void discardInput(TerminalHandle) override {}
  // Standard output is kept apart, never shown on this terminal.
  bool showsStandardOutput(TerminalHandle) override { return false; }
  void closeTerminal(TerminalHandle) override {}
  // What the terminal shows is never looked at: there is nothing to tick for.
  void requestTick(int, void (*)()) override {}
  void cancelTick() override {}

 private:
  class Disk;
  std::unique_ptr<Disk> disk_;
  std::string standardOutput_;
  std::string standardError_;
  bool breakRequested_ = false;
  std::int64_t clock_ = 0;
};

}  // namespace qlt
