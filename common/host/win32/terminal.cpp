// The console the screen console draws on, on Win32: the process's console
// (never one made for it), through the console API, as DOS's display was:
// the window's size, where the cursor stands and the attribute of the cell
// under it when the run begins, cells written with that attribute, and the
// window scrolled. The layer speaks to a terminal in a few ECMA-48 control
// sequences (cursor placement, IND, erase in display) and UTF-8 glyphs; each
// becomes the console operation that does the same, so that no byte reaches
// the console as a control code the console might treat otherwise.
#include <windows.h>

#include <string>

#include "common/host/win32/win32_host.h"

namespace qlt {

namespace {

constexpr BYTE kEscape = 0x1B;

// The cells of the window, from the screen buffer's description.
int Columns(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int Rows(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

}  // namespace

int Win32Host::openTerminal(Handle* handle) {
  // The console's own screen buffer and input, whatever standard output and
  // input are; a process started without a console has none.
  const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
  if (output == INVALID_HANDLE_VALUE) return LastError();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) {
    const int error = LastError();
    CloseHandle(output);
    return error;
  }
  console_ = Console{};
  console_.output = output;
  console_.input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
  WORD attribute = 0;
  DWORD read = 0;
  console_.attribute =
      ReadConsoleOutputAttribute(output, &attribute, 1, info.dwCursorPosition, &read) && read == 1
          ? attribute
          : info.wAttributes;
  *handle = Keep(output);
  return 0;
}

bool Win32Host::Window(CONSOLE_SCREEN_BUFFER_INFO* info) {
  return console_.output != INVALID_HANDLE_VALUE &&
         GetConsoleScreenBufferInfo(console_.output, info);
}

bool Win32Host::terminalSize(Handle, int* columns, int* rows) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!Window(&info)) return false;
  *columns = Columns(info);
  *rows = Rows(info);
  return *columns > 0 && *rows > 0;
}

int Win32Host::enterRunModes(Handle) {
  // The console's own echo would show typed keys where the console's model
  // does not expect them; the break key stays a break (processed input).
  if (console_.input == INVALID_HANDLE_VALUE) return 0;
  DWORD mode = 0;
  if (!GetConsoleMode(console_.input, &mode)) return LastError();
  console_.savedInputMode = mode;
  console_.modesSaved = true;
  mode &= ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
  mode |= ENABLE_PROCESSED_INPUT;
  return SetConsoleMode(console_.input, mode) ? 0 : LastError();
}

void Win32Host::restoreModes(Handle) {
  if (!console_.modesSaved) return;
  SetConsoleMode(console_.input, console_.savedInputMode);
  console_.modesSaved = false;
}

int Win32Host::PlaceCursor(int column, int row) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!Window(&info)) return LastError();
  if (column < 1) column = 1;
  if (row < 1) row = 1;
  if (column > Columns(info)) column = Columns(info);
  if (row > Rows(info)) row = Rows(info);
  const COORD at{static_cast<SHORT>(info.srWindow.Left + column - 1),
                 static_cast<SHORT>(info.srWindow.Top + row - 1)};
  return SetConsoleCursorPosition(console_.output, at) ? 0 : LastError();
}

int Win32Host::WriteCells(const std::wstring& text) {
  // Into the cells from the cursor on, with the run's attribute; the cursor
  // then stands after them, or on the last column when they reach it.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!Window(&info)) return LastError();
  const COORD at = info.dwCursorPosition;
  const int room = info.srWindow.Right - at.X + 1;
  const DWORD count = static_cast<DWORD>(static_cast<int>(text.size()) < room ? text.size() : room);
  DWORD done = 0;
  if (!WriteConsoleOutputCharacterW(console_.output, text.data(), count, at, &done) ||
      !FillConsoleOutputAttribute(console_.output, console_.attribute, count, at, &done)) {
    return LastError();
  }
  const SHORT next = static_cast<SHORT>(at.X + static_cast<SHORT>(count));
  const COORD after{next > info.srWindow.Right ? info.srWindow.Right : next, at.Y};
  return SetConsoleCursorPosition(console_.output, after) ? 0 : LastError();
}

int Win32Host::ScrollUp() {
  // Below the window's last row the console itself goes on: a line feed
  // there moves every row up by one (or the window down the buffer, the top
  // row kept in the buffer's history), as a terminal scrolls. The line feed
  // also returns the cursor to the first column, which it is given back.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!Window(&info)) return LastError();
  const COORD cursor = info.dwCursorPosition;
  if (cursor.Y < info.srWindow.Bottom) {
    const COORD below{cursor.X, static_cast<SHORT>(cursor.Y + 1)};
    return SetConsoleCursorPosition(console_.output, below) ? 0 : LastError();
  }
  DWORD done = 0;
  if (!WriteConsoleW(console_.output, L"\n", 1, &done, nullptr) || !Window(&info)) {
    return LastError();
  }
  const COORD kept{cursor.X, info.dwCursorPosition.Y};
  return SetConsoleCursorPosition(console_.output, kept) ? 0 : LastError();
}

int Win32Host::ClearWindow() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!Window(&info)) return LastError();
  for (SHORT y = info.srWindow.Top; y <= info.srWindow.Bottom; ++y) {
    const COORD row{info.srWindow.Left, y};
    DWORD done = 0;
    const DWORD width = static_cast<DWORD>(Columns(info));
    if (!FillConsoleOutputCharacterW(console_.output, L' ', width, row, &done) ||
        !FillConsoleOutputAttribute(console_.output, console_.attribute, width, row, &done)) {
      return LastError();
    }
  }
  return 0;
}

int Win32Host::writeTerminal(Handle, const std::uint8_t* bytes, int count) {
  if (console_.output == INVALID_HANDLE_VALUE) return ErrorNumberFromWin32(ERROR_INVALID_HANDLE);
  std::string input = console_.pending;
  console_.pending.clear();
  input.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
  // The glyphs between two controls, written as one run of cells.
  std::string glyphs;
  int error = 0;
  const auto writeGlyphs = [&]() {
    if (glyphs.empty() || error != 0) return;
    const int length = MultiByteToWideChar(CP_UTF8, 0, glyphs.data(),
                                           static_cast<int>(glyphs.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, glyphs.data(), static_cast<int>(glyphs.size()), text.data(),
                        length);
    error = WriteCells(text);
    glyphs.clear();
  };
  std::size_t i = 0;
  while (i < input.size() && error == 0) {
    const BYTE byte = static_cast<BYTE>(input[i]);
    if (byte == kEscape) {
      writeGlyphs();
      if (i + 1 >= input.size()) break;
      const char kind = input[i + 1];
      if (kind == 'D') {
        // IND: the cursor down a row, the window scrolled on its last row.
        error = ScrollUp();
        i += 2;
        continue;
      }
      if (kind != '[') {
        i += 2;
        continue;
      }
      // CSI: parameters, then the final byte.
      std::size_t end = i + 2;
      while (end < input.size() && (input[end] == ';' || (input[end] >= '0' && input[end] <= '9'))) {
        ++end;
      }
      if (end >= input.size()) break;
      int parameters[2] = {0, 0};
      int field = 0;
      for (std::size_t p = i + 2; p < end; ++p) {
        if (input[p] == ';') {
          if (field < 1) ++field;
        } else {
          parameters[field] = parameters[field] * 10 + (input[p] - '0');
        }
      }
      if (input[end] == 'H') {
        // CUP: row ; column, from 1; an empty one is 1.
        error = PlaceCursor(parameters[1] == 0 ? 1 : parameters[1],
                            parameters[0] == 0 ? 1 : parameters[0]);
      } else if (input[end] == 'J' && parameters[0] == 2) {
        error = ClearWindow();
      }
      i = end + 1;
      continue;
    }
    if (byte == 7 || byte == 13 || byte == 10) {
      writeGlyphs();
      if (error != 0) break;
      if (byte == 7) {
        // The beep, as the console sounds it; it moves nothing.
        DWORD done = 0;
        if (!WriteConsoleW(console_.output, L"\a", 1, &done, nullptr)) error = LastError();
      } else if (byte == 13) {
        CONSOLE_SCREEN_BUFFER_INFO info;
        error = Window(&info) ? PlaceCursor(1, info.dwCursorPosition.Y - info.srWindow.Top + 1)
                              : LastError();
      } else {
        error = ScrollUp();
      }
      ++i;
      continue;
    }
    glyphs += static_cast<char>(byte);
    ++i;
  }
  // A control sequence cut at the end of this write waits for the next.
  if (i < input.size() && error == 0) console_.pending = input.substr(i);
  writeGlyphs();
  return error;
}

bool Win32Host::queryCursor(Handle, int, int* column, int* row) {
  // The console says where its cursor stands at once.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!Window(&info)) return false;
  const COORD at = info.dwCursorPosition;
  if (at.X < info.srWindow.Left || at.X > info.srWindow.Right || at.Y < info.srWindow.Top ||
      at.Y > info.srWindow.Bottom) {
    return false;
  }
  *column = at.X - info.srWindow.Left + 1;
  *row = at.Y - info.srWindow.Top + 1;
  return true;
}

void Win32Host::discardInput(Handle) {
  if (console_.input != INVALID_HANDLE_VALUE) FlushConsoleInputBuffer(console_.input);
}

// A process has one console: standard output shows on it when it is a
// console handle at all.
bool Win32Host::showsStandardOutput(Handle) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void Win32Host::closeTerminal(Handle handle) {
  if (console_.input != INVALID_HANDLE_VALUE) CloseHandle(console_.input);
  console_ = Console{};
  close(handle);
}

}  // namespace qlt
