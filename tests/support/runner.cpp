#include "tests/support/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "tests/support/sandbox.h"

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// The variables of the test seam: a run gets them only from its own
// environment, never from the test's.
constexpr std::string_view kSeamVariables[] = {"QLT_FAULT", "QLT_FAULT_LOG", "QLT_HOST_FAULT",
                                               "QLT_HOST_LOG"};

// How a child is set up before its program starts.
struct Launch {
  const std::string& program;
  const std::vector<std::string>& arguments;
  const std::string& workingDirectory;
  const Environment& environment;
  // The child's standard input, output and error (-1: the test's own).
  int input = -1;
  int output = -1;
  int error = -1;
  // Instead of `output`: this file, created or emptied.
  const std::string* outputFile = nullptr;
  // Instead of `error`: this file, appended to.
  const std::string* errorFile = nullptr;
  // A pseudo-terminal's own side: the child's controlling terminal and its
  // standard handles (before `outputFile`), in a session of its own.
  int terminal = -1;
  // Without a terminal: a session of its own, with no controlling terminal.
  bool newSession = false;
  // A pipe: the child waits until every write end is closed.
  const int* gate = nullptr;
  // The child gets SIGTERM when the test process ends.
  bool endsWithTest = false;
  // The child is traced by the thread that starts it, from its execve on.
  bool traced = false;
};

// The launcher that starts a Windows executable (a name ending in ".exe"):
// the program that QLT_LAUNCHER names, such as Wine's "/usr/lib/wine/wine64",
// so that the same tests run the programs built for Windows. None otherwise.
const char* LauncherFor(const std::string& program) {
  const char* launcher = std::getenv("QLT_LAUNCHER");
  const std::string_view suffix = ".exe";
  if (launcher == nullptr || *launcher == '\0' || !std::string_view(program).ends_with(suffix)) {
    return nullptr;
  }
  return launcher;
}

// Every program a test runs is started here: the command and the environment
// are built before the fork, so that the child allocates nothing; the child
// takes its terminal or standard handles, its working directory and the
// signal defaults of a shell, waits at the gate if there is one, and becomes
// the program (through its launcher, for a Windows program). Gives the
// child's process id, or -1.
pid_t Start(const Launch& launch) {
  std::vector<std::string> words;
  if (const char* launcher = LauncherFor(launch.program)) words.emplace_back(launcher);
  words.push_back(launch.program);
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::vector<std::string> settings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view setting(*entry);
    const std::string_view name = setting.substr(0, setting.find('='));
    bool replaced = false;
    for (std::string_view seam : kSeamVariables) replaced = replaced || name == seam;
    for (const auto& [own, value] : launch.environment) replaced = replaced || name == own;
    if (!replaced) settings.emplace_back(setting);
  }
  for (const auto& [name, value] : launch.environment) settings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);

  const pid_t test = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (launch.endsWithTest && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != test)) {
    _exit(126);
  }
  if (launch.terminal >= 0) {
    if (login_tty(launch.terminal) != 0) _exit(126);
  } else if (launch.newSession) {
    setsid();
  }
  if ((launch.input >= 0 && dup2(launch.input, STDIN_FILENO) < 0) ||
      (launch.output >= 0 && dup2(launch.output, STDOUT_FILENO) < 0) ||
      (launch.error >= 0 && dup2(launch.error, STDERR_FILENO) < 0)) {
    _exit(126);
  }
  if (launch.outputFile != nullptr) {
    const int file = open(launch.outputFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || dup2(file, STDOUT_FILENO) < 0) {
      std::perror("standard output");
      _exit(126);
    }
    close(file);
  }
  if (launch.errorFile != nullptr) {
    const int file = open(launch.errorFile->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (file < 0 || dup2(file, STDERR_FILENO) < 0) _exit(126);
    close(file);
  }
  // The test process may ignore or block signals; the program starts with the
  // defaults, as from a shell.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!launch.workingDirectory.empty() && chdir(launch.workingDirectory.c_str()) != 0) {
    std::perror("chdir");
    _exit(126);
  }
  if (launch.gate != nullptr) {
    close(launch.gate[1]);
    char byte;
    while (read(launch.gate[0], &byte, 1) < 0 && errno == EINTR) {
    }
    close(launch.gate[0]);
  }
  if (launch.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
  execve(argv[0], argv.data(), envp.data());
  std::perror("execve");
  _exit(127);
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

// How a child ended, from its wait status.
void TellEnd(int status, ProcessEnd& result) {
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

// How long a child killed at its time limit is given to end: one blocked in
// a request that a FUSE server has already taken ends only once that server
// answers or goes, and the test must not wait on a stuck server.
constexpr auto kKillGrace = std::chrono::seconds(3);

// Waits for the child until the deadline; after that kills it with SIGKILL,
// and waits out the grace. A child that has not ended even then is left as it
// is, unreaped (its number stays taken until it ends, so that nothing else
// can be mistaken for it), and the run is said to have timed out with no end.
void Reap(pid_t pid, Clock::time_point deadline, ProcessEnd& result) {
  int status = 0;
  bool killed = false;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return;
    const Clock::time_point now = Clock::now();
    if (now > deadline && killed) return;
    if (now > deadline) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      killed = true;
      deadline = now + kKillGrace;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  TellEnd(status, result);
}

void AppendUtf8(std::string& text, std::uint32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// What is still waiting in the terminal's input once the program has ended:
// read through the terminal's own side, in non-canonical mode so that a line
// without its end shows too.
std::string UnreadInput(int master) {
  const char* name = ptsname(master);
  if (name == nullptr) return "";
  const int terminal = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (terminal < 0) return "";
  struct termios modes;
  if (tcgetattr(terminal, &modes) == 0) {
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    tcsetattr(terminal, TCSANOW, &modes);
  }
  std::string unread;
  char bytes[256];
  for (ssize_t got; (got = read(terminal, bytes, sizeof bytes)) > 0;) {
    unread.append(bytes, static_cast<std::size_t>(got));
  }
  close(terminal);
  return unread;
}

// The emulated terminal the program draws on.
class Emulator {
 public:
  Emulator(int columns, int rows) : columns_(columns), rows_(rows) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.bell = [](void* user) {
      ++static_cast<Emulator*>(user)->bells_;
      return 1;
    };
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      if ((prop == VTERM_PROP_TITLE || prop == VTERM_PROP_ICONNAME) && value->string != nullptr) {
        static_cast<Emulator*>(user)->titles_.emplace_back(value->string);
      }
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(
        vt_,
        [](const char* bytes, std::size_t length, void* user) {
          static_cast<Emulator*>(user)->answers_.append(bytes, length);
        },
        this);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(const char* bytes, std::size_t length) { vterm_input_write(vt_, bytes, length); }

  // What the terminal has to send back since the last call.
  std::string TakeAnswers() { return std::exchange(answers_, std::string()); }

  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int row = 0; row < rows_; ++row) {
      std::string text;
      for (int column = 0; column < columns_; ++column) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        if (cell.chars[0] == 0) {
          text += ' ';
        } else {
          for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
            AppendUtf8(text, cell.chars[i]);
          }
        }
        if (cell.width > 1) column += cell.width - 1;
      }
      text.erase(text.find_last_not_of(' ') + 1);
      rows.push_back(text);
    }
    return rows;
  }

  bool Shows(const std::string& text) const {
    for (const std::string& row : Rows()) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }

  VTermPos Cursor() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return position;
  }

  int Bells() const { return bells_; }
  const std::vector<std::string>& Titles() const { return titles_; }
  void ForgetTitles() { titles_.clear(); }

 private:
  int columns_;
  int rows_;
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  std::string answers_;
  int bells_ = 0;
  std::vector<std::string> titles_;
};

// Makes the pipe as small as the host allows (a page) and fills it with a
// filler up to `room` bytes from full: once the program has written `room`
// bytes, its next write waits until the reader's end is closed, and then
// fails. Gives the pipe's capacity, or -1.
int LeaveRoomFor(int writeEnd, int room) {
  if (fcntl(writeEnd, F_SETPIPE_SZ, static_cast<int>(sysconf(_SC_PAGESIZE))) < 0) return -1;
  const int capacity = fcntl(writeEnd, F_GETPIPE_SZ);
  if (capacity < room) return -1;
  const std::string filler(static_cast<std::size_t>(capacity - room), '.');
  if (write(writeEnd, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
    return -1;
  }
  return capacity;
}

// Whether the reader's moment to leave has come: the program has filled the
// pipe, or it has ended.
bool ReaderMayLeave(int readEnd, int capacity) {
  int waiting = 0;
  if (ioctl(readEnd, FIONREAD, &waiting) == 0 && waiting >= capacity) return true;
  struct pollfd hangUp = {readEnd, POLLIN, 0};
  return poll(&hangUp, 1, 0) == 1 && (hangUp.revents & POLLHUP) != 0;
}

// What the pipe holds behind the filler, copied without taking it out: a read
// would open room for the program's next write before the end is closed.
std::string PeekBehindFiller(int readEnd, std::size_t fillerLength) {
  int copy[2];
  if (pipe2(copy, O_CLOEXEC) != 0) return "";
  tee(readEnd, copy[1], INT_MAX, SPLICE_F_NONBLOCK);
  close(copy[1]);
  std::string bytes;
  char chunk[4096];
  for (ssize_t got; (got = read(copy[0], chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  close(copy[0]);
  return bytes.size() > fillerLength ? bytes.substr(fillerLength) : std::string();
}

}  // namespace

std::string TerminalResult::Screen() const {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    text += std::to_string(i + 1) + "|" + rows[i] + "\n";
  }
  return text;
}

TerminalResult RunInTerminal(const TerminalRun& run) {
  TerminalResult result;
  Emulator terminal(run.columns, run.rows);
  terminal.Feed(run.priorOutput.data(), run.priorOutput.size());
  terminal.TakeAnswers();
  terminal.ForgetTitles();

  struct winsize window = {};
  window.ws_col = static_cast<unsigned short>(run.columns);
  window.ws_row = static_cast<unsigned short>(run.rows);
  int master = -1;
  int own = -1;
  if (openpty(&master, &own, nullptr, nullptr, &window) != 0) {
    std::perror("openpty");
    return result;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  Launch launch{run.program, run.arguments, run.workingDirectory, run.environment};
  launch.terminal = own;
  if (!run.standardOutputFile.empty()) launch.outputFile = &run.standardOutputFile;
  const pid_t pid = Start(launch);
  close(own);
  if (pid < 0) {
    std::perror("fork");
    close(master);
    return result;
  }

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(run.timeoutMs);
  for (;;) {
    if (Clock::now() > deadline) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    struct pollfd ready = {master, POLLIN, 0};
    int n = poll(&ready, 1, 20);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char bytes[4096];
    ssize_t got = read(master, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    // EIO: the program and everything it started have closed the terminal.
    if (got <= 0) break;
    result.received.append(bytes, static_cast<std::size_t>(got));
    terminal.Feed(bytes, static_cast<std::size_t>(got));
    const std::string answers = terminal.TakeAnswers();
    if (run.answerQueries) WriteAll(master, answers);
    if (!result.typedSent && !run.typeAfterText.empty() && terminal.Shows(run.typeAfterText)) {
      WriteAll(master, run.typed);
      result.typedSent = true;
    }
  }
  Reap(pid, deadline, result);

  struct termios modes;
  result.echoAtEnd = tcgetattr(master, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
  result.unreadInput = UnreadInput(master);
  close(master);
  result.rows = terminal.Rows();
  const VTermPos cursor = terminal.Cursor();
  result.cursorColumn = cursor.col + 1;
  result.cursorRow = cursor.row + 1;
  result.bells = terminal.Bells();
  result.titles = terminal.Titles();
  return result;
}

namespace {

// A run without a terminal, started at once or, with a gate, waiting at it;
// traced from its execve on if asked.
StartedRun StartPlain(const PlainRun& run, const int* gate, bool traced = false) {
  StartedRun started;
  started.standardInput = run.standardInput;
  int input[2];
  int output[2] = {-1, -1};
  int error[2] = {-1, -1};
  const bool piped = run.standardOutputFile.empty();
  const bool errorPiped = run.standardErrorFile.empty();
  if (pipe2(input, O_CLOEXEC) != 0 || (errorPiped && pipe2(error, O_CLOEXEC) != 0) ||
      (piped && pipe2(output, O_CLOEXEC) != 0)) {
    std::perror("pipe");
    return started;
  }
  // A reader that leaves: before the start its end is already closed, so the
  // program never meets a reader; later, it leaves once the pipe is full.
  int capacity = 0;
  if (piped && run.readerLeavesAfter > 0) {
    capacity = LeaveRoomFor(output[1], run.readerLeavesAfter);
    if (capacity < 0) {
      std::perror("standard output's pipe");
      return started;
    }
  }
  if (piped && run.readerLeavesAfter == 0) {
    close(output[0]);
    output[0] = -1;
  }
  Launch launch{run.program, run.arguments, run.workingDirectory, run.environment};
  launch.newSession = true;
  launch.input = input[0];
  if (errorPiped) {
    launch.error = error[1];
  } else {
    launch.errorFile = &run.standardErrorFile;
  }
  launch.endsWithTest = run.endsWithTest;
  launch.traced = traced;
  if (piped) {
    launch.output = output[1];
  } else {
    launch.outputFile = &run.standardOutputFile;
  }
  launch.gate = gate;
  const pid_t pid = Start(launch);
  close(input[0]);
  if (error[1] >= 0) close(error[1]);
  if (output[1] >= 0) close(output[1]);
  if (pid < 0) {
    std::perror("fork");
    for (int fd : {input[1], error[0], output[0]}) {
      if (fd >= 0) close(fd);
    }
    return started;
  }
  started.pid = pid;
  started.toChild = input[1];
  started.leaving = run.readerLeavesAfter > 0 ? output[0] : -1;
  started.capacity = capacity;
  started.readerLeavesAfter = run.readerLeavesAfter;
  started.fromChild[0] = run.readerLeavesAfter > 0 ? -1 : output[0];
  started.fromChild[1] = error[0];
  started.deadline = Clock::now() + std::chrono::milliseconds(run.timeoutMs);
  return started;
}

}  // namespace

StartedRun StartWithoutTerminal(const PlainRun& run) { return StartPlain(run, nullptr); }

PlainResult FinishRun(StartedRun& started) {
  PlainResult result;
  if (started.pid <= 0) return result;
  // Feed standard input and drain both outputs together, so that neither side
  // waits on a full pipe.
  signal(SIGPIPE, SIG_IGN);
  std::size_t fed = 0;
  int& toChild = started.toChild;
  if (started.standardInput.empty() && toChild >= 0) {
    close(toChild);
    toChild = -1;
  }
  int* fromChild = started.fromChild;
  int& leaving = started.leaving;
  std::string* into[2] = {&result.standardOutput, &result.standardError};
  while ((fromChild[0] >= 0 || fromChild[1] >= 0 || leaving >= 0) &&
         Clock::now() < started.deadline) {
    if (leaving >= 0 && ReaderMayLeave(leaving, started.capacity)) {
      result.standardOutput = PeekBehindFiller(
          leaving, static_cast<std::size_t>(started.capacity - started.readerLeavesAfter));
      close(leaving);
      leaving = -1;
    }
    struct pollfd ready[3] = {
        {fromChild[0], POLLIN, 0}, {fromChild[1], POLLIN, 0}, {toChild, POLLOUT, 0}};
    int n = poll(ready, 3, leaving >= 0 ? 1 : 20);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (ready[i].revents == 0) continue;
      char bytes[4096];
      ssize_t got = read(fromChild[i], bytes, sizeof bytes);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close(fromChild[i]);
        fromChild[i] = -1;
      } else {
        into[i]->append(bytes, static_cast<std::size_t>(got));
      }
    }
    if (toChild >= 0 && ready[2].revents != 0) {
      const std::string& bytes = started.standardInput;
      ssize_t put = write(toChild, bytes.data() + fed, bytes.size() - fed);
      if (put > 0) fed += static_cast<std::size_t>(put);
      if (put < 0 && errno != EINTR) fed = bytes.size();
      if (fed == bytes.size()) {
        close(toChild);
        toChild = -1;
      }
    }
  }
  for (int* fd : {&fromChild[0], &fromChild[1], &toChild, &leaving}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (started.ended) {
    TellEnd(started.endStatus, result);
  } else {
    Reap(started.pid, started.deadline, result);
  }
  started.pid = -1;
  return result;
}

bool EndsWithin(const StartedRun& started, int milliseconds) {
  if (started.pid <= 0 || started.ended) return true;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == started.pid) {
      return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

HeldRun::HeldRun(const PlainRun& run, int call) : started_(StartPlain(run, nullptr, true)) {
  const pid_t pid = started_.pid;
  if (pid <= 0) return;
  // The child stops at the end of its execve; from there every entry to a
  // system call and every return from one stops it, and the entries are
  // counted. Any other signal is handed on to it.
  // Each stop is waited for no later than the run's time limit: a run that
  // is blocked in a file system on its way to the call is not held, and
  // Finish() kills it. The stops come within microseconds of each other, so
  // the wait looks often at first and less often the longer it takes.
  int status = 0;
  auto waitForStop = [&] {
    auto pause = std::chrono::microseconds(10);
    for (;;) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) return false;
      if (Clock::now() > started_.deadline) return false;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
    if (WIFSTOPPED(status)) return true;
    started_.ended = true;
    started_.endStatus = status;
    return false;
  };
  // A trace that fails leaves the child stopped for good: it is killed, and
  // the run ends by the signal.
  auto giveUp = [&] {
    std::perror("ptrace");
    kill(pid, SIGKILL);
  };
  if (!waitForStop()) return;
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    giveUp();
    return;
  }
  int calls = 0;
  int handOn = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, handOn) != 0) {
      giveUp();
      return;
    }
    handOn = 0;
    if (!waitForStop()) return;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      handOn = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info = {};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) {
      giveUp();
      return;
    }
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && ++calls == call) {
      held_ = true;
      return;
    }
  }
}

HeldRun::~HeldRun() {
  if (started_.pid > 0) Finish();
}

void HeldRun::Release() {
  if (!held_) return;
  held_ = false;
  // Detached at the call's entry, the child makes the call and goes on as if
  // it had never been traced.
  if (ptrace(PTRACE_DETACH, started_.pid, nullptr, 0) != 0) std::perror("ptrace");
}

PlainResult HeldRun::Finish() {
  Release();
  return FinishRun(started_);
}

PlainResult RunWithoutTerminal(const PlainRun& run) {
  StartedRun started = StartWithoutTerminal(run);
  return FinishRun(started);
}

StartingLine::StartingLine() {
  if (pipe2(gate_, O_CLOEXEC) != 0) std::perror("pipe");
}

StartingLine::~StartingLine() {
  Go();
  Finish();
}

void StartingLine::Add(const PlainRun& run) { runs_.push_back(StartPlain(run, gate_)); }

void StartingLine::Go() {
  for (int& end : gate_) {
    if (end >= 0) close(end);
    end = -1;
  }
}

void StartingLine::Signal(std::size_t run, int signal) const { kill(runs_.at(run).pid, signal); }

std::vector<PlainResult> StartingLine::Finish() {
  std::vector<PlainResult> results;
  for (StartedRun& run : runs_) results.push_back(FinishRun(run));
  runs_.clear();
  return results;
}

ProgramResult RunProgram(const ProgramRun& run) {
  ProgramResult result;
  if (run.program->screenConsole && !run.withoutTerminal) {
    const Sandbox outside;
    TerminalRun terminal;
    terminal.program = run.program->path;
    terminal.arguments = run.arguments;
    terminal.workingDirectory = run.workingDirectory;
    terminal.environment = run.environment;
    terminal.timeoutMs = run.timeoutMs;
    terminal.standardOutputFile =
        run.standardOutputFile.empty() ? outside.PathOf("standard-output") : run.standardOutputFile;
    const TerminalResult ended = RunInTerminal(terminal);
    static_cast<ProcessEnd&>(result) = ended;
    if (run.standardOutputFile.empty()) result.standardOutput = outside.Read("standard-output");
    result.rows = ended.rows;
    for (const std::string& row : ended.rows) result.shown += row + "\r\n";
    return result;
  }
  PlainRun plain;
  plain.program = run.program->path;
  plain.arguments = run.arguments;
  plain.workingDirectory = run.workingDirectory;
  plain.environment = run.environment;
  plain.standardOutputFile = run.standardOutputFile;
  plain.timeoutMs = run.timeoutMs;
  const PlainResult ended = RunWithoutTerminal(plain);
  static_cast<ProcessEnd&>(result) = ended;
  result.standardOutput = ended.standardOutput;
  result.shown = run.program->screenConsole ? ended.standardError : ended.standardOutput;
  return result;
}

}  // namespace test_support
