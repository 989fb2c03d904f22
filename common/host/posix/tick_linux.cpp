// The screen console's tick on Linux: a timer on the monotonic clock that
// raises a real-time signal of its own, so that it meets no alarm() of
// anyone's. Interrupted calls go on as if nothing happened, and errno is what
// the run left it.
#include <signal.h>
#include <time.h>

#include <cerrno>

#include "common/host/posix/posix_host.h"

namespace qlt {

namespace {

void (*tickFunction)() = nullptr;
bool timerMade = false;
timer_t tickTimer;

void OnTick(int) {
  const int saved = errno;
  if (tickFunction != nullptr) tickFunction();
  errno = saved;
}

bool MakeTickTimer() {
  struct sigaction action {};
  action.sa_handler = OnTick;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGRTMIN, &action, nullptr) != 0) return false;
  struct sigevent event {};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGRTMIN;
  return timer_create(CLOCK_MONOTONIC, &event, &tickTimer) == 0;
}

void SetTickTimer(int milliseconds) {
  struct itimerspec when {};
  when.it_value.tv_sec = milliseconds / 1000;
  when.it_value.tv_nsec = (milliseconds % 1000) * 1000000L;
  timer_settime(tickTimer, 0, &when, nullptr);
}

}  // namespace

void PosixHost::requestTick(int milliseconds, void (*tick)()) {
  if (!timerMade) timerMade = MakeTickTimer();
  if (!timerMade) return;
  tickFunction = tick;
  SetTickTimer(milliseconds > 0 ? milliseconds : 1);
}

void PosixHost::cancelTick() {
  if (timerMade) SetTickTimer(0);
}

}  // namespace qlt
