// Which process ran, on Linux: a mark that another run on this machine can
// judge. A process is named by the boot of the kernel it ran under, its PID
// namespace, its number and its start time, so that neither a reboot, nor a
// container with a numbering of its own, nor a number given again to a new
// process, makes a live process look gone or a gone one look live. Runs on
// another machine cannot judge the mark and never take its process for gone.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/host/posix/posix_host.h"

namespace qlt {

namespace {

constexpr char kKind[] = "LINUX";

// The first line of a small file of /proc, or nothing.
std::string FirstLine(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  char bytes[1024];
  ssize_t got = -1;
  do {
    got = read(fd, bytes, sizeof bytes);
  } while (got < 0 && errno == EINTR);
  close(fd);
  std::string line(bytes, got > 0 ? static_cast<std::size_t>(got) : 0);
  const std::size_t end = line.find('\n');
  return end == std::string::npos ? line : line.substr(0, end);
}

// The words of a text, split at `separator`.
std::vector<std::string> Words(const std::string& text, char separator = ' ') {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + separator) {
    if (c != separator) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// The PID namespace's number ("pid:[4026531836]" gives its digits).
std::string Namespace() {
  char target[64];
  const ssize_t length = readlink("/proc/self/ns/pid", target, sizeof target - 1);
  std::string digits;
  for (ssize_t i = 0; i < length; ++i) {
    if (target[i] >= '0' && target[i] <= '9') digits += target[i];
  }
  return digits;
}

// The state letter and the start time (in clock ticks since the boot) of a
// process, from the stat of its main thread, /proc/PID/task/PID/stat: the
// same fields as /proc/PID/stat, whose own copy an emulator (qemu-user,
// running a program built for another processor) makes up for the program,
// with a start time that other processes never read there. False when it
// cannot be read.
bool StateAndStart(long pid, char* state, std::string* start) {
  const std::string number = std::to_string(pid);
  const std::string line = FirstLine("/proc/" + number + "/task/" + number + "/stat");
  // The command name may hold blanks and parentheses: the fields after it
  // start behind its last parenthesis, with field 3, the state; field 22 is
  // the start time.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  const std::vector<std::string> fields = Words(line.substr(close + 1));
  if (fields.size() < 20) return false;
  *state = fields[0][0];
  *start = fields[19];
  return true;
}

}  // namespace

std::string PosixHost::processMark() {
  const std::string boot = FirstLine("/proc/sys/kernel/random/boot_id");
  const std::string space = Namespace();
  char state = '?';
  std::string start;
  if (boot.empty() || space.empty() ||
      !StateAndStart(static_cast<long>(getpid()), &state, &start)) {
    return std::string();
  }
  return std::string(kKind) + '.' + boot + '.' + space + '.' + std::to_string(getpid()) + '.' +
         start;
}

bool PosixHost::processNumberGone(std::uint32_t number) {
  const pid_t pid = static_cast<pid_t>(number);
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  char state = '?';
  std::string start;
  return StateAndStart(static_cast<long>(pid), &state, &start) && (state == 'Z' || state == 'X');
}

bool PosixHost::processGone(const char* mark) {
  const std::vector<std::string> fields = Words(mark, '.');
  if (fields.size() != 5 || fields[0] != kKind) return false;
  const std::string& boot = fields[1];
  const std::string& space = fields[2];
  const long pid = std::strtol(fields[3].c_str(), nullptr, 10);
  const std::string& start = fields[4];
  if (pid <= 0) return false;
  // Another boot or another numbering of processes: not this machine's to judge.
  if (boot != FirstLine("/proc/sys/kernel/random/boot_id") || space != Namespace()) return false;
  // No process of that number at all (a signal of 0 asks without sending,
  // and answers whatever /proc shows of other users' processes).
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  // One of that number: gone when it is another process, or one that has
  // ended and waits only to be reaped. Unreadable: taken for live.
  char state = '?';
  std::string started;
  if (!StateAndStart(pid, &state, &started)) return false;
  return started != start || state == 'Z' || state == 'X';
}

}  // namespace qlt
