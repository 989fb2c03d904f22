// The bounded wait: attempts come after pauses that grow from 1 ms to 16 ms
// and never run past the bound; the last attempt comes once the bound has
// passed; and on the host's own clock a wait is never shorter than its bound.
#include "common/bounded_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "common/checked.h"
#include "common/host/memory/memory_host.h"
#include "common/installed_host.h"
#include "common/run_end.h"

using namespace qlt;

namespace {

enum class Attempt { kTaken, kBusy };

constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kUs = 1000;

// On the host in memory, whose clock moves only when the wait pauses: the
// moment of each attempt, and what the last one gave. The other run lets go
// at `freeAt`; the wait ends once its bound and a microsecond (the most a
// reading may lag) have passed.
TEST(BoundedWaitTest, AttemptsComeAfterGrowingPausesUntilTheBoundHasPassed) {
  struct Case {
    int bound;
    std::int64_t freeAt;
    std::vector<std::int64_t> attempts;
    Attempt last;
  } cases[] = {
      {0, INT64_MAX, {0}, Attempt::kBusy},
      {1, INT64_MAX, {0, 1 * kMs, 1 * kMs + kUs}, Attempt::kBusy},
      {40,
       INT64_MAX,
       {0, 1 * kMs, 3 * kMs, 7 * kMs, 15 * kMs, 31 * kMs, 40 * kMs + kUs},
       Attempt::kBusy},
      {70,
       INT64_MAX,
       {0, 1 * kMs, 3 * kMs, 7 * kMs, 15 * kMs, 31 * kMs, 47 * kMs, 63 * kMs, 70 * kMs + kUs},
       Attempt::kBusy},
      // Let go in the last pause: the last attempt finds it.
      {40,
       40 * kMs,
       {0, 1 * kMs, 3 * kMs, 7 * kMs, 15 * kMs, 31 * kMs, 40 * kMs + kUs},
       Attempt::kTaken},
      {40, 5 * kMs, {0, 1 * kMs, 3 * kMs, 7 * kMs}, Attempt::kTaken},
      {40, 0, {0}, Attempt::kTaken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bound << " ms, free at " << c.freeAt);
    MemoryHost memory;
    InstallHost(memory);
    std::vector<std::int64_t> attempts;
    BoundedWait wait(c.bound);
    const Attempt last = AttemptWithin(wait, [&] {
      attempts.push_back(TheHost().monotonicNanoseconds());
      return attempts.back() >= c.freeAt ? Attempt::kTaken : Attempt::kBusy;
    });
    InstallHost(PlatformHost());
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(last, c.last);
  }
}

// A break request stands while a run waits: a wait the user sees ends the run
// with 255 at its first pause; the layer's own tries again (the turn's steps,
// also at the run's end) pause through it to the bound.
TEST(BoundedWaitTest, OnlyAWaitTheUserSeesEndsTheRunAtABreak) {
  struct Case {
    BoundedWait::Pauses pauses;
    int attempts;
    bool ended;
  } cases[] = {
      {BoundedWait::Pauses::kSeen, 1, true},
      {BoundedWait::Pauses::kUnseen, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pauses == BoundedWait::Pauses::kSeen ? "seen" : "unseen");
    MemoryHost memory;
    InstallHost(memory);
    ActOnBreakAtOperations(true);
    memory.RequestBreak();
    int attempts = 0;
    bool ended = false;
    try {
      BoundedWait wait(5, c.pauses);
      AttemptWithin(wait, [&] {
        ++attempts;
        return Attempt::kBusy;
      });
    } catch (const RunEnd& end) {
      ended = end.how == RunEnding::kStop && end.exitCode == 255;
    }
    ActOnBreakAtOperations(false);
    InstallHost(PlatformHost());
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(ended, c.ended);
  }
}

// On the platform's own clock, each wait of 1 to 25 ms for a holder who never
// lets go, timed from before it starts to after it ends, lasts at least its
// bound. A load on the machine only lengthens a wait.
TEST(BoundedWaitTest, OnThePlatformsClockAWaitIsNeverShorterThanItsBound) {
  using Clock = std::chrono::steady_clock;
  for (int bound = 1; bound <= 25; ++bound) {
    const Clock::time_point start = Clock::now();
    BoundedWait wait(bound);
    EXPECT_EQ(AttemptWithin(wait, [] { return Attempt::kBusy; }), Attempt::kBusy);
    const Clock::duration waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(bound)) << bound << " ms";
  }
}

#ifndef _WIN32
// The POSIX host's clock is the system's monotonic clock (the one
// std::chrono::steady_clock reads on Linux) to the nanosecond: never ahead of
// the time, and not cut to whole milliseconds.
TEST(BoundedWaitTest, ThePosixClockIsTheMonotonicClockToTheNanosecond) {
  using Clock = std::chrono::steady_clock;
  int wholeMilliseconds = 0;
  for (int i = 0; i < 100; ++i) {
    const std::int64_t before = Clock::now().time_since_epoch().count();
    const std::int64_t reading = PlatformHost().monotonicNanoseconds();
    const std::int64_t after = Clock::now().time_since_epoch().count();
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);
    if (reading % kMs == 0) ++wholeMilliseconds;
  }
  EXPECT_LT(wholeMilliseconds, 10);
}
#endif

}  // namespace
