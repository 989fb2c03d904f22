// How long a run waits for another that holds what it needs (a user file, a
// work file, a door's turn): one bounded wait for every such place, so that
// each waits the same way. It tries, pauses, and tries again, the pauses
// growing from 1 ms to 16 ms so that a run gets its turn soon after the one
// before it ends, until more than the bound has passed on the host's
// monotonic clock; then it tries once more and gives up. A reading of that
// clock may lag the time by less than a microsecond, never lead it, and the
// wait ends only when two readings lie the bound and a microsecond apart, so
// the time waited is never less than the bound: a reading that lags can only
// lengthen the wait, never shorten it.
#pragma once

#include <cstdint>
#include <type_traits>

namespace qlt {

class BoundedWait {
 public:
  // What a pause means to the user: the run waits for another, so the screen
  // shows everything the run wrote before each pause, and a break request
  // during a pause ends the run as at any layer operation; or, for a step the
  // layer tries again by itself (at the run's end too), neither.
  enum class Pauses { kSeen, kUnseen };

  // Starts the wait now. A bound of 0 waits not at all: one attempt.
  explicit BoundedWait(int milliseconds, Pauses pauses = Pauses::kSeen);

  // Pauses before the next attempt; false, without pausing, once more than
  // the bound has passed since the wait started. No pause runs past the
  // moment the bound has passed.
  bool PauseBeforeNext();

 private:
  std::int64_t start_;
  std::int64_t bound_;
  std::int64_t pause_;
  Pauses pauses_;
};

// Whether more than `milliseconds` have passed since the reading `since` of
// the host's monotonic clock, by the same rule as the wait's bound.
bool MoreThanPassedSince(std::int64_t since, std::int64_t milliseconds);

// Makes `attempt` (no arguments, giving an enumeration with a kBusy) until it
// gives anything but kBusy, or until the wait has run out, pausing between
// attempts; gives the last attempt's result, so kBusy means the wait ran out.
// The last attempt comes after the bound has passed.
//
//   BoundedWait wait(5000);
//   const HoldAttempt attempt =
//       AttemptWithin(wait, [&] { return TheHost().tryHold(handle, &error); });
template <typename Attempt>
auto AttemptWithin(BoundedWait& wait, Attempt&& attempt) -> decltype(attempt()) {
  using Result = std::remove_cvref_t<decltype(attempt())>;
  for (;;) {
    const Result result = attempt();
    if (result != Result::kBusy || !wait.PauseBeforeNext()) return result;
  }
}

}  // namespace qlt
