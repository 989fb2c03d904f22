// The terminal the screen console draws on, on POSIX: the controlling
// terminal, its modes, its window and where its cursor stands, and the
// console's drawings written to it as control sequences. The tick the
// console draws by is the system's own (tick_linux.cpp, tick_posix.cpp).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/host/host_errors.h"
#include "common/host/posix/posix_host.h"

namespace qlt {

using namespace posix;

namespace {

// The modes the terminal had before the run; one controlling terminal per
// process, so one saved set.
struct termios savedModes;
volatile sig_atomic_t modesSaved = 0;
int savedHandle = -1;

// The signals that end a process while it may be drawing; the terminal gets
// its modes back first, so the sysop's shell is not left without echo.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

int OpenTerminal(int* handle) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ErrorNumberFromErrno(errno);
  if (!isatty(fd)) {
    int error = ErrorNumberFromErrno(errno);
    ::close(fd);
    return error;
  }
  *handle = fd;
  return 0;
}

bool TerminalSize(int handle, int* columns, int* rows) {
  struct winsize window;
  if (ioctl(handle, TIOCGWINSZ, &window) != 0) return false;
  if (window.ws_col == 0 || window.ws_row == 0) return false;
  *columns = window.ws_col;
  *rows = window.ws_row;
  return true;
}

int SetModes(int handle, const struct termios& modes) {
  // A run started in the background would otherwise be stopped by SIGTTOU
  // when it sets the terminal's modes.
  sigset_t block;
  sigset_t previous;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &previous);
  int error = 0;
  while (tcsetattr(handle, TCSANOW, &modes) != 0) {
    if (errno != EINTR) {
      error = ErrorNumberFromErrno(errno);
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return error;
}

void RestoreAndEnd(int signalNumber) {
  if (modesSaved) tcsetattr(savedHandle, TCSANOW, &savedModes);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void RestoreOnEndingSignals() {
  for (int signalNumber : kEndingSignals) {
    struct sigaction action {};
    action.sa_handler = RestoreAndEnd;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }
}

int EnterRunModes(int handle) {
  struct termios modes;
  if (tcgetattr(handle, &modes) != 0) return ErrorNumberFromErrno(errno);
  savedModes = modes;
  savedHandle = handle;
  modesSaved = 1;
  RestoreOnEndingSignals();
  // The terminal's own echo would show "^C" and typed keys a second time,
  // where the console's model does not expect them. NOFLSH keeps the output
  // still queued for the terminal when the break key raises SIGINT.
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  modes.c_lflag |= NOFLSH;
  return SetModes(handle, modes);
}

void RestoreModes(int handle) {
  if (!modesSaved) return;
  SetModes(handle, savedModes);
  modesSaved = 0;
}

int WriteTerminal(int handle, const std::uint8_t* bytes, int count) {
  int done = 0;
  while (done < count) {
    ssize_t put = ::write(handle, bytes + done, static_cast<size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return ErrorNumberFromErrno(errno);
    if (put == 0) return error::kDiskWrite;
    done += static_cast<int>(put);
  }
  return 0;
}

std::uint8_t* PutNumber(std::uint8_t* at, int value) {
  std::uint8_t digits[8];
  int n = 0;
  do {
    digits[n++] = static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 8);
  while (n > 0) *at++ = digits[--n];
  return at;
}

// The step's bytes at `out`, which has room for them and three more;
// gives how many are the step's.
int Encode(const TerminalStep& step, const std::uint8_t* text, std::uint8_t* out) {
  constexpr std::uint8_t kEscape = 0x1B;
  std::uint8_t* at = out;
  switch (step.kind) {
    case TerminalStep::Kind::kPlaceCursor:
      *at++ = kEscape;
      *at++ = '[';
      at = PutNumber(at, step.row);
      *at++ = ';';
      at = PutNumber(at, step.column);
      *at++ = 'H';
      break;
    case TerminalStep::Kind::kCursorBack:
      // A backspace is one byte: up to three of them are shorter than CUB.
      // Three are written, and as many kept as the step has.
      if (step.count <= 3) {
        at[0] = 8;
        at[1] = 8;
        at[2] = 8;
        at += step.count;
      } else {
        *at++ = kEscape;
        *at++ = '[';
        at = PutNumber(at, step.count);
        *at++ = 'D';
      }
      break;
    case TerminalStep::Kind::kCells: {
      // Mostly a glyph or two of a progress count: copied byte by byte.
      const std::uint8_t* glyphs = text + step.text;
      if (step.textBytes <= 3) {
        at[0] = glyphs[0];
        if (step.textBytes > 1) at[1] = glyphs[1];
        if (step.textBytes > 2) at[2] = glyphs[2];
      } else {
        std::memcpy(at, glyphs, step.textBytes);
      }
      at += step.textBytes;
      break;
    }
    case TerminalStep::Kind::kScrollUp:
      // IND, never a line feed, which output processing could make CR LF.
      *at++ = kEscape;
      *at++ = 'D';
      break;
    case TerminalStep::Kind::kClearWindow:
      // CUP home, then ED 2.
      for (const std::uint8_t byte : {kEscape, std::uint8_t{'['}, std::uint8_t{'H'}, kEscape,
                                      std::uint8_t{'['}, std::uint8_t{'2'}, std::uint8_t{'J'}}) {
        *at++ = byte;
      }
      break;
    case TerminalStep::Kind::kBeep:
      *at++ = 7;
      break;
    case TerminalStep::Kind::kLineEnd:
      *at++ = 13;
      *at++ = 10;
      break;
  }
  return static_cast<int>(at - out);
}

// A drawing goes to the terminal in one write, as the screen console measured
// it; one larger than the buffer (which the console never hands over) in as
// many as it needs.
int DrawTerminal(int handle, const TerminalDrawing& drawing) {
  constexpr int kCapacity = 16384;
  std::uint8_t bytes[kCapacity + 3];
  int fill = 0;
  for (int i = 0; i < drawing.stepCount; ++i) {
    const TerminalStep& step = drawing.steps[i];
    // Only near the end of the buffer is the step's own length asked for.
    if (fill > kCapacity - kLongestEncodedStep && fill + EncodedLength(step) > kCapacity) {
      if (const int error = WriteTerminal(handle, bytes, fill); error != 0) return error;
      fill = 0;
    }
    fill += Encode(step, drawing.text, bytes + fill);
  }
  return fill > 0 ? WriteTerminal(handle, bytes, fill) : 0;
}

long MillisecondsNow() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Finds a cursor position report, ESC [ row ; column R, in what the terminal
// sent; keys typed ahead may come before it.
bool FindCursorReport(const std::uint8_t* bytes, int count, int* column, int* row) {
  for (int start = 0; start + 1 < count; ++start) {
    if (bytes[start] != 0x1B || bytes[start + 1] != '[') continue;
    int values[2] = {0, 0};
    int field = 0;
    int digits = 0;
    for (int i = start + 2; i < count; ++i) {
      const std::uint8_t c = bytes[i];
      if (c >= '0' && c <= '9' && digits < 5) {
        values[field] = values[field] * 10 + (c - '0');
        ++digits;
      } else if (c == ';' && field == 0 && digits > 0) {
        field = 1;
        digits = 0;
      } else if (c == 'R' && field == 1 && digits > 0) {
        *row = values[0];
        *column = values[1];
        return true;
      } else {
        break;
      }
    }
  }
  return false;
}

bool QueryCursor(int handle, int waitMs, int* column, int* row) {
  struct termios runModes;
  if (tcgetattr(handle, &runModes) != 0) return false;
  // The answer ends with no line end, so it is read byte by byte.
  struct termios queryModes = runModes;
  queryModes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  queryModes.c_cc[VMIN] = 0;
  queryModes.c_cc[VTIME] = 0;
  if (SetModes(handle, queryModes) != 0) return false;

  static const std::uint8_t kQuery[] = {0x1B, '[', '6', 'n'};
  bool answered = false;
  if (WriteTerminal(handle, kQuery, sizeof kQuery) == 0) {
    std::uint8_t got[128];
    int fill = 0;
    const long deadline = MillisecondsNow() + waitMs;
    for (long left = waitMs; left > 0 && !answered; left = deadline - MillisecondsNow()) {
      struct pollfd ready = {handle, POLLIN, 0};
      int n = poll(&ready, 1, static_cast<int>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Keep the newest bytes when keys typed ahead fill the buffer.
      if (fill > static_cast<int>(sizeof got) - 16) {
        for (int i = 0; i < 16; ++i) got[i] = got[fill - 16 + i];
        fill = 16;
      }
      ssize_t r = ::read(handle, got + fill, sizeof got - static_cast<size_t>(fill));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      fill += static_cast<int>(r);
      answered = FindCursorReport(got, fill, column, row);
    }
  }
  SetModes(handle, runModes);
  return answered;
}

void DiscardInput(int handle) { tcflush(handle, TCIFLUSH); }

// The handle is the controlling terminal, opened as /dev/tty, whose own
// device numbers tell nothing of the terminal behind it; standard output is
// that terminal exactly when it tells this process its foreground process
// group, which a terminal tells only the processes it is the controlling
// terminal of.
bool ShowsStandardOutput(int) { return tcgetpgrp(STDOUT_FILENO) != -1; }

void CloseTerminal(int handle) { ::close(handle); }

}  // namespace

int posix::EncodeStep(const TerminalStep& step, const std::uint8_t* text, std::uint8_t* out) {
  return Encode(step, text, out);
}

int PosixHost::openTerminal(TerminalHandle* handle) {
  return GiveHandle(handle, [&](int* fd) { return OpenTerminal(fd); });
}
bool PosixHost::terminalSize(TerminalHandle handle, int* columns, int* rows) {
  return TerminalSize(Fd(handle), columns, rows);
}
int PosixHost::enterRunModes(TerminalHandle handle) { return EnterRunModes(Fd(handle)); }
void PosixHost::restoreModes(TerminalHandle handle) { RestoreModes(Fd(handle)); }
int PosixHost::drawTerminal(TerminalHandle handle, const TerminalDrawing& drawing) {
  return DrawTerminal(Fd(handle), drawing);
}
bool PosixHost::queryCursor(TerminalHandle handle, int waitMs, int* column, int* row) {
  return QueryCursor(Fd(handle), waitMs, column, row);
}
void PosixHost::discardInput(TerminalHandle handle) { DiscardInput(Fd(handle)); }
bool PosixHost::showsStandardOutput(TerminalHandle handle) {
  return ShowsStandardOutput(Fd(handle));
}
void PosixHost::closeTerminal(TerminalHandle handle) { CloseTerminal(Fd(handle)); }

}  // namespace qlt
