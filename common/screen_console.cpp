// The screen console keeps its own model of the display: the byte in every
// cell, the cursor and the window. Every operation changes the model first and
// makes the terminal show the same, with ECMA-48 control sequences, so that
// what the terminal shows never depends on how a terminal treats the last
// column, line feeds or control bytes:
// - every byte that goes into a cell is drawn as its display glyph, so no
//   control byte of the tool ever reaches the terminal as a control code;
// - after a glyph in the last column the terminal cursor is placed anew (a
//   terminal would wait there to wrap, or not wrap at all);
// - the window scrolls by IND (ESC D) on the last row, never by a line feed,
//   which the terminal's output processing could turn into CR LF;
// - a cell that already holds the byte is not drawn again, since a tool may
//   rewrite a progress line after each of a million records.
// The terminal cursor stands on the model's cursor at the end of every write
// and before the failure line, which begins there too. At the stop a cursor
// inside a row goes on to column 1 of the next row by CR LF (a line feed the
// output processing may precede with one more CR, to the same effect), so the
// shell's prompt never follows the tool's last text.
#include "common/screen_console.h"

#include <cstring>

#include "common/code_page_437.h"
#include "common/host/host.h"

namespace qlt {

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
constexpr int kLargestSide = 1000;
// How long to wait for the terminal to say where its cursor stands.
constexpr int kCursorQueryMs = 150;
// No cell has been drawn on a terminal whose screen the run has not cleared.
constexpr std::uint16_t kUnknownCell = 0x100;
constexpr std::uint16_t kBlankCell = ' ';

constexpr int kOutputCapacity = 16384;
// The most one step of an operation adds: a cursor placement and a glyph.
constexpr int kLongestStep = 32;

struct ScreenState {
  bool started = false;
  bool onTerminal = false;
  Handle terminal = kNoHandle;
  // The cursor query went unanswered: an answer may still arrive later.
  bool queryUnanswered = false;
  int columns = kDefaultColumns;
  int rows = kDefaultRows;
  // columns * rows cells, row by row; a byte, or kUnknownCell.
  std::uint16_t* cells = nullptr;
  int cellCount = 0;
  // The model's cursor, from 1.
  int column = 1;
  int row = 1;
  // Where the terminal's cursor stands, when the console knows.
  bool terminalCursorKnown = false;
  int terminalColumn = 1;
  int terminalRow = 1;
  // What the current operation hands to the terminal.
  std::uint8_t output[kOutputCapacity];
  int outputFill = 0;
};

ScreenState screen;

void FlushOutput() {
  if (screen.outputFill > 0 && screen.onTerminal) {
    // Screen console writes cannot fail: an error here is not reported.
    TheHost().writeTerminal(screen.terminal, screen.output, screen.outputFill);
  }
  screen.outputFill = 0;
}

void Emit(const std::uint8_t* bytes, int count) {
  if (screen.outputFill + count > kOutputCapacity) FlushOutput();
  std::memcpy(screen.output + screen.outputFill, bytes, static_cast<std::size_t>(count));
  screen.outputFill += count;
}

void EmitByte(std::uint8_t byte) { Emit(&byte, 1); }

void EmitNumber(int value) {
  std::uint8_t digits[8];
  int n = 0;
  do {
    digits[n++] = static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 8);
  while (n > 0) EmitByte(digits[--n]);
}

// Keeps one operation's output in one write: only an operation that draws
// more than the buffer holds is handed over in parts.
void MakeRoomForStep() {
  if (screen.outputFill > kOutputCapacity - kLongestStep) FlushOutput();
}

// CUP: ESC [ row ; column H.
void MoveTerminalCursor(int column, int row) {
  if (screen.terminalCursorKnown && screen.terminalColumn == column && screen.terminalRow == row) {
    return;
  }
  EmitByte(0x1B);
  EmitByte('[');
  EmitNumber(row);
  EmitByte(';');
  EmitNumber(column);
  EmitByte('H');
  screen.terminalCursorKnown = true;
  screen.terminalColumn = column;
  screen.terminalRow = row;
}

std::uint16_t& CellAt(int column, int row) {
  return screen.cells[(row - 1) * screen.columns + (column - 1)];
}

void FillCells(int from, int count, std::uint16_t value) {
  for (int i = from; i < from + count; ++i) screen.cells[i] = value;
}

// Every row moves up by one; the top row is lost and the bottom row is blank.
void ScrollWindow() {
  const int columns = screen.columns;
  std::memmove(screen.cells, screen.cells + columns,
               sizeof(std::uint16_t) * static_cast<std::size_t>(screen.cellCount - columns));
  FillCells(screen.cellCount - columns, columns, kBlankCell);
  if (!screen.onTerminal) return;
  MakeRoomForStep();
  // IND scrolls only from the last row, and a cursor placement first also
  // ends any wait to wrap after a glyph in the last column.
  if (!screen.terminalCursorKnown || screen.terminalRow != screen.rows) {
    MoveTerminalCursor(screen.column, screen.rows);
  }
  EmitByte(0x1B);
  EmitByte('D');
}

void LineFeed() {
  if (screen.row < screen.rows) {
    ++screen.row;
  } else {
    ScrollWindow();
  }
}

void PutCharacter(std::uint8_t byte) {
  std::uint16_t& cell = CellAt(screen.column, screen.row);
  if (cell != byte) {
    cell = byte;
    if (screen.onTerminal) {
      MakeRoomForStep();
      MoveTerminalCursor(screen.column, screen.row);
      const Glyph& glyph = DisplayGlyph(byte);
      Emit(glyph.bytes, glyph.length);
      if (screen.column < screen.columns) {
        ++screen.terminalColumn;
      } else {
        screen.terminalCursorKnown = false;
      }
    }
  }
  if (screen.column < screen.columns) {
    ++screen.column;
  } else {
    screen.column = 1;
    LineFeed();
  }
}

void PutByte(std::uint8_t byte) {
  switch (byte) {
    case 7:
      if (screen.onTerminal) {
        MakeRoomForStep();
        EmitByte(7);
      }
      break;
    case 8:
      if (screen.column > 1) --screen.column;
      break;
    case 13:
      screen.column = 1;
      break;
    case 10:
      LineFeed();
      break;
    default:
      PutCharacter(byte);
      break;
  }
}

// Ends an operation: the terminal cursor goes to the model's, and everything
// gathered is handed over.
void EndOperation() {
  if (screen.onTerminal) MoveTerminalCursor(screen.column, screen.row);
  FlushOutput();
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

void OpenTerminal() {
  Handle handle = kNoHandle;
  if (TheHost().openTerminal(&handle) != 0) return;
  int columns = kDefaultColumns;
  int rows = kDefaultRows;
  if (TheHost().terminalSize(handle, &columns, &rows)) {
    screen.columns = Clamp(columns, 1, kLargestSide);
    screen.rows = Clamp(rows, 1, kLargestSide);
  }
  TheHost().enterRunModes(handle);
  screen.onTerminal = true;
  screen.terminal = handle;
  // The cursor is left where it is. When the terminal does not say where that
  // is, the console starts at column 1 of the last row, where a shell's next
  // line would go, and places the terminal cursor there before drawing.
  int column = 1;
  int row = 1;
  if (TheHost().queryCursor(handle, kCursorQueryMs, &column, &row)) {
    screen.column = Clamp(column, 1, screen.columns);
    screen.row = Clamp(row, 1, screen.rows);
    screen.terminalCursorKnown = true;
    screen.terminalColumn = screen.column;
    screen.terminalRow = screen.row;
  } else {
    screen.queryUnanswered = true;
    screen.column = 1;
    screen.row = screen.rows;
  }
}

}  // namespace

void ScreenShowBreak() {
  if (!screen.started) return;
  if (screen.onTerminal) TheHost().discardInput(screen.terminal);
  static const std::uint8_t kBreakMark[] = {'^', 'C', '\r', '\n'};
  for (std::uint8_t byte : kBreakMark) PutByte(byte);
  EndOperation();
}

namespace {

bool ShowsBlank(std::uint16_t cell) {
  const Glyph& glyph = DisplayGlyph(static_cast<std::uint8_t>(cell));
  return glyph.length == 1 && glyph.bytes[0] == ' ';
}

// The in-memory screen's rows that hold text, each as a terminal would show it
// (every byte its display glyph, so that no byte of the tool's acts on the
// terminal or log that reads standard error), its trailing blanks cut and a
// line feed after it.
void WriteRowsToStandardError() {
  for (int row = 1; row <= screen.rows; ++row) {
    int length = screen.columns;
    while (length > 0 && ShowsBlank(CellAt(length, row))) --length;
    if (length == 0) continue;
    static_assert(3 * kLargestSide + 1 <= kOutputCapacity, "a row fits the buffer as glyphs");
    for (int column = 1; column <= length; ++column) {
      const Glyph& glyph = DisplayGlyph(static_cast<std::uint8_t>(CellAt(column, row)));
      Emit(glyph.bytes, glyph.length);
    }
    EmitByte('\n');
    TheHost().writeStandardError(screen.output, screen.outputFill);
    screen.outputFill = 0;
  }
}

}  // namespace

void StartScreenConsole() {
  delete[] screen.cells;
  screen.onTerminal = false;
  screen.terminal = kNoHandle;
  screen.queryUnanswered = false;
  screen.columns = kDefaultColumns;
  screen.rows = kDefaultRows;
  screen.column = 1;
  screen.row = 1;
  screen.terminalCursorKnown = false;
  screen.outputFill = 0;
  OpenTerminal();
  screen.cellCount = screen.columns * screen.rows;
  screen.cells = new std::uint16_t[static_cast<std::size_t>(screen.cellCount)];
  FillCells(0, screen.cellCount, screen.onTerminal ? kUnknownCell : kBlankCell);
  screen.started = true;
}

bool ScreenWrite(const std::uint8_t* bytes, int count) {
  if (!screen.started) return false;
  for (int i = 0; i < count; ++i) PutByte(bytes[i]);
  EndOperation();
  return TheHost().breakPending();
}

void ScreenClear() {
  if (!screen.started) return;
  FillCells(0, screen.cellCount, kBlankCell);
  screen.column = 1;
  screen.row = 1;
  if (screen.onTerminal) {
    // CUP home, then ED 2: the whole screen blank.
    static const std::uint8_t kClear[] = {0x1B, '[', 'H', 0x1B, '[', '2', 'J'};
    Emit(kClear, sizeof kClear);
    screen.terminalCursorKnown = true;
    screen.terminalColumn = 1;
    screen.terminalRow = 1;
  }
  EndOperation();
}

// Only the model's cursor moves: the terminal's follows with the next write,
// or at the stop, so a progress line costs one write to the terminal.
void ScreenPlaceCursor(int column, int row) {
  if (!screen.started) return;
  if (column < 1 || column > screen.columns || row < 1 || row > screen.rows) return;
  screen.column = column;
  screen.row = row;
}

void ShowScreenCursor() {
  if (!screen.started) return;
  EndOperation();
}

void FinishScreenConsole(ScreenStop stop) {
  if (!screen.started) return;
  screen.started = false;
  if (screen.onTerminal) {
    // The failure line moved the terminal's cursor, not the model's: a move to
    // the model's would take it back into the row the line began in.
    const bool lineEnded = stop == ScreenStop::kAfterFailureLine &&
                           TheHost().showsStandardOutput(screen.terminal);
    if (!lineEnded) {
      EndOperation();
      if (screen.column != 1) {
        // CR LF: on the last row the terminal scrolls.
        static const std::uint8_t kLineEnd[] = {13, 10};
        Emit(kLineEnd, sizeof kLineEnd);
        FlushOutput();
      }
    }
    // A late answer to the cursor query would reach the shell as typed keys.
    if (screen.queryUnanswered) TheHost().discardInput(screen.terminal);
    TheHost().restoreModes(screen.terminal);
    TheHost().closeTerminal(screen.terminal);
  } else {
    WriteRowsToStandardError();
  }
}

}  // namespace qlt
