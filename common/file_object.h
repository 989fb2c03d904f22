// Files as the tools use them: a file object bound to a name, opened as a text
// file (read or written line by line through a 128-byte buffer) or as a record
// file of a fixed record size. Every operation here except BindFileName,
// UseLargeBlocks and ProbeExists is checked: a failure ends the tool by the
// failure stop. ProbeExists gives its answer, found or not found, and ends
// the tool by the failure stop only when it could not look.
#pragma once

#include <cstdint>

#include "common/counted_string.h"
#include "common/host/host.h"
#include "common/location.h"
#include "common/long_text.h"

namespace qlt {

enum class FileState { kClosed, kTextReading, kTextWriting, kRecord };

// What the large blocks (common/file_block.cpp) keep in a file object, and
// only they write: whether it uses them, and which block, and which use of
// that block, is its own (-1: none).
struct FileBlockLink {
  bool largeBlocks = false;
  int block = -1;
  std::uint64_t blockUse = 0;
};

// A file object's state is written by the operations of this file alone
// (common/file_object.cpp); the rest of the layer reads it, and starts or
// ends its own ways of opening one, through the functions at the end.
class FileObject {
 public:
  static constexpr int kBufferSize = 128;

 private:
  friend struct FileObjectFields;
  struct Fields {
    // The whole name, as the tool built it.
    NameText name;
    bool bound = false;
    FileState state = FileState::kClosed;
    Handle handle = kNoHandle;
    // Record files.
    int recordSize = 0;
    std::int64_t position = 0;
    // Text files: the buffer, how much of it holds data and, when reading,
    // how much of that has been taken; `atEnd` once the file has no more
    // bytes.
    std::uint8_t buffer[kBufferSize] = {};
    int bufferFill = 0;
    int bufferTaken = 0;
    bool atEnd = false;
    // While the run holds the file (common/held_file.h): a handle of its own
    // that keeps the hold, open until the process ends, whatever becomes of
    // the file object's open state; none when the file is not held.
    Handle holdHandle = kNoHandle;
    // Which file is open, when the open learned it, and whether it is a
    // regular file.
    bool identityKnown = false;
    FileIdentity identity{};
    bool regular = false;
    // TakeAttributesOf: the owner, group and mode of the file to replace, as
    // this held file took them before its flush.
    bool attributesTaken = false;
    std::uint32_t takenOwner = 0;
    std::uint32_t takenGroup = 0;
    std::uint32_t takenMode = 0;
    // UseLargeBlocks: the open file's large block.
    FileBlockLink blocks;
    // NeverCreateOver: a create makes the file only where nothing stands.
    bool onlyNew = false;
  };
  Fields fields_;
};

// Binds the file object to `name`, kept whole. Touches nothing on disk.
void BindFileName(FileObject& file, TextView name);

// For a file the run works through from one end to the other, as the tools'
// runs do: from its next open on, the file object reads and writes a regular
// file through a block of 1 MiB in memory, so that a million records take a
// few dozen system calls instead of a million or two. The outcome of the run
// is the same in every way: the bytes of every file and of standard output
// after it ends, however it ends, the screen, the failure line's place and the
// exit code. What the run writes reaches the file when the block is full, by
// the next operation that could show it elsewhere (standard output's
// hand-over, a create, a flush, a close, a name's change) and by the run's
// end; a write that fails there ends the run by the failure stop at the place
// of the operation whose bytes failed, as it would have without the block,
// and the screen is taken back to what it showed then. Touches nothing on
// disk.
void UseLargeBlocks(FileObject& file);

// For a file the tool has looked for and found missing, so that it is never
// written over: from its next create on, the file object is created only
// where nothing stands at its name, never through a symbolic link. Anything
// put there since the tool looked ends the tool by the failure stop with 5,
// at the create, and nothing is changed. Touches nothing on disk.
void NeverCreateOver(FileObject& file);

// True when at least one directory entry of any kind matches the path's last
// component ("?" and "*" are wildcards); false when none does, or a directory
// of the path is not there. A status or a listing the host could not give is
// no answer: the tool ends by the failure stop with its error, at `site`, so
// that a file is never taken for missing because it could not be looked at.
// Not counted among the checked operations.
bool ProbeExists(TextView path, const CallSite& site = CallSite::current());

// Text files. A text being read may have DOS or Unix line ends: a line ends at
// CR LF, at a carriage return alone or at a line feed alone, and the text ends
// at the first Ctrl-Z or the end of the file. EndLine writes CR LF, so a text
// written here is a DOS text.
void OpenTextForReading(FileObject& file, const CallSite& site = CallSite::current());
void CreateTextFile(FileObject& file, const CallSite& site = CallSite::current());

void ReadTextBytes(FileObject& file, std::uint8_t* chars, std::uint8_t& length, int capacity,
                   const CallSite& site);
void ReadTextLineBytes(FileObject& file, std::uint8_t* chars, std::uint8_t& length, int capacity,
                       const CallSite& site);

// Takes bytes up to the next carriage return, line feed or Ctrl-Z, at most N
// of them; the byte it stops at is not taken.
template <int N>
void ReadText(FileObject& file, CountedString<N>& target,
              const CallSite& site = CallSite::current()) {
  ReadTextBytes(file, target.chars, target.length, N, site);
}

// Skips up to and including the next carriage return or line feed, and a line
// feed right after a carriage return; stops in front of a Ctrl-Z.
void SkipLine(FileObject& file, const CallSite& site = CallSite::current());

// ReadText followed by SkipLine.
template <int N>
void ReadTextLine(FileObject& file, CountedString<N>& target,
                  const CallSite& site = CallSite::current()) {
  ReadTextLineBytes(file, target.chars, target.length, N, site);
}

void ReadLongTextLineBytes(FileObject& file, std::uint8_t* chars, std::uint16_t& length,
                           int capacity, const CallSite& site);

// A line that holds a name: ReadTextLine with the capacity of a long text.
template <int N>
void ReadTextLine(FileObject& file, LongText<N>& target,
                  const CallSite& site = CallSite::current()) {
  ReadLongTextLineBytes(file, target.chars, target.length, N, site);
}

// True when the next byte is Ctrl-Z or there is none. Consumes nothing.
bool AtTextEnd(FileObject& file, const CallSite& site = CallSite::current());

void WriteText(FileObject& file, TextView text, const CallSite& site = CallSite::current());
void WriteNumber(FileObject& file, std::int64_t value, const CallSite& site = CallSite::current());
void EndLine(FileObject& file, const CallSite& site = CallSite::current());

// Record files. A held file is opened only when its name still leads to the
// file held; otherwise it fails with 32.
void OpenRecordFile(FileObject& file, int recordSize, const CallSite& site = CallSite::current());
void CreateRecordFile(FileObject& file, int recordSize, const CallSite& site = CallSite::current());
std::uint32_t RecordCount(FileObject& file, const CallSite& site = CallSite::current());
void SeekRecord(FileObject& file, std::uint32_t n, const CallSite& site = CallSite::current());
void ReadRecord(FileObject& file, void* buffer, const CallSite& site = CallSite::current());
void WriteRecord(FileObject& file, const void* buffer, const CallSite& site = CallSite::current());

// Many records at a time, for a run that works through a record file with
// large blocks: each gives how many records it took, those its block already
// holds, and each record taken counts as the checked operations it stands
// for, with the very outcome of those operations made one by one: the same
// bytes kept for the same writes, at `writeSite`, the place of the caller's
// own WriteRecord. None is taken, and the caller goes on one by one, where
// the operations could do more than that: when the test seam fails or logs
// one of them, a break request waits, or the next record is not held.
//
// ChangeHeldRecords: the next records from the current one, at most `most`,
// changed in place by `change`; each counts as ReadRecord, SeekRecord back to
// it, and WriteRecord at `writeSite`. No record is copied.
std::uint32_t ChangeHeldRecords(FileObject& file, std::uint32_t most,
                                void (*change)(std::uint8_t* record), const CallSite& writeSite);
// CopyHeldRecords: the next records of `from`, at most `most` and up to the
// first that `keep` refuses (which is left unread), each written to `to`
// behind the records written there before; each counts as ReadRecord of
// `from` and WriteRecord to `to` at `writeSite`. Only behind a record that the
// caller's WriteRecord wrote to `to` at `writeSite`.
std::uint32_t CopyHeldRecords(FileObject& from, FileObject& to, std::uint32_t most,
                              bool (*keep)(const std::uint8_t* record), const CallSite& writeSite);

// LinesFromHeldRecords: the next records of the record file `from`, at most
// `most`, each a counted string that fills its record, written to the text
// file `to` as its text (as many characters as its length byte gives, never
// more than the record holds) and a line end; each counts as ReadRecord of
// `from`, WriteText to `to` at `textSite` and EndLine at `lineEndSite`, the
// places of the caller's own WriteText and EndLine, and after each the
// caller's `eachLine` is called, as the caller's steps after its EndLine
// would be; it must not use either file. Only while the text's pieces go
// right behind what `to`'s block keeps; none is taken, and the caller goes on
// one by one, as with CopyHeldRecords.
struct EachLine {
  void* context;
  void (*call)(void* context);
};
std::uint32_t LinesFromHeldRecords(FileObject& from, FileObject& to, std::uint32_t most,
                                   const CallSite& textSite, const CallSite& lineEndSite,
                                   EachLine eachLine);

// Both kinds.
void CloseFileObject(FileObject& file, const CallSite& site = CallSite::current());
void DeleteBoundFile(FileObject& file, const CallSite& site = CallSite::current());
// Renames to `newName`; never replaces an existing file.
void RenameBoundFile(FileObject& file, TextView newName,
                     const CallSite& site = CallSite::current());

// Hands everything written to an open file to stable storage.
void FlushFileObject(FileObject& file, const CallSite& site = CallSite::current());
// For a held file that is to take the place of the held file `target`
// (ReplaceWithBoundFile): gives it the target's owner, group and mode now, so
// that its flush next hands them to stable storage with its bytes, in one
// flush, and the replacement need not flush it again. Does nothing unless
// both are held. Not counted among the checked operations; a failure ends
// the tool by the failure stop at `site`.
void TakeAttributesOf(FileObject& file, const FileObject& target,
                      const CallSite& site = CallSite::current());
// Puts the bound file in the place of the existing file that `target` is bound
// to, in one atomic step, then makes the change durable. The target may not be
// read-only; it must be on the same device. When the target's name is a
// symbolic link, the file it leads to is the one replaced, and the link stays.
// A held bound file first takes the target's owner, group and mode, so the
// file in the place is the same to everyone who used the old one, and hands
// them to stable storage with its bytes; where TakeAttributesOf gave it those
// before its flush, they stand already.
//
// When the run holds both files, the bound file must still be at its name and
// the target's name must still lead to the file held (so the new file is
// what the run made of that one): otherwise it fails with 5 or 32 and changes
// nothing, and the bound file's hold then goes with it into the place.
//
// When the step itself fails, both files are as they were. When only making
// it durable fails, the bound file already holds the target's place (a
// complete file either way), and the failure is reported because the change
// may not survive a loss of power. On success the file object is bound to the
// target's name.
void ReplaceWithBoundFile(FileObject& file, const FileObject& target,
                          const CallSite& site = CallSite::current());

// ---- For the rest of the layer: what it reads of a file object, and the
// steps of its own ways of opening one.

// The name the file object is bound to, whole, as the tool built it: the one
// call through which the tools and the layer read it.
const NameText& FileNameOf(const FileObject& file);
bool IsBound(const FileObject& file);
FileState StateOf(const FileObject& file);
// The open file's handle; kNoHandle while the object is closed.
Handle OpenHandleOf(const FileObject& file);
// The record size the object was last opened with (0 for a text file).
int RecordSizeOf(const FileObject& file);

// The handle that keeps the run's hold on the file (common/held_file.h), or
// kNoHandle; KeepHold gives the object that handle, for the rest of the
// process.
Handle HoldHandleOf(const FileObject& file);
void KeepHold(FileObject& file, Handle hold);

// Which file is open and whether it is a regular file: as the open learned
// it, or, when the open did not, from the open file's status, read once now
// (a failure at `site`).
// `length` is the file's length when this call is the first to look at the
// open file (a file the run has just made), otherwise -1.
struct OpenedFile {
  FileIdentity identity;
  bool regular;
  std::int64_t length;
};
OpenedFile OpenedFileOf(FileObject& file, const CallSite& site);

// The large blocks' own part of the object (common/file_block.cpp).
FileBlockLink& BlockLinkOf(FileObject& file);
const FileBlockLink& BlockLinkOf(const FileObject& file);

// For the layer's own ways of opening a file object (common/held_file.cpp,
// common/racing_names.cpp): closes an open one (its writes handed over, a
// text's buffer dropped), with a failure at `site`; starts a record file's
// open state on `handle`, at record 0; starts a text file's open state
// (reading or writing) on `handle`, at its start, without a block, with the
// status the open read (or none); and closes an open one on the way to the
// failure stop, where a failure of the close changes nothing.
void CloseBeforeReopen(FileObject& file, const CallSite& site);
void StartRecordFile(FileObject& file, Handle handle, int recordSize, const CallSite& site);
void StartTextFile(FileObject& file, FileState state, Handle handle, const EntryInfo* info);
void DropOpenFile(FileObject& file);

// Takes what the text buffer of a file open for reading still holds, then
// reads the rest straight from the file behind it, whatever the bytes' values
// (common/raw_text.h); gives 0 or the error number.
int TakeRawTextBytes(FileObject& file, std::uint8_t* chars, std::uint8_t& length, int capacity);

}  // namespace qlt
