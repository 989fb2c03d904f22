// What the user sees never gets ahead of what the files hold: the one place
// that keeps the order of what a run shows (on standard output or the screen)
// and what it writes to its files. Internal to the layer.
//
// Two sides meet here and nowhere else. The file blocks (common/file_block.h)
// keep writes and hand them to the files later; they count each write they
// keep and say how far the files have got. The consoles (common/console.h,
// common/screen_console.h) show output; they ask how far the files have got,
// hand the kept writes over before anything reaches the user that came after
// them, and may let standard output's own hand-overs wait with the writes, to
// go right behind them. Neither side includes the other: each tells this place
// how to reach it.
#pragma once

#include <cstdint>

#include "common/location.h"

namespace qlt {

// How far the writes kept by file blocks have got, counted from the run's
// start: `kept` of them made, the first `done` of them on the files. After a
// write that failed, `done` counts the ones before it, and stays.
struct WriteProgress {
  std::uint64_t kept;
  std::uint64_t done;
};

// The count itself, written only here and by write_order.cpp: asked for
// around every record of a run, it is read in place.
namespace write_order_detail {
inline WriteProgress progress = {0, 0};
}  // namespace write_order_detail

inline WriteProgress KeptWriteProgress() { return write_order_detail::progress; }

// ---- The side that keeps writes (the file blocks).

// Counts `count` more writes kept (many records kept at once count one each).
inline void CountKeptWrite(std::uint64_t count = 1) { write_order_detail::progress.kept += count; }
// The files hold the first `done` writes; `failed` when the one after them
// failed, which stops the count there.
void KeptWritesReached(std::uint64_t done, bool failed);
// How the keeper is reached: `handOver` hands every kept write to the files
// (a failure ends the run by the failure stop at the place of the write that
// failed); `onlyLengthening` tells whether every write kept from now on
// lengthens its file, so that one handed over can still be taken back by
// cutting the file there. Told whenever a block is taken into use.
struct WriteKeeper {
  void (*handOver)();
  bool (*onlyLengthening)();
};
void ReachKeptWritesBy(const WriteKeeper& keeper);

// Once writes have reached the files (the first `done` of them), the output
// that waited for them goes, as far as it came after no more than those.
// Gives 0, or the error of the hand-over of output that failed, the place of
// the operation it belongs to, and how many writes came before that
// operation: the keeper takes back the ones after them, so that the files
// stand where they stood when that operation failed.
int HandOverWaitingOutput(std::uint64_t done, CallSite* failedAt, std::uint64_t* writesBefore);

// ---- The side that shows (the consoles).

// Hands every kept write to the files: before anything reaches the user that
// came after them, and before any change to the files others may see.
void HandOverKeptWrites();
// Whether standard output's hand-over may wait for the kept writes and go
// right behind them, as it may only while writes are kept and every one kept
// from now on can still be taken back.
bool OutputMayWaitForWrites();
// How the output that waits is reached (standard output's), and what is
// shown before the run pauses (the screen's whole model); either may be null.
struct OutputKeeper {
  int (*handOverWaiting)(std::uint64_t done, CallSite* failedAt, std::uint64_t* writesBefore);
  void (*showAll)();
};
void ReachOutputBy(const OutputKeeper& keeper);

// Before the run pauses (for a file or a turn another run holds): the user
// sees everything the run has shown so far.
void ShowAllBeforePause();

// At the run's start: nothing kept, nothing waiting.
void StartWriteOrder();

}  // namespace qlt
