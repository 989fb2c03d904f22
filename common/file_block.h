// The large blocks that file objects read and write through (UseLargeBlocks,
// common/file_object.h). Internal to the layer.
//
// A block sits between a file object and the host and changes nothing the
// file object does: the file object still reads and writes exactly the pieces
// it always did (a record, or 128 bytes of text), at the same places. The
// block answers reads from the megabyte it read ahead, and keeps each write as
// written by the operation that made it, until the block is full or another
// operation could show the file elsewhere; then its bytes go to the file as
// one write. Should that write fail, the writes it held are made again one by
// one, as they were made, from the first whose bytes did not all reach the
// file: the one that fails then is the one the failure stop reports, at its
// operation's place, with what came before it on disk, as without the block.
// A record that could be written only in part (a full disk) is taken back,
// with the block or without: a record file ends with whole records.
//
// Only one block at a time holds writes: a write through another first hands
// those over, so that the files get their bytes in the order the run wrote
// them. Two file objects open on the same file never use blocks. The writes
// are counted where the consoles learn how far the files have got, and the
// output that waited for them goes right behind them (common/write_order.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/file_object.h"
#include "common/location.h"

namespace qlt {

// At an open or a create: gives the file object a block when it asked for
// large blocks and the file is a regular file. A created file's status is read
// for that (a failure there fails the operation at `site`).
void AttachBlock(FileObject& file, const CallSite& site);

// Reads and writes as the host's readAt and writeAt, through the file's block
// when it has one. A write the block keeps always succeeds here; it is handed
// over, and may fail, later, at `site`'s place. Give 0 or the error number.
int ReadThrough(FileObject& file, std::int64_t offset, void* bytes, std::size_t count,
                std::size_t* got);
int WriteThrough(FileObject& file, std::int64_t offset, const void* bytes, std::size_t count,
                 std::size_t* put, const CallSite& site);

// For records worked on many at a time (common/file_object.h): what the
// block holds can take them as WriteThrough would take them one by one at
// `site`, each right behind the one before, with no host call.
//
// HeldAhead: how many whole records of `size` bytes from `offset` on, at most
// `most`, the file's block holds, and where they are, to be read there.
std::uint32_t HeldAhead(const FileObject& file, std::int64_t offset, std::size_t size,
                        std::uint32_t most, std::uint8_t** bytes);
// HeldInPlace: as HeldAhead, for records to be changed where they lie, then
// kept by KeepChangedInPlace; none when another block keeps writes, or these
// would not go right behind what this one keeps.
std::uint32_t HeldInPlace(const FileObject& file, std::int64_t offset, std::size_t size,
                          std::uint32_t most, std::uint8_t** bytes);
void KeepChangedInPlace(FileObject& file, std::int64_t offset, std::size_t size,
                        std::uint32_t count, const CallSite& site);
// RoomBehindKept: how many records of `size` bytes the block can keep from
// `offset` on, right behind the writes of that size at `site` that it keeps
// (none when it keeps no such writes there); KeepRecordsThrough writes that
// many or fewer from `bytes`.
std::uint32_t RoomBehindKept(const FileObject& file, std::int64_t offset, std::size_t size,
                             const CallSite& site);
void KeepRecordsThrough(FileObject& file, const std::uint8_t* bytes, std::size_t size,
                        std::uint32_t count);

// For lines of text worked on many at a time (common/file_object.h): the
// text buffer's pieces are made right in the block, where WriteThrough would
// copy them, and kept as it would keep them one by one.
//
// TextWindow: where the bytes from `offset` on (the text buffer's place in
// the file) lie in the file's block, and in `room` how many fit there, when
// every piece written there would be kept right behind what the block keeps,
// with nothing of the file there yet; null otherwise.
std::uint8_t* TextWindow(const FileObject& file, std::int64_t offset, std::size_t* room);
// KeepWindowPiece: the `count` bytes at `offset`, made where TextWindow gave
// right behind what the block keeps (or at the window's start), within its
// room, kept as WriteThrough would keep them at `site`.
void KeepWindowPiece(FileObject& file, std::int64_t offset, std::size_t count,
                     const CallSite& site);

// The file's length with what its block still holds.
std::int64_t LengthThrough(const FileObject& file, std::int64_t onDisk);

// Hands over what the file's block holds, then lets the block go (at a close).
void HandOverAndRelease(FileObject& file);
// Hands over what the file's block holds (at a flush).
void HandOver(FileObject& file);

// Hands over the writes a block holds, whichever it is: before anything that
// could show them elsewhere. A failure ends the run by the failure stop at
// the place of the write that failed.
void HandOverPendingWrites();

// At the run's end: hands over every block's writes and forgets the blocks.
// Gives 0, or the error number of the write that failed and its place.
int HandOverEveryBlock(CallSite* failedAt);

// At the run's start: no block is in use, no write kept.
void ForgetBlocks();

}  // namespace qlt
