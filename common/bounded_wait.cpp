#include "common/bounded_wait.h"

#include "common/checked.h"
#include "common/installed_host.h"
#include "common/write_order.h"

namespace qlt {

namespace {

constexpr std::int64_t kNanosecondsPerMillisecond = 1000000;
constexpr std::int64_t kFirstPause = 1 * kNanosecondsPerMillisecond;
constexpr std::int64_t kLongestPause = 16 * kNanosecondsPerMillisecond;

// The most by which a reading of the host's clock may lag the time.
constexpr std::int64_t kClockLag = 1000;

}  // namespace

BoundedWait::BoundedWait(int milliseconds, Pauses pauses)
    : start_(TheHost().monotonicNanoseconds()),
      bound_(static_cast<std::int64_t>(milliseconds > 0 ? milliseconds : 0) *
             kNanosecondsPerMillisecond),
      pause_(kFirstPause),
      pauses_(pauses) {}

bool BoundedWait::PauseBeforeNext() {
  if (bound_ == 0) return false;
  // The reading at the start may lag the time by up to the clock's lag, so
  // two readings exactly the bound apart may be less than the bound apart in
  // time: the wait goes on until they are that much more apart.
  const std::int64_t waited = TheHost().monotonicNanoseconds() - start_;
  const std::int64_t left = bound_ + kClockLag - waited;
  if (left <= 0) return false;
  if (pauses_ == Pauses::kSeen) ShowAllBeforePause();
  TheHost().pauseNanoseconds(pause_ < left ? pause_ : left);
  if (pauses_ == Pauses::kSeen) ActOnBreakAtOperation();
  pause_ = pause_ * 2 < kLongestPause ? pause_ * 2 : kLongestPause;
  return true;
}

bool MoreThanPassedSince(std::int64_t since, std::int64_t milliseconds) {
  return TheHost().monotonicNanoseconds() - since >=
         milliseconds * kNanosecondsPerMillisecond + kClockLag;
}

}  // namespace qlt
