#include "common/bounded_wait.h"

#include "common/checked.h"
#include "common/host/host.h"
#include "common/screen_console.h"

namespace qlt {

namespace {

constexpr std::int64_t kNanosecondsPerMillisecond = 1000000;
constexpr std::int64_t kFirstPause = 1 * kNanosecondsPerMillisecond;
constexpr std::int64_t kLongestPause = 16 * kNanosecondsPerMillisecond;

}  // namespace

BoundedWait::BoundedWait(int milliseconds)
    : start_(TheHost().monotonicNanoseconds()),
      bound_(static_cast<std::int64_t>(milliseconds > 0 ? milliseconds : 0) *
             kNanosecondsPerMillisecond),
      pause_(kFirstPause) {}

bool BoundedWait::PauseBeforeNext() {
  if (bound_ == 0) return false;
  // Each reading may fall short of the time by up to a nanosecond, so two of
  // them exactly the bound apart may be less than the bound apart in time:
  // the wait goes on until they are more than the bound apart.
  const std::int64_t waited = TheHost().monotonicNanoseconds() - start_;
  if (waited > bound_) return false;
  const std::int64_t untilPast = bound_ - waited + 1;
  SettleScreen();
  TheHost().pauseNanoseconds(pause_ < untilPast ? pause_ : untilPast);
  ActOnBreakAtOperation();
  pause_ = pause_ * 2 < kLongestPause ? pause_ * 2 : kLongestPause;
  return true;
}

}  // namespace qlt
