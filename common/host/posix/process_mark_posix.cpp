// Which process ran, where the system tells no more of a process than whether
// a number is in use (Linux tells more: process_mark_linux.cpp). A process is
// named by this machine's name and its number. A number that no process has
// now names a process that has ended, whenever it ran; a number in use may
// have been given again to another process since, so the process it named is
// then taken for live, and a run that waits for it waits to the end of its
// wait. Runs on another machine never take the process for gone.
#include <signal.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/host/posix/posix_host.h"

namespace qlt {

namespace {

constexpr char kKind[] = "POSIX";

// This machine's name as it may stand in a mark: a character other than a
// letter, a digit, '-' or '_' (the '.' of a domain among them, which parts
// the mark) is a '_'.
std::string MachineName() {
  struct utsname names;
  if (uname(&names) != 0) return std::string();
  std::string name;
  for (const char* c = names.nodename; *c != '\0'; ++c) {
    const bool kept = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                      (*c >= '0' && *c <= '9') || *c == '-';
    name += kept ? *c : '_';
  }
  return name;
}

// No process of the number at all (a signal of 0 asks without sending).
bool NoProcess(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string PosixHost::processMark() {
  const std::string machine = MachineName();
  if (machine.empty()) return std::string();
  return std::string(kKind) + '.' + machine + '.' + std::to_string(getpid());
}

bool PosixHost::processNumberGone(std::uint32_t number) {
  return NoProcess(static_cast<pid_t>(number));
}

bool PosixHost::processGone(const char* mark) {
  const std::string text(mark);
  const std::size_t first = text.find('.');
  const std::size_t second = first == std::string::npos ? first : text.find('.', first + 1);
  if (second == std::string::npos || text.compare(0, first, kKind) != 0) return false;
  if (text.substr(first + 1, second - first - 1) != MachineName()) return false;
  const std::string number = text.substr(second + 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
      number.size() > 9) {
    return false;
  }
  return NoProcess(static_cast<pid_t>(std::strtol(number.c_str(), nullptr, 10)));
}

}  // namespace qlt
