// The screen console's tick where the system has no timer of a signal of its
// own to choose (Linux's is in tick_linux.cpp): the process's real-time
// interval timer, which raises SIGALRM. Nothing else in a run sets that timer
// or calls alarm(). Interrupted calls go on as if nothing happened, and errno
// is what the run left it.
#include <signal.h>
#include <sys/time.h>

#include <cerrno>

#include "common/host/posix/posix_host.h"

namespace qlt {

namespace {

void (*tickFunction)() = nullptr;
bool handlerSet = false;

void OnTick(int) {
  const int saved = errno;
  if (tickFunction != nullptr) tickFunction();
  errno = saved;
}

bool SetHandler() {
  struct sigaction action {};
  action.sa_handler = OnTick;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGALRM, &action, nullptr) == 0;
}

void SetTickTimer(int milliseconds) {
  struct itimerval when {};
  when.it_value.tv_sec = milliseconds / 1000;
  when.it_value.tv_usec = (milliseconds % 1000) * 1000L;
  setitimer(ITIMER_REAL, &when, nullptr);
}

}  // namespace

void PosixHost::requestTick(int milliseconds, void (*tick)()) {
  if (!handlerSet) handlerSet = SetHandler();
  if (!handlerSet) return;
  tickFunction = tick;
  SetTickTimer(milliseconds > 0 ? milliseconds : 1);
}

void PosixHost::cancelTick() {
  if (handlerSet) SetTickTimer(0);
}

}  // namespace qlt
