#include "common/host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/host/errors.h"

namespace host {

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
  if (fd < 0) return ErrorNumberFromHost(errno);
  if (!isatty(fd)) {
    int error = ErrorNumberFromHost(errno);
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
      error = ErrorNumberFromHost(errno);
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
    struct sigaction action{};
    action.sa_handler = RestoreAndEnd;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }
}

int EnterRunModes(int handle) {
  struct termios modes;
  if (tcgetattr(handle, &modes) != 0) return ErrorNumberFromHost(errno);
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
    if (put < 0) return ErrorNumberFromHost(errno);
    if (put == 0) return error::kDiskWrite;
    done += static_cast<int>(put);
  }
  return 0;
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

// The characters of code page 437, by byte. The control bytes show the
// pictures the DOS display draws for them.
constexpr char32_t kCodePage437[256] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',      U'!',      U'"',      U'#',      U'$',      U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',
    U'`',      U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'{',      U'|',      U'}',      U'~',      U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U' ',
};

constexpr Glyph EncodeUtf8(char32_t c) {
  if (c < 0x80) return Glyph{1, {static_cast<std::uint8_t>(c), 0, 0}};
  if (c < 0x800) {
    return Glyph{2,
                 {static_cast<std::uint8_t>(0xC0 | (c >> 6)),
                  static_cast<std::uint8_t>(0x80 | (c & 0x3F)), 0}};
  }
  return Glyph{3,
               {static_cast<std::uint8_t>(0xE0 | (c >> 12)),
                static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<std::uint8_t>(0x80 | (c & 0x3F))}};
}

constexpr std::array<Glyph, 256> BuildGlyphs() {
  std::array<Glyph, 256> glyphs{};
  for (int i = 0; i < 256; ++i) glyphs[i] = EncodeUtf8(kCodePage437[i]);
  return glyphs;
}

constexpr std::array<Glyph, 256> kGlyphs = BuildGlyphs();

}  // namespace

const TerminalOps kHostTerminalOps = {
    OpenTerminal, TerminalSize, EnterRunModes,       RestoreModes,  WriteTerminal,
    QueryCursor,  DiscardInput, ShowsStandardOutput, CloseTerminal,
};

TerminalOps terminalOps = kHostTerminalOps;

const Glyph& DisplayGlyph(std::uint8_t byte) { return kGlyphs[byte]; }

}  // namespace host
