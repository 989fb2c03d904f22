// The console the screen console draws on, on Win32: the process's console
// (never one made for it), through the console API, as DOS's display was:
// the window's size, where the cursor stands and the attribute of the cell
// under it when the run begins, cells written with that attribute, and the
// window scrolled. The layer hands over what it draws as steps (the cursor
// placed or moved back, cells, a scroll, a clear, a beep, a line end), each
// done by console operations.
#include <windows.h>

#include <string>
#include <vector>

#include "common/host/win32/win32_host.h"

namespace qlt {

namespace {

// The cells of the window, from the screen buffer's description.
int Columns(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int Rows(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

}  // namespace

int Win32Host::openTerminal(TerminalHandle* handle) {
  // The console's own screen buffer and input, whatever standard output and
  // input are; a process started without a console has none.
  const HANDLE output =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE) return LastError();
  console_ = Console{};
  console_.output = output;
  if (const int error = ReadBuffer(); error != 0) {
    console_ = Console{};
    CloseHandle(output);
    return error;
  }
  console_.input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  WORD attribute = 0;
  DWORD read = 0;
  console_.attribute =
      ReadConsoleOutputAttribute(output, &attribute, 1, console_.cursor, &read) && read == 1
          ? attribute
          : console_.buffer.wAttributes;
  // The terminal's handle is a slot of the table, as a file's is.
  *handle = static_cast<TerminalHandle>(Keep(output));
  return 0;
}

int Win32Host::ReadBuffer() {
  if (!GetConsoleScreenBufferInfo(console_.output, &console_.buffer)) return LastError();
  console_.cursor = console_.buffer.dwCursorPosition;
  console_.cursorShown = true;
  return 0;
}

bool Win32Host::terminalSize(TerminalHandle, int* columns, int* rows) {
  if (console_.output == INVALID_HANDLE_VALUE) return false;
  *columns = Columns(console_.buffer);
  *rows = Rows(console_.buffer);
  return *columns > 0 && *rows > 0;
}

int Win32Host::enterRunModes(TerminalHandle) {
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

void Win32Host::restoreModes(TerminalHandle) {
  ShowCursor();
  if (!console_.modesSaved) return;
  SetConsoleMode(console_.input, console_.savedInputMode);
  console_.modesSaved = false;
}

void Win32Host::PlaceCursor(int column, int row) {
  const SMALL_RECT& window = console_.buffer.srWindow;
  if (column < 1) column = 1;
  if (row < 1) row = 1;
  if (column > Columns(console_.buffer)) column = Columns(console_.buffer);
  if (row > Rows(console_.buffer)) row = Rows(console_.buffer);
  console_.cursor =
      COORD{static_cast<SHORT>(window.Left + column - 1), static_cast<SHORT>(window.Top + row - 1)};
  console_.cursorShown = false;
}

// The console's cursor follows the writes only when someone may see where it
// stands: before anything else is written to the console, before a pause,
// when its place is asked, at the end. A progress line rewritten after each
// of a million records then moves no cursor of its own.
int Win32Host::ShowCursor() {
  if (const int error = FlushCells(); error != 0) return error;
  if (console_.output == INVALID_HANDLE_VALUE || console_.cursorShown) return 0;
  if (!SetConsoleCursorPosition(console_.output, console_.cursor)) return LastError();
  console_.cursorShown = true;
  return 0;
}

// Cells go to the console a row's stretch at a time: those written one after
// the other into one stretch of a row within a drawing (a progress count
// rewritten after each record, which the screen console hands over a few
// hundred records to a drawing) become one console operation, written with
// what the last of them put in each cell, as a terminal shows a write it is
// given at once. Under Wine each console operation is drawn again on the
// terminal behind the console; one a record made a compile of 100,000
// questions take twenty seconds in a pseudo-terminal.
int Win32Host::WriteCells(const std::wstring& text) {
  // Into the cells from the cursor on, characters and the run's attribute;
  // the cursor then stands after them, or on the last column when they
  // reach it.
  const SMALL_RECT& window = console_.buffer.srWindow;
  const COORD at = console_.cursor;
  const int room = window.Right - at.X + 1;
  const int count = static_cast<int>(text.size()) < room ? static_cast<int>(text.size()) : room;
  if (count <= 0) return 0;
  // A stretch that neither touches nor overlaps the one kept goes on its own.
  std::vector<CHAR_INFO>& cells = console_.cells;
  const int keptEnd = console_.cellsLeft + static_cast<int>(cells.size());
  if (!cells.empty() &&
      (at.Y != console_.cellsRow || at.X > keptEnd || at.X + count < console_.cellsLeft)) {
    if (const int error = FlushCells(); error != 0) return error;
  }
  if (cells.empty()) {
    console_.cellsRow = at.Y;
    console_.cellsLeft = at.X;
  }
  if (at.X < console_.cellsLeft) {
    cells.insert(cells.begin(), static_cast<std::size_t>(console_.cellsLeft - at.X), CHAR_INFO{});
    console_.cellsLeft = at.X;
  }
  const std::size_t from = static_cast<std::size_t>(at.X - console_.cellsLeft);
  if (cells.size() < from + static_cast<std::size_t>(count)) {
    cells.resize(from + static_cast<std::size_t>(count));
  }
  for (int i = 0; i < count; ++i) {
    CHAR_INFO& cell = cells[from + static_cast<std::size_t>(i)];
    cell.Char.UnicodeChar = text[static_cast<std::size_t>(i)];
    cell.Attributes = console_.attribute;
  }
  const SHORT next = static_cast<SHORT>(at.X + count);
  console_.cursor = COORD{next > window.Right ? window.Right : next, at.Y};
  console_.cursorShown = false;
  return 0;
}

// The kept cells, in one operation.
int Win32Host::FlushCells() {
  std::vector<CHAR_INFO>& cells = console_.cells;
  if (cells.empty()) return 0;
  const SHORT width = static_cast<SHORT>(cells.size());
  SMALL_RECT region{console_.cellsLeft, console_.cellsRow,
                    static_cast<SHORT>(console_.cellsLeft + width - 1), console_.cellsRow};
  const bool written =
      WriteConsoleOutputW(console_.output, cells.data(), COORD{width, 1}, COORD{0, 0}, &region);
  cells.clear();
  return written ? 0 : LastError();
}

int Win32Host::ScrollUp() {
  if (const int error = FlushCells(); error != 0) return error;
  // Below the window's last row the console itself goes on: a line feed
  // there moves every row up by one (or the window down the buffer, the top
  // row kept in the buffer's history), as a terminal scrolls. The line feed
  // also returns the cursor to the first column, which it is given back.
  const COORD cursor = console_.cursor;
  if (cursor.Y < console_.buffer.srWindow.Bottom) {
    console_.cursor = COORD{cursor.X, static_cast<SHORT>(cursor.Y + 1)};
    console_.cursorShown = false;
    return 0;
  }
  if (const int error = ShowCursor(); error != 0) return error;
  DWORD done = 0;
  if (!WriteConsoleW(console_.output, L"\n", 1, &done, nullptr)) return LastError();
  if (const int error = ReadBuffer(); error != 0) return error;
  console_.cursor.X = cursor.X;
  console_.cursorShown = false;
  return 0;
}

int Win32Host::ClearWindow() {
  if (const int error = FlushCells(); error != 0) return error;
  // The cursor goes to the window's last row and back to its top first. A
  // console that shows itself on a terminal by moves relative to where it
  // believes the terminal's cursor stands (Wine's, which takes a terminal to
  // start blank with its cursor at the top left, whatever it showed before)
  // then has the terminal's cursor where it believes, and the rows it blanks
  // are the terminal's own.
  const SMALL_RECT& window = console_.buffer.srWindow;
  const COORD last{window.Left, window.Bottom};
  const COORD first{window.Left, window.Top};
  if (!SetConsoleCursorPosition(console_.output, last) ||
      !SetConsoleCursorPosition(console_.output, first)) {
    return LastError();
  }
  console_.cursor = first;
  console_.cursorShown = true;
  const DWORD width = static_cast<DWORD>(Columns(console_.buffer));
  for (SHORT y = window.Top; y <= window.Bottom; ++y) {
    const COORD row{window.Left, y};
    DWORD done = 0;
    if (!FillConsoleOutputCharacterW(console_.output, L' ', width, row, &done) ||
        !FillConsoleOutputAttribute(console_.output, console_.attribute, width, row, &done)) {
      return LastError();
    }
  }
  return 0;
}

// Each step becomes the console operation that does the same, so that no
// byte reaches the console as a control code the console might treat
// otherwise; cells drawn one after the other in a row's stretch become one
// console write (WriteCells).
int Win32Host::drawTerminal(TerminalHandle, const TerminalDrawing& drawing) {
  if (console_.output == INVALID_HANDLE_VALUE) return ErrorNumberFromWin32(ERROR_INVALID_HANDLE);
  const SMALL_RECT& window = console_.buffer.srWindow;
  int error = 0;
  for (int i = 0; i < drawing.stepCount && error == 0; ++i) {
    const TerminalStep& step = drawing.steps[i];
    const int column = console_.cursor.X - window.Left + 1;
    const int row = console_.cursor.Y - window.Top + 1;
    switch (step.kind) {
      case TerminalStep::Kind::kPlaceCursor:
        PlaceCursor(step.column, step.row);
        break;
      case TerminalStep::Kind::kCursorBack:
        PlaceCursor(column - step.count, row);
        break;
      case TerminalStep::Kind::kCells:
        error = WriteGlyphs(drawing.text + step.text, step.textBytes);
        break;
      case TerminalStep::Kind::kScrollUp:
        error = ScrollUp();
        break;
      case TerminalStep::Kind::kClearWindow:
        error = ClearWindow();
        break;
      case TerminalStep::Kind::kBeep: {
        // The beep, as the console sounds it; it moves nothing.
        DWORD done = 0;
        error = ShowCursor();
        if (error == 0 && !WriteConsoleW(console_.output, L"\a", 1, &done, nullptr)) {
          error = LastError();
        }
        break;
      }
      case TerminalStep::Kind::kLineEnd:
        PlaceCursor(1, row);
        error = ScrollUp();
        break;
    }
  }
  // What this drawing drew is on the console when it returns.
  const int flushed = FlushCells();
  return error != 0 ? error : flushed;
}

// The glyphs come as UTF-8, one character a cell, all of them in the
// console's 16-bit range.
int Win32Host::WriteGlyphs(const std::uint8_t* glyphs, int bytes) {
  const auto* text = reinterpret_cast<const char*>(glyphs);
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, bytes, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, bytes, wide.data(), length);
  return WriteCells(wide);
}

bool Win32Host::queryCursor(TerminalHandle, int, int* column, int* row) {
  // The console says where its cursor stands at once.
  if (console_.output == INVALID_HANDLE_VALUE || ShowCursor() != 0 || ReadBuffer() != 0) {
    return false;
  }
  const COORD at = console_.cursor;
  const SMALL_RECT& window = console_.buffer.srWindow;
  if (at.X < window.Left || at.X > window.Right || at.Y < window.Top || at.Y > window.Bottom) {
    return false;
  }
  *column = at.X - window.Left + 1;
  *row = at.Y - window.Top + 1;
  return true;
}

// Windows cannot interrupt the run's own thread wherever it stands, as a
// POSIX signal does: no tick comes, and the screen console draws at its
// operations and stops.
void Win32Host::requestTick(int, void (*)()) {}

void Win32Host::cancelTick() {}

void Win32Host::discardInput(TerminalHandle) {
  if (console_.input != INVALID_HANDLE_VALUE) FlushConsoleInputBuffer(console_.input);
}

// A process has one console: standard output shows on it when it is a
// console handle at all.
bool Win32Host::showsStandardOutput(TerminalHandle) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void Win32Host::closeTerminal(TerminalHandle handle) {
  ShowCursor();
  if (console_.input != INVALID_HANDLE_VALUE) CloseHandle(console_.input);
  console_ = Console{};
  Release(static_cast<Handle>(handle));
}

}  // namespace qlt
