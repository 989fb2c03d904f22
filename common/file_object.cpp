#include "common/file_object.h"

#include <cstring>
#include <string>

#include "common/checked.h"
#include "common/decimal.h"
#include "common/dos_names.h"
#include "common/error_numbers.h"
#include "common/file_block.h"
#include "common/installed_host.h"
#include "common/write_order.h"

namespace qlt {

// The one way into a file object's fields: for this file's operations alone.
struct FileObjectFields {
  static auto& Of(FileObject& file) { return file.fields_; }
  static const auto& Of(const FileObject& file) { return file.fields_; }
};

namespace {

auto& Of(FileObject& file) { return FileObjectFields::Of(file); }
const auto& Of(const FileObject& file) { return FileObjectFields::Of(file); }

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kTextEnd = 26;  // Ctrl-Z

bool IsOpen(const FileObject& file) { return Of(file).state != FileState::kClosed; }

// Hands the text buffer of a file open for writing to the file, at the place
// of the operation that fills it or closes the file.
int HandOverBuffer(FileObject& file, const CallSite& site) {
  auto& f = Of(file);
  if (f.bufferFill == 0) return 0;
  std::size_t put = 0;
  int error =
      WriteThrough(file, f.position, f.buffer, static_cast<std::size_t>(f.bufferFill), &put, site);
  f.position += static_cast<std::int64_t>(put);
  f.bufferFill = 0;
  return error;
}

// Closes the file object: hands over what a text file still buffers, and what
// its block still keeps, then closes the handle. The object is closed
// afterwards whatever failed.
int CloseHandle(FileObject& file, const CallSite& site) {
  auto& f = Of(file);
  int error = f.state == FileState::kTextWriting ? HandOverBuffer(file, site) : 0;
  if (error == 0) HandOverAndRelease(file);
  int closeError = TheHost().close(f.handle);
  f.state = FileState::kClosed;
  f.handle = kNoHandle;
  f.blocks.block = -1;
  return error != 0 ? error : closeError;
}

// `info` is the open file's status, when the open read it.
void StartState(FileObject& file, FileState state, Handle handle, int recordSize,
                const EntryInfo* info) {
  auto& f = Of(file);
  f.state = state;
  f.handle = handle;
  f.recordSize = recordSize;
  f.position = 0;
  f.bufferFill = 0;
  f.bufferTaken = 0;
  f.atEnd = false;
  f.identityKnown = info != nullptr;
  f.identity = info != nullptr ? info->identity : FileIdentity{};
  f.regular = info != nullptr && info->kind == EntryKind::kRegular;
  f.blocks.block = -1;
}

// The common steps of every open and create: the object must be bound, an
// open one is closed first, and the name is found on the host.
int PrepareOpen(FileObject& file, bool creating, std::string& path, const CallSite& site) {
  auto& f = Of(file);
  if (!f.bound) return error::kFileNotBound;
  if (IsOpen(file)) {
    int error = CloseHandle(file, site);
    if (error != 0) return error;
  }
  return creating ? ResolveForCreate(f.name, path) : ResolveExisting(f.name, path);
}

// Whether the file just opened is the one the file object holds (or it holds
// none).
int CheckHeld(const FileObject& file, const EntryInfo& opened) {
  if (Of(file).holdHandle == kNoHandle) return 0;
  EntryInfo held{};
  int error = TheHost().statHandle(Of(file).holdHandle, &held);
  if (error == 0 && !(held.identity == opened.identity)) error = error::kSharingViolation;
  return error;
}

int OpenExisting(FileObject& file, OpenMode mode, FileState state, int recordSize,
                 const CallSite& site) {
  std::string path;
  int error = PrepareOpen(file, false, path, site);
  Handle handle = kNoHandle;
  EntryInfo info{};
  if (error == 0) error = TheHost().open(path.c_str(), mode, &handle, &info);
  if (error == 0) {
    error = CheckHeld(file, info);
    if (error != 0) TheHost().close(handle);
  }
  if (error == 0) StartState(file, state, handle, recordSize, &info);
  return error;
}

int CreateNew(FileObject& file, FileState state, int recordSize, const CallSite& site) {
  // A new file is a change others may see: the writes before it go first.
  HandOverPendingWrites();
  std::string path;
  int error = PrepareOpen(file, true, path, site);
  Handle handle = kNoHandle;
  if (error == 0) {
    error = TheHost().create(path.c_str(),
                             Of(file).onlyNew ? CreateHow::kOnlyNew : CreateHow::kOrEmpty, &handle);
  }
  if (error == 0) StartState(file, state, handle, recordSize, nullptr);
  return error;
}

// Reads the next piece of a text into the buffer, as much as it holds.
int FillBuffer(FileObject& file) {
  auto& f = Of(file);
  std::size_t got = 0;
  int error = ReadThrough(file, f.position, f.buffer, FileObject::kBufferSize, &got);
  if (error != 0) return error;
  f.position += static_cast<std::int64_t>(got);
  f.bufferFill = static_cast<int>(got);
  f.bufferTaken = 0;
  f.atEnd = got == 0;
  return 0;
}

// The next byte of a text being read, without taking it: the physical end of
// the file reads as Ctrl-Z.
int PeekByte(FileObject& file, std::uint8_t& byte) {
  auto& f = Of(file);
  if (f.bufferTaken == f.bufferFill && !f.atEnd) {
    int error = FillBuffer(file);
    if (error != 0) return error;
  }
  byte = f.bufferTaken < f.bufferFill ? f.buffer[f.bufferTaken] : kTextEnd;
  return 0;
}

// A line ends at CR LF, at a CR alone or at an LF alone, so that text from a
// DOS editor and from a Unix one reads the same; the text ends at Ctrl-Z.
bool EndsLine(std::uint8_t byte) { return byte == kCarriageReturn || byte == kLineFeed; }
bool EndsText(std::uint8_t byte) { return EndsLine(byte) || byte == kTextEnd; }

// How many of the `most` bytes from `from` on come before the first that ends
// a line or the text. Eight bytes at a time: CR (13), LF (10) and Ctrl-Z (26)
// are all below 27, and one test tells whether eight bytes hold any byte
// below 27; only those eight are then looked at one by one.
int OrdinaryBytes(const std::uint8_t* from, int most) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  int n = 0;
  while (n < most) {
    if (n + 8 <= most) {
      std::uint64_t eight = 0;
      std::memcpy(&eight, from + n, sizeof eight);
      if (((eight - 27 * kOnes) & ~eight & 0x80 * kOnes) == 0) {
        n += 8;
        continue;
      }
    }
    const int stop = n + 8 < most ? n + 8 : most;
    for (; n < stop; ++n) {
      if (EndsText(from[n])) return n;
    }
  }
  return n;
}

// Takes the line's characters, at most `capacity`; stops in front of a line
// end or Ctrl-Z without taking it. The buffer is searched a stretch at a time.
int ReadTextInto(FileObject& file, std::uint8_t* chars, std::uint8_t& length, int capacity) {
  auto& f = Of(file);
  if (f.state != FileState::kTextReading) return error::kNotOpenForInput;
  int taken = 0;
  while (taken < capacity) {
    if (f.bufferTaken == f.bufferFill) {
      if (f.atEnd) break;
      int error = FillBuffer(file);
      if (error != 0) return error;
      if (f.atEnd) break;
    }
    const std::uint8_t* from = f.buffer + f.bufferTaken;
    const int room = capacity - taken;
    const int there = f.bufferFill - f.bufferTaken;
    const int most = there < room ? there : room;
    const int n = OrdinaryBytes(from, most);
    std::memcpy(chars + taken, from, static_cast<std::size_t>(n));
    taken += n;
    f.bufferTaken += n;
    if (n < most) break;
  }
  length = static_cast<std::uint8_t>(taken);
  return 0;
}

// ReadTextInto for a capacity past a counted string's: the line is taken in
// pieces of at most 255 bytes until a piece stops short of its capacity.
int ReadLongTextInto(FileObject& file, std::uint8_t* chars, std::uint16_t& length, int capacity) {
  constexpr int kPiece = 255;
  int taken = 0;
  for (;;) {
    const int want = capacity - taken < kPiece ? capacity - taken : kPiece;
    std::uint8_t got = 0;
    int error = want > 0 ? ReadTextInto(file, chars + taken, got, want) : 0;
    if (error != 0) return error;
    taken += got;
    if (got < want || want == 0) break;
  }
  length = static_cast<std::uint16_t>(taken);
  return 0;
}

// Takes the rest of the line and its line end: up to and including the next
// CR or LF, and an LF right behind a CR with it (one CR LF is one line end, so
// "a\r\n\nb" still has its empty middle line). A Ctrl-Z is never taken.
int SkipToNextLine(FileObject& file) {
  auto& f = Of(file);
  if (f.state != FileState::kTextReading) return error::kNotOpenForInput;
  std::uint8_t byte = 0;
  for (;;) {
    int error = PeekByte(file, byte);
    if (error != 0 || byte == kTextEnd) return error;
    ++f.bufferTaken;
    if (EndsLine(byte)) break;
    // The rest of the stretch up to its next line end or Ctrl-Z at once.
    f.bufferTaken += OrdinaryBytes(f.buffer + f.bufferTaken, f.bufferFill - f.bufferTaken);
  }
  if (byte == kLineFeed) return 0;
  int error = PeekByte(file, byte);
  if (error == 0 && byte == kLineFeed) ++f.bufferTaken;
  return error;
}

// Fills the buffer a stretch at a time; each full buffer is handed over at
// the place of the operation that filled it.
int PutText(FileObject& file, const std::uint8_t* bytes, int count, const CallSite& site) {
  auto& f = Of(file);
  if (f.state != FileState::kTextWriting) return error::kNotOpenForOutput;
  while (count > 0) {
    const int room = FileObject::kBufferSize - f.bufferFill;
    const int n = count < room ? count : room;
    std::memcpy(f.buffer + f.bufferFill, bytes, static_cast<std::size_t>(n));
    f.bufferFill += n;
    bytes += n;
    count -= n;
    if (f.bufferFill == FileObject::kBufferSize) {
      int error = HandOverBuffer(file, site);
      if (error != 0) return error;
    }
  }
  return 0;
}

int RequireRecordFile(const FileObject& file) {
  return Of(file).state == FileState::kRecord ? 0 : error::kFileNotOpen;
}

}  // namespace

void BindFileName(FileObject& file, TextView name) {
  StoreText(Of(file).name, name);
  Of(file).bound = true;
}

void UseLargeBlocks(FileObject& file) { Of(file).blocks.largeBlocks = true; }

void NeverCreateOver(FileObject& file) { Of(file).onlyNew = true; }

bool ProbeExists(TextView path, const CallSite& site) {
  ActOnBreakAtOperation();
  NameText whole;
  StoreText(whole, path);
  bool found = false;
  Check(ProbePath(whole, found), site);
  return found;
}

void OpenTextForReading(FileObject& file, const CallSite& site) {
  Check(BeginChecked("OpenTextForReading", site), site);
  Check(OpenExisting(file, OpenMode::kReadOnly, FileState::kTextReading, 0, site), site);
  AttachBlock(file, site);
}

void CreateTextFile(FileObject& file, const CallSite& site) {
  Check(BeginChecked("CreateTextFile", site), site);
  Check(CreateNew(file, FileState::kTextWriting, 0, site), site);
  AttachBlock(file, site);
}

void ReadTextBytes(FileObject& file, std::uint8_t* chars, std::uint8_t& length, int capacity,
                   const CallSite& site) {
  Check(BeginChecked("ReadText", site), site);
  Check(ReadTextInto(file, chars, length, capacity), site);
}

void ReadTextLineBytes(FileObject& file, std::uint8_t* chars, std::uint8_t& length, int capacity,
                       const CallSite& site) {
  Check(BeginChecked("ReadTextLine", site), site);
  Check(ReadTextInto(file, chars, length, capacity), site);
  Check(SkipToNextLine(file), site);
}

void ReadLongTextLineBytes(FileObject& file, std::uint8_t* chars, std::uint16_t& length,
                           int capacity, const CallSite& site) {
  Check(BeginChecked("ReadTextLine", site), site);
  Check(ReadLongTextInto(file, chars, length, capacity), site);
  Check(SkipToNextLine(file), site);
}

void SkipLine(FileObject& file, const CallSite& site) {
  Check(BeginChecked("SkipLine", site), site);
  Check(SkipToNextLine(file), site);
}

bool AtTextEnd(FileObject& file, const CallSite& site) {
  Check(BeginChecked("AtTextEnd", site), site);
  if (Of(file).state != FileState::kTextReading) FailureStop(error::kNotOpenForInput, site);
  std::uint8_t byte = 0;
  Check(PeekByte(file, byte), site);
  return byte == kTextEnd;
}

void WriteText(FileObject& file, TextView text, const CallSite& site) {
  Check(BeginChecked("WriteText", site), site);
  Check(PutText(file, text.bytes, text.length, site), site);
}

void WriteNumber(FileObject& file, std::int64_t value, const CallSite& site) {
  Check(BeginChecked("WriteNumber", site), site);
  const DecimalText digits = FormatDecimal(value);
  Check(PutText(file, digits.bytes, digits.length, site), site);
}

void EndLine(FileObject& file, const CallSite& site) {
  static const std::uint8_t kLineEnd[] = {kCarriageReturn, kLineFeed};
  Check(BeginChecked("EndLine", site), site);
  // Mostly the line end goes into the buffer without filling it: its two
  // bytes are put in place, as PutText would put them.
  auto& f = Of(file);
  if (f.state == FileState::kTextWriting && f.bufferFill + 2 < FileObject::kBufferSize) {
    f.buffer[f.bufferFill] = kCarriageReturn;
    f.buffer[f.bufferFill + 1] = kLineFeed;
    f.bufferFill += 2;
    return;
  }
  Check(PutText(file, kLineEnd, 2, site), site);
}

void OpenRecordFile(FileObject& file, int recordSize, const CallSite& site) {
  Check(BeginChecked("OpenRecordFile", site), site);
  Check(OpenExisting(file, OpenMode::kReadWrite, FileState::kRecord, recordSize, site), site);
  AttachBlock(file, site);
}

void CreateRecordFile(FileObject& file, int recordSize, const CallSite& site) {
  Check(BeginChecked("CreateRecordFile", site), site);
  Check(CreateNew(file, FileState::kRecord, recordSize, site), site);
  AttachBlock(file, site);
}

std::uint32_t RecordCount(FileObject& file, const CallSite& site) {
  Check(BeginChecked("RecordCount", site), site);
  Check(RequireRecordFile(file), site);
  std::int64_t bytes = 0;
  Check(TheHost().size(Of(file).handle, &bytes), site);
  bytes = LengthThrough(file, bytes);
  std::int64_t records = bytes / Of(file).recordSize;
  return records > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(records);
}

void SeekRecord(FileObject& file, std::uint32_t n, const CallSite& site) {
  Check(BeginChecked("SeekRecord", site), site);
  Check(RequireRecordFile(file), site);
  Of(file).position = static_cast<std::int64_t>(n) * Of(file).recordSize;
}

void ReadRecord(FileObject& file, void* buffer, const CallSite& site) {
  auto& f = Of(file);
  Check(BeginChecked("ReadRecord", site), site);
  Check(RequireRecordFile(file), site);
  std::size_t got = 0;
  Check(ReadThrough(file, f.position, buffer, static_cast<std::size_t>(f.recordSize), &got), site);
  f.position += static_cast<std::int64_t>(got);
  if (got < static_cast<std::size_t>(f.recordSize)) FailureStop(error::kDiskRead, site);
}

void WriteRecord(FileObject& file, const void* buffer, const CallSite& site) {
  auto& f = Of(file);
  Check(BeginChecked("WriteRecord", site), site);
  Check(RequireRecordFile(file), site);
  std::size_t put = 0;
  int error =
      WriteThrough(file, f.position, buffer, static_cast<std::size_t>(f.recordSize), &put, site);
  f.position += static_cast<std::int64_t>(put);
  Check(error, site);
}

std::uint32_t ChangeHeldRecords(FileObject& file, std::uint32_t most,
                                void (*change)(std::uint8_t* record), const CallSite& writeSite) {
  constexpr long kOperationsEach = 3;  // ReadRecord, SeekRecord, WriteRecord
  if (Of(file).state != FileState::kRecord) return 0;
  const auto size = static_cast<std::size_t>(Of(file).recordSize);
  std::uint8_t* records = nullptr;
  const std::uint32_t held = HeldInPlace(file, Of(file).position, size, most, &records);
  if (held == 0 || !CountCheckedOperations(kOperationsEach * held)) return 0;
  for (std::uint32_t i = 0; i < held; ++i) change(records + i * size);
  KeepChangedInPlace(file, Of(file).position, size, held, writeSite);
  Of(file).position += static_cast<std::int64_t>(held * size);
  return held;
}

std::uint32_t CopyHeldRecords(FileObject& from, FileObject& to, std::uint32_t most,
                              bool (*keep)(const std::uint8_t* record), const CallSite& writeSite) {
  constexpr long kOperationsEach = 2;  // ReadRecord, WriteRecord
  if (Of(from).state != FileState::kRecord || Of(to).state != FileState::kRecord ||
      Of(from).recordSize != Of(to).recordSize) {
    return 0;
  }
  const auto size = static_cast<std::size_t>(Of(from).recordSize);
  const std::uint32_t room = RoomBehindKept(to, Of(to).position, size, writeSite);
  std::uint8_t* records = nullptr;
  const std::uint32_t held =
      HeldAhead(from, Of(from).position, size, room < most ? room : most, &records);
  std::uint32_t kept = 0;
  while (kept < held && keep(records + kept * size)) ++kept;
  if (kept == 0 || !CountCheckedOperations(kOperationsEach * kept)) return 0;
  KeepRecordsThrough(to, records, size, kept);
  Of(from).position += static_cast<std::int64_t>(kept * size);
  Of(to).position += static_cast<std::int64_t>(kept * size);
  return kept;
}

std::uint32_t LinesFromHeldRecords(FileObject& from, FileObject& to, std::uint32_t most,
                                   const CallSite& textSite, const CallSite& lineEndSite,
                                   EachLine eachLine) {
  constexpr long kOperationsEach = 3;  // ReadRecord, WriteText, EndLine
  constexpr int kPiece = FileObject::kBufferSize;
  auto& f = Of(to);
  if (Of(from).state != FileState::kRecord || f.state != FileState::kTextWriting) return 0;
  const auto size = static_cast<std::size_t>(Of(from).recordSize);
  const int textLimit = static_cast<int>(size) - 1;
  std::uint8_t* records = nullptr;
  const std::uint32_t held = HeldAhead(from, Of(from).position, size, most, &records);
  std::size_t room = 0;
  std::uint8_t* window = held > 0 ? TextWindow(to, f.position, &room) : nullptr;
  // A block too full for what the buffer holds moves on at the buffer's
  // hand-over: one by one.
  if (window == nullptr || static_cast<std::size_t>(f.bufferFill) > room) return 0;
  // The buffer is made where its pieces go, what it holds now first: each
  // full piece is then kept where it lies, at the place of the operation
  // that filled it, as its hand-over would have kept a copy there.
  std::memcpy(window, f.buffer, static_cast<std::size_t>(f.bufferFill));
  int fill = f.bufferFill;
  // Whether the block keeps a piece made here that has not been handed over.
  bool keeps = false;
  auto handOver = [&](const CallSite& site) {
    KeepWindowPiece(to, f.position, kPiece, site);
    keeps = true;
    f.position += kPiece;
    window += kPiece;
    room -= kPiece;
    fill -= kPiece;
  };
  std::uint32_t taken = 0;
  while (taken < held) {
    const std::uint8_t* record = records + taken * size;
    const int length = record[0] < textLimit ? record[0] : textLimit;
    // The whole line within the block, or the rest one by one.
    if (static_cast<std::size_t>(fill) + static_cast<std::size_t>(length) + 2 > room) break;
    if (!CountCheckedOperations(kOperationsEach)) break;
    std::memcpy(window + fill, record + 1, static_cast<std::size_t>(length));
    fill += length;
    while (fill >= kPiece) handOver(textSite);
    window[fill] = kCarriageReturn;
    window[fill + 1] = kLineFeed;
    fill += 2;
    if (fill >= kPiece) handOver(lineEndSite);
    Of(from).position += static_cast<std::int64_t>(size);
    ++taken;
    const WriteProgress before = KeptWriteProgress();
    eachLine.call(eachLine.context);
    // What the caller did may have handed the block's writes over: the
    // pieces still go where they would, or the rest goes one by one. While
    // the block keeps a piece made here, nothing changes it (or lets it go)
    // without handing that over or keeping another write first.
    const WriteProgress after = KeptWriteProgress();
    if (keeps && after.kept == before.kept && after.done == before.done) continue;
    keeps = false;
    if (taken < held && TextWindow(to, f.position, &room) != window) break;
  }
  std::memcpy(f.buffer, window, static_cast<std::size_t>(fill));
  f.bufferFill = fill;
  return taken;
}

void CloseFileObject(FileObject& file, const CallSite& site) {
  Check(BeginChecked("CloseFileObject", site), site);
  if (!IsOpen(file)) FailureStop(error::kFileNotOpen, site);
  Check(CloseHandle(file, site), site);
}

void DeleteBoundFile(FileObject& file, const CallSite& site) {
  Check(BeginChecked("DeleteBoundFile", site), site);
  if (!Of(file).bound) FailureStop(error::kFileNotBound, site);
  HandOverPendingWrites();
  std::string path;
  Check(ResolveExisting(Of(file).name, path), site);
  Check(TheHost().remove(path.c_str()), site);
}

void RenameBoundFile(FileObject& file, TextView newName, const CallSite& site) {
  auto& f = Of(file);
  Check(BeginChecked("RenameBoundFile", site), site);
  if (!f.bound) FailureStop(error::kFileNotBound, site);
  NameText target;
  StoreText(target, newName);
  HandOverPendingWrites();
  std::string from;
  std::string to;
  Check(ResolveExisting(f.name, from), site);
  Check(ResolveForCreate(target, to), site);
  Check(TheHost().rename(from.c_str(), to.c_str()), site);
  f.name = target;
}

void FlushFileObject(FileObject& file, const CallSite& site) {
  Check(BeginChecked("FlushFileObject", site), site);
  if (!IsOpen(file)) FailureStop(error::kFileNotOpen, site);
  if (Of(file).state == FileState::kTextWriting) Check(HandOverBuffer(file, site), site);
  HandOverPendingWrites();
  HandOver(file);
  Check(TheHost().sync(Of(file).handle), site);
}

void TakeAttributesOf(FileObject& file, const FileObject& target, const CallSite& site) {
  if (Of(file).holdHandle == kNoHandle || Of(target).holdHandle == kNoHandle) return;
  EntryInfo info{};
  Check(TheHost().statHandle(Of(target).holdHandle, &info), site);
  // A target that could not give up its place keeps its attributes to
  // itself: the replacement refuses it.
  if (info.isDirectory || info.readOnly) return;
  Check(TheHost().takeAttributes(Of(file).holdHandle, &info), site);
  Of(file).attributesTaken = true;
  Of(file).takenOwner = info.owner;
  Of(file).takenGroup = info.group;
  Of(file).takenMode = info.mode;
}

void CloseBeforeReopen(FileObject& file, const CallSite& site) {
  auto& f = Of(file);
  if (!IsOpen(file)) return;
  HandOverAndRelease(file);
  f.state = FileState::kClosed;
  const Handle handle = f.handle;
  f.handle = kNoHandle;
  Check(TheHost().close(handle), site);
}

void StartRecordFile(FileObject& file, Handle handle, int recordSize, const CallSite& site) {
  StartState(file, FileState::kRecord, handle, recordSize, nullptr);
  AttachBlock(file, site);
}

void StartTextFile(FileObject& file, FileState state, Handle handle, const EntryInfo* info) {
  StartState(file, state, handle, 0, info);
}

void DropOpenFile(FileObject& file) {
  auto& f = Of(file);
  TheHost().close(f.handle);
  f.state = FileState::kClosed;
  f.handle = kNoHandle;
}

const NameText& FileNameOf(const FileObject& file) { return Of(file).name; }
bool IsBound(const FileObject& file) { return Of(file).bound; }
FileState StateOf(const FileObject& file) { return Of(file).state; }
Handle OpenHandleOf(const FileObject& file) { return Of(file).handle; }
int RecordSizeOf(const FileObject& file) { return Of(file).recordSize; }
Handle HoldHandleOf(const FileObject& file) { return Of(file).holdHandle; }
void KeepHold(FileObject& file, Handle hold) { Of(file).holdHandle = hold; }

OpenedFile OpenedFileOf(FileObject& file, const CallSite& site) {
  auto& f = Of(file);
  std::int64_t length = -1;
  if (!f.identityKnown) {
    EntryInfo info{};
    Check(TheHost().statHandle(f.handle, &info), site);
    f.identityKnown = true;
    f.identity = info.identity;
    f.regular = info.kind == EntryKind::kRegular;
    length = info.size;
  }
  return OpenedFile{f.identity, f.regular, length};
}

FileBlockLink& BlockLinkOf(FileObject& file) { return Of(file).blocks; }
const FileBlockLink& BlockLinkOf(const FileObject& file) { return Of(file).blocks; }

// A short read is the file's end, which later text reads then see as Ctrl-Z.
int TakeRawTextBytes(FileObject& file, std::uint8_t* chars, std::uint8_t& length, int capacity) {
  auto& f = Of(file);
  if (f.state != FileState::kTextReading) return error::kNotOpenForInput;
  int taken = 0;
  while (taken < capacity && f.bufferTaken < f.bufferFill) {
    chars[taken++] = f.buffer[f.bufferTaken++];
  }
  if (taken < capacity && !f.atEnd) {
    std::size_t got = 0;
    int error = TheHost().readAt(f.handle, f.position, chars + taken,
                                 static_cast<std::size_t>(capacity - taken), &got);
    f.position += static_cast<std::int64_t>(got);
    taken += static_cast<int>(got);
    if (error != 0) return error;
    f.atEnd = taken < capacity;
  }
  length = static_cast<std::uint8_t>(taken);
  return 0;
}

void ReplaceWithBoundFile(FileObject& file, const FileObject& target, const CallSite& site) {
  auto& f = Of(file);
  Check(BeginChecked("ReplaceWithBoundFile", site), site);
  if (!f.bound || !Of(target).bound) FailureStop(error::kFileNotBound, site);
  HandOverPendingWrites();
  std::string from;
  std::string to;
  Check(ResolveExisting(f.name, from), site);
  EntryInfo info{};
  bool known = false;
  Check(ResolveForCreate(Of(target).name, to, &info, &known), site);
  // The file that gives up its place must be one that could be deleted.
  const int missing = known ? 0 : TheHost().stat(to.c_str(), true, &info);
  if (missing != error::kFileNotFound) Check(missing, site);
  if (missing == 0 && (info.isDirectory || info.readOnly)) FailureStop(error::kAccessDenied, site);
  // It must be the file this run held and made the new one from: another
  // program may have put another in its place meanwhile.
  if (missing == 0 && Of(target).holdHandle != kNoHandle) {
    EntryInfo held{};
    Check(TheHost().statHandle(Of(target).holdHandle, &held), site);
    if (!(held.identity == info.identity)) FailureStop(error::kSharingViolation, site);
    info = held;
  }
  // The new file is the target to everyone who used the old one: its owner,
  // its group, its mode, on stable storage before it takes the place. Those
  // it took before its flush stand there already, unless the target's
  // changed since.
  if (missing == 0 && f.holdHandle != kNoHandle &&
      !(f.attributesTaken && f.takenOwner == info.owner && f.takenGroup == info.group &&
        f.takenMode == info.mode)) {
    Check(TheHost().takeAttributes(f.holdHandle, &info), site);
    Check(TheHost().sync(f.holdHandle), site);
  }
  Check(TheHost().replace(from.c_str(), to.c_str(), f.holdHandle), site);
  f.name = Of(target).name;
}

}  // namespace qlt
