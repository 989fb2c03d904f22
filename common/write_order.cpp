/*
 * Holds the run's write count and the function pointers through which the file blocks and the
 * consoles reach each other; while a side has not registered its pointers, calls to it do nothing
 * and report no error.
 */
#include "common/write_order.h"

namespace qlt {

namespace {

using write_order_detail::progress;
// Once a kept write failed, `done` stays where it stopped.
bool stopped = false;
WriteKeeper writeKeeper = {nullptr, nullptr};
OutputKeeper outputKeeper = {nullptr, nullptr};

}  // namespace

void KeptWritesReached(std::uint64_t done, bool failed) {
  // The call that reports the failure still stores its count, because the flag is set after it:
  // (5, true) and then (9, false) leaves 5.
  if (!stopped) progress.done = done;
  stopped = stopped || failed;
}

void ReachKeptWritesBy(const WriteKeeper& keeper) { writeKeeper = keeper; }

int HandOverWaitingOutput(std::uint64_t done, CallSite* failedAt, std::uint64_t* writesBefore) {
  if (outputKeeper.handOverWaiting == nullptr) return 0;
  // After a write that failed, only output from before it.
  if (stopped && done > progress.done) done = progress.done;
  return outputKeeper.handOverWaiting(done, failedAt, writesBefore);
}

void HandOverKeptWrites() {
  if (writeKeeper.handOver != nullptr) writeKeeper.handOver();
}

bool OutputMayWaitForWrites() {
  return !stopped && writeKeeper.onlyLengthening != nullptr && writeKeeper.onlyLengthening();
}

void ReachOutputBy(const OutputKeeper& keeper) { outputKeeper = keeper; }

void ShowAllBeforePause() {
  if (outputKeeper.showAll != nullptr) outputKeeper.showAll();
}

// Only the count and the flag start over; keepers already registered stay in place.
void StartWriteOrder() {
  progress = {0, 0};
  stopped = false;
}

}  // namespace qlt
