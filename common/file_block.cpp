#include "common/file_block.h"

#include <cstring>
#include <memory>
#include <vector>

#include "common/checked.h"
#include "common/installed_host.h"
#include "common/write_order.h"

namespace qlt {

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
// A tool keeps two files open at once; the rest read and write without.
constexpr int kBlocks = 4;

// Writes of the same size, each behind the one before, all made at one place;
// `first` is the first one's number among the run's writes through blocks.
struct KeptWrites {
  std::int64_t offset;
  std::uint32_t size;
  std::uint32_t count;
  std::uint64_t first;
  CallSite site;
};

bool SamePlace(const CallSite& a, const CallSite& b) {
  return a.line() == b.line() && a.column() == b.column() && a.file_name() == b.file_name();
}

struct Block {
  bool inUse = false;
  // Which use of the block a file object's is: a file object that outlived
  // its own finds none.
  std::uint64_t use = 0;
  Handle handle = kNoHandle;
  FileIdentity identity{};
  // The record size of a record file's block, 0 for a text's.
  int recordSize = 0;
  std::unique_ptr<std::uint8_t[]> bytes;
  // The file's length on disk, as far as the run knows it (a file it made,
  // and what it handed over since), or -1: whether a kept write lengthens
  // the file, and so can be taken back by cutting it.
  std::int64_t diskLength = -1;
  // bytes[0, valid) are the file's from `start` on, as read or written by
  // the run; `endSeen` when the file ends there.
  std::int64_t start = 0;
  std::size_t valid = 0;
  bool endSeen = false;
  // bytes[keptFrom, keptTo) are written but not yet handed over, by `writes`.
  std::size_t keptFrom = 0;
  std::size_t keptTo = 0;
  std::vector<KeptWrites> writes;
};

Block blocks[kBlocks];
std::uint64_t uses = 0;
// The block that holds writes, or -1. The writes through blocks are counted
// where the consoles learn how far the files have got (common/write_order.h).
int keeping = -1;

Block* BlockOf(const FileObject& file) {
  const FileBlockLink& link = BlockLinkOf(file);
  if (link.block < 0 || link.block >= kBlocks) return nullptr;
  Block& block = blocks[link.block];
  return block.inUse && block.use == link.blockUse ? &block : nullptr;
}

bool Keeps(const Block& block) { return block.keptTo > block.keptFrom; }

// A record write that failed part way leaves a piece of its record at the
// file's end (a full disk takes what fits of it): the piece is taken back,
// so that the file ends with the whole records before it, as a record file
// always ends. A record written over inside the file stays as the failed
// write left it. A failure here is not reported: the one being reported is
// the write's.
void TakeBackTornRecord(Handle handle, std::int64_t at, std::size_t size) {
  std::int64_t length = 0;
  if (TheHost().size(handle, &length) != 0) return;
  if (length > at && length < at + static_cast<std::int64_t>(size)) TheHost().truncate(handle, at);
}

// Takes back the kept writes from the one numbered `first` on, handed over
// already: they only lengthened the file (common/write_order.h), so the file
// is cut where the first of them began. A failure here is not reported: the
// one being reported is the output's.
void TakeBackWritesFrom(Block& block, std::uint64_t first) {
  for (const KeptWrites& writes : block.writes) {
    if (first >= writes.first + writes.count) continue;
    const std::uint64_t skipped = first > writes.first ? first - writes.first : 0;
    const std::int64_t at = writes.offset + static_cast<std::int64_t>(skipped * writes.size);
    TheHost().truncate(block.handle, at);
    block.diskLength = at;
    return;
  }
}

// Hands the kept writes to the file as one write; when that fails, makes them
// again one by one from the first whose bytes did not all reach the file. The
// block keeps nothing afterwards, whatever failed.
int HandOverBlock(Block& block, CallSite* failedAt) {
  if (!Keeps(block)) return 0;
  const std::int64_t from = block.start + static_cast<std::int64_t>(block.keptFrom);
  std::size_t put = 0;
  int error = TheHost().writeAt(block.handle, from, block.bytes.get() + block.keptFrom,
                                block.keptTo - block.keptFrom, &put);
  std::uint64_t done = KeptWriteProgress().kept;
  if (error != 0) {
    const std::int64_t reached = from + static_cast<std::int64_t>(put);
    error = 0;
    for (const KeptWrites& writes : block.writes) {
      for (std::uint32_t i = 0; i < writes.count && error == 0; ++i) {
        const std::int64_t at = writes.offset + static_cast<std::int64_t>(i) * writes.size;
        if (at + writes.size <= reached) continue;
        std::size_t again = 0;
        error = TheHost().writeAt(block.handle, at, block.bytes.get() + (at - block.start),
                                  writes.size, &again);
        if (error != 0) done = writes.first + i;
        if (error != 0 && static_cast<int>(writes.size) == block.recordSize) {
          TakeBackTornRecord(block.handle, at, writes.size);
        }
      }
      if (error != 0) {
        *failedAt = writes.site;
        break;
      }
    }
  }
  if (error == 0) {
    const std::int64_t end = from + static_cast<std::int64_t>(block.keptTo - block.keptFrom);
    if (block.diskLength >= 0 && end > block.diskLength) block.diskLength = end;
  } else {
    block.diskLength = -1;
  }
  // The output that waited for these writes goes now, right behind them, as
  // far as it came before a write that failed. Should its hand-over fail, that
  // came first: the run stops at the operation the output belongs to, and the
  // writes after that operation are taken back.
  CallSite outputAt = CallSite::current();
  std::uint64_t before = 0;
  if (const int failed = HandOverWaitingOutput(done, &outputAt, &before); failed != 0) {
    if (before < done) TakeBackWritesFrom(block, before);
    done = before;
    *failedAt = outputAt;
    error = failed;
  }
  KeptWritesReached(done, error != 0);
  block.keptFrom = block.keptTo = 0;
  block.writes.clear();
  if (keeping >= 0 && &blocks[keeping] == &block) keeping = -1;
  return error;
}

void HandOverOrStop(Block& block) {
  CallSite failedAt = CallSite::current();
  const int error = HandOverBlock(block, &failedAt);
  if (error != 0) FailureStop(error, failedAt);
}

void Release(Block& block) {
  block.inUse = false;
  block.handle = kNoHandle;
  block.writes.clear();
  block.writes.shrink_to_fit();
}

// Whether bytes [offset, offset + count) may go into the block as it stands:
// inside its capacity, with no gap before them, and right behind what it
// keeps (a write elsewhere, or over kept bytes, hands those over first).
bool FitsBehindKept(const Block& block, std::int64_t offset, std::size_t count) {
  if (offset < block.start) return false;
  const auto at = static_cast<std::size_t>(offset - block.start);
  if (at > block.valid || at + count > kBlockBytes) return false;
  return !Keeps(block) || at == block.keptTo;
}

// Whether every write the keeping block keeps from now on lengthens its file.
bool KeptWritesOnlyLengthen() {
  if (keeping < 0) return false;
  const Block& block = blocks[keeping];
  return Keeps(block) && block.diskLength >= 0 &&
         block.start + static_cast<std::int64_t>(block.keptTo) >= block.diskLength;
}

}  // namespace

void AttachBlock(FileObject& file, const CallSite& site) {
  FileBlockLink& link = BlockLinkOf(file);
  link.block = -1;
  if (!link.largeBlocks) return;
  ReachKeptWritesBy(WriteKeeper{HandOverPendingWrites, KeptWritesOnlyLengthen});
  // A file the run has just made: its length is known from here on.
  const OpenedFile opened = OpenedFileOf(file, site);
  const std::int64_t length = opened.length;
  if (!opened.regular) return;
  // A file another file object reads or writes through a block: neither may
  // keep what the other changes, so both go without.
  for (Block& other : blocks) {
    if (!other.inUse || !(other.identity == opened.identity)) continue;
    HandOverOrStop(other);
    Release(other);
    return;
  }
  for (int i = 0; i < kBlocks; ++i) {
    Block& block = blocks[i];
    if (block.inUse) continue;
    // Left as the system gives it: only the pages the file's bytes reach are
    // ever touched, so a small file costs a small block.
    if (!block.bytes) block.bytes.reset(new std::uint8_t[kBlockBytes]);
    block.inUse = true;
    block.use = ++uses;
    block.handle = OpenHandleOf(file);
    block.identity = opened.identity;
    block.recordSize = StateOf(file) == FileState::kRecord ? RecordSizeOf(file) : 0;
    block.start = 0;
    block.valid = 0;
    block.endSeen = false;
    block.keptFrom = block.keptTo = 0;
    block.diskLength = length;
    link.block = i;
    link.blockUse = block.use;
    return;
  }
}

namespace {

// ReadThrough when the block does not hold the bytes asked for, or there is
// no block.
[[gnu::noinline]] int ReadMovingTheBlock(FileObject& file, Block* block, std::int64_t offset,
                                         void* bytes, std::size_t count, std::size_t* got) {
  if (block == nullptr) return TheHost().readAt(OpenHandleOf(file), offset, bytes, count, got);
  const std::int64_t end = block->start + static_cast<std::int64_t>(block->valid);
  if (offset < block->start || offset > end ||
      (offset + static_cast<std::int64_t>(count) > end && !block->endSeen)) {
    // What the block keeps goes first: the block moves on.
    HandOverOrStop(*block);
    std::size_t read = 0;
    const int error =
        TheHost().readAt(OpenHandleOf(file), offset, block->bytes.get(), kBlockBytes, &read);
    block->start = offset;
    block->valid = error == 0 ? read : 0;
    block->endSeen = error == 0 && read < kBlockBytes;
    // The megabyte could not be read: the piece asked for may still be, as it
    // would have been without the block.
    if (error != 0) return TheHost().readAt(OpenHandleOf(file), offset, bytes, count, got);
  }
  const auto at = static_cast<std::size_t>(offset - block->start);
  const std::size_t there = block->valid - at;
  *got = count < there ? count : there;
  std::memcpy(bytes, block->bytes.get() + at, *got);
  return 0;
}

}  // namespace

int ReadThrough(FileObject& file, std::int64_t offset, void* bytes, std::size_t count,
                std::size_t* got) {
  Block* block = BlockOf(file);
  // Most reads find their bytes in the block.
  if (block != nullptr && offset >= block->start &&
      offset + static_cast<std::int64_t>(count) <=
          block->start + static_cast<std::int64_t>(block->valid)) {
    std::memcpy(bytes, block->bytes.get() + (offset - block->start), count);
    *got = count;
    return 0;
  }
  return ReadMovingTheBlock(file, block, offset, bytes, count, got);
}

namespace {

// Notes `count` writes of `size` bytes each, from `offset` on, made at
// `site`, as the newest the block keeps: they join the newest run when they
// go right behind it, as big as its own and from the same place.
void NoteKeptWrites(Block& block, std::int64_t offset, std::size_t size, std::uint32_t count,
                    const CallSite& site) {
  std::vector<KeptWrites>& writes = block.writes;
  if (!writes.empty() && writes.back().size == size &&
      writes.back().offset + static_cast<std::int64_t>(writes.back().count) * writes.back().size ==
          offset &&
      SamePlace(writes.back().site, site)) {
    writes.back().count += count;
  } else {
    writes.push_back(KeptWrites{offset, static_cast<std::uint32_t>(size), count,
                                KeptWriteProgress().kept, site});
  }
  CountKeptWrite(count);
}

// WriteThrough for every other write: one that hands over what another block
// keeps, moves the block, starts what it keeps or goes past it.
[[gnu::noinline]] int WriteElsewhere(FileObject& file, Block* block, std::int64_t offset,
                                     const void* bytes, std::size_t count, std::size_t* put,
                                     const CallSite& site) {
  if (keeping >= 0 && &blocks[keeping] != block) HandOverOrStop(blocks[keeping]);
  if (block == nullptr || count > kBlockBytes) {
    if (block != nullptr) {
      HandOverOrStop(*block);
      block->diskLength = -1;
    }
    const int error = TheHost().writeAt(OpenHandleOf(file), offset, bytes, count, put);
    if (error != 0 && StateOf(file) == FileState::kRecord &&
        count == static_cast<std::size_t>(RecordSizeOf(file))) {
      TakeBackTornRecord(OpenHandleOf(file), offset, count);
    }
    return error;
  }
  if (!FitsBehindKept(*block, offset, count)) {
    HandOverOrStop(*block);
    if (!FitsBehindKept(*block, offset, count)) {
      // The block moves to the write; what it held of the file goes.
      block->start = offset;
      block->valid = 0;
      block->endSeen = false;
    }
  }
  const auto at = static_cast<std::size_t>(offset - block->start);
  std::memcpy(block->bytes.get() + at, bytes, count);
  if (!Keeps(*block)) block->keptFrom = at;
  block->keptTo = at + count;
  if (block->keptTo > block->valid) block->valid = block->keptTo;
  NoteKeptWrites(*block, offset, count, 1, site);
  keeping = BlockLinkOf(file).block;
  *put = count;
  return 0;
}

}  // namespace

int WriteThrough(FileObject& file, std::int64_t offset, const void* bytes, std::size_t count,
                 std::size_t* put, const CallSite& site) {
  Block* block = BlockOf(file);
  // Most writes go right behind the ones the block keeps, as big as the one
  // before them and from the same place: that one's count grows. (The writes
  // a block keeps always end where it keeps bytes up to.)
  if (block != nullptr && keeping == BlockLinkOf(file).block && Keeps(*block) &&
      offset == block->start + static_cast<std::int64_t>(block->keptTo) &&
      block->keptTo + count <= kBlockBytes && block->writes.back().size == count &&
      SamePlace(block->writes.back().site, site)) {
    std::memcpy(block->bytes.get() + block->keptTo, bytes, count);
    block->keptTo += count;
    if (block->keptTo > block->valid) block->valid = block->keptTo;
    ++block->writes.back().count;
    CountKeptWrite();
    *put = count;
    return 0;
  }
  return WriteElsewhere(file, block, offset, bytes, count, put, site);
}

std::uint32_t HeldAhead(const FileObject& file, std::int64_t offset, std::size_t size,
                        std::uint32_t most, std::uint8_t** bytes) {
  const Block* block = BlockOf(file);
  if (block == nullptr || offset < block->start) return 0;
  const auto at = static_cast<std::size_t>(offset - block->start);
  if (at > block->valid) return 0;
  const std::size_t held = (block->valid - at) / size;
  *bytes = block->bytes.get() + at;
  return held < most ? static_cast<std::uint32_t>(held) : most;
}

std::uint32_t HeldInPlace(const FileObject& file, std::int64_t offset, std::size_t size,
                          std::uint32_t most, std::uint8_t** bytes) {
  const Block* block = BlockOf(file);
  if (block == nullptr || (keeping >= 0 && keeping != BlockLinkOf(file).block)) return 0;
  if (Keeps(*block) && offset != block->start + static_cast<std::int64_t>(block->keptTo)) return 0;
  return HeldAhead(file, offset, size, most, bytes);
}

void KeepChangedInPlace(FileObject& file, std::int64_t offset, std::size_t size,
                        std::uint32_t count, const CallSite& site) {
  if (count == 0) return;
  Block& block = blocks[BlockLinkOf(file).block];
  const auto at = static_cast<std::size_t>(offset - block.start);
  // As WriteElsewhere keeps the first of them and WriteThrough the rest.
  if (!Keeps(block)) block.keptFrom = at;
  block.keptTo = at + count * size;
  NoteKeptWrites(block, offset, size, count, site);
  keeping = BlockLinkOf(file).block;
}

std::uint32_t RoomBehindKept(const FileObject& file, std::int64_t offset, std::size_t size,
                             const CallSite& site) {
  const Block* block = BlockOf(file);
  // The conditions of WriteThrough's first way.
  if (block == nullptr || keeping != BlockLinkOf(file).block || !Keeps(*block) ||
      offset != block->start + static_cast<std::int64_t>(block->keptTo) ||
      block->writes.back().size != size || !SamePlace(block->writes.back().site, site)) {
    return 0;
  }
  return static_cast<std::uint32_t>((kBlockBytes - block->keptTo) / size);
}

void KeepRecordsThrough(FileObject& file, const std::uint8_t* bytes, std::size_t size,
                        std::uint32_t count) {
  if (count == 0) return;
  Block& block = blocks[BlockLinkOf(file).block];
  std::memcpy(block.bytes.get() + block.keptTo, bytes, count * size);
  block.keptTo += count * size;
  if (block.keptTo > block.valid) block.valid = block.keptTo;
  block.writes.back().count += count;
  CountKeptWrite(count);
}

std::uint8_t* TextWindow(const FileObject& file, std::int64_t offset, std::size_t* room) {
  const Block* block = BlockOf(file);
  if (block == nullptr || (keeping >= 0 && keeping != BlockLinkOf(file).block) ||
      offset < block->start) {
    return nullptr;
  }
  const auto at = static_cast<std::size_t>(offset - block->start);
  // Right behind what it keeps, or where it would start keeping; nothing the
  // block holds of the file lies past there.
  if ((Keeps(*block) && at != block->keptTo) || at != block->valid || at > kBlockBytes) {
    return nullptr;
  }
  *room = kBlockBytes - at;
  return block->bytes.get() + at;
}

void KeepWindowPiece(FileObject& file, std::int64_t offset, std::size_t count,
                     const CallSite& site) {
  Block& block = blocks[BlockLinkOf(file).block];
  const auto at = static_cast<std::size_t>(offset - block.start);
  // As WriteThrough keeps a write right behind the ones before it, or
  // WriteElsewhere the first of them.
  if (!Keeps(block)) block.keptFrom = at;
  block.keptTo = at + count;
  block.valid = block.keptTo;
  NoteKeptWrites(block, offset, count, 1, site);
  keeping = BlockLinkOf(file).block;
}

std::int64_t LengthThrough(const FileObject& file, std::int64_t onDisk) {
  const Block* block = BlockOf(file);
  if (block == nullptr) return onDisk;
  const std::int64_t end = block->start + static_cast<std::int64_t>(block->valid);
  return end > onDisk ? end : onDisk;
}

void HandOver(FileObject& file) {
  if (Block* block = BlockOf(file)) HandOverOrStop(*block);
}

void HandOverAndRelease(FileObject& file) {
  Block* block = BlockOf(file);
  BlockLinkOf(file).block = -1;
  if (block == nullptr) return;
  // Let go first: a failure stops the run, which must not find it again.
  CallSite failedAt = CallSite::current();
  const int error = HandOverBlock(*block, &failedAt);
  Release(*block);
  if (error != 0) FailureStop(error, failedAt);
}

void HandOverPendingWrites() {
  if (keeping >= 0) HandOverOrStop(blocks[keeping]);
}

int HandOverEveryBlock(CallSite* failedAt) {
  int first = 0;
  for (Block& block : blocks) {
    if (!block.inUse) continue;
    CallSite place = CallSite::current();
    const int error = HandOverBlock(block, &place);
    if (first == 0 && error != 0) {
      first = error;
      *failedAt = place;
    }
    Release(block);
  }
  keeping = -1;
  return first;
}

void ForgetBlocks() {
  for (Block& block : blocks) Release(block);
  keeping = -1;
  StartWriteOrder();
}

}  // namespace qlt
