// The drawing (screen_drawing.h). What the terminal shows never depends on
// how a terminal treats the last column, line feeds or control bytes:
// - every byte that goes into a cell is drawn as its display glyph, so no
//   control byte of the tool ever reaches the terminal as a control code;
// - after a glyph in the last column the terminal cursor is placed anew (a
//   terminal would wait there to wrap, or not wrap at all);
// - the window scrolls from the last row (IND, ESC D, on a terminal that
//   takes control sequences), never by a line feed, which the terminal's
//   output processing could turn into CR LF.
//
// Each operation draws what it changed, and only that: the cells that differ
// from what the terminal shows (a tool may rewrite a progress line after each
// of a million records, and only its last digits change), with no move of the
// terminal's cursor that a glyph does not need. What is drawn goes to the
// terminal in one write once a buffer's worth is there, or a few milliseconds
// after its first step, so that a million records take a few hundred writes
// where each took two; a terminal that reads more slowly holds the run back,
// as it always did, so every state of the screen still reaches it. A drawing
// is measured by the bytes a terminal that takes control sequences gets for
// it (EncodedLength), so that such a terminal gets it in writes of that size.
#include "common/screen_drawing.h"

#include <atomic>
#include <cstring>

#include "common/code_page_437.h"
#include "common/installed_host.h"
#include "common/screen_model.h"

namespace qlt {

namespace {

constexpr std::uint16_t kBlankCell = ' ';
constexpr int kOutputCapacity = 16384;
// The most one step of a drawing adds: a cursor placement and a glyph.
constexpr int kLongestStep = 32;
// What is drawn goes to the terminal in one write once this much of it is
// there, and otherwise this long after its first byte.
constexpr int kHandOverAt = kOutputCapacity - 1024;
constexpr int kHandOverPauseMs = 4;

struct DrawingState {
  TerminalHandle terminal = kNoTerminal;
  int columns = 0;
  int rows = 0;
  // What the terminal shows, as far as the console knows: a byte in each
  // cell, or kUnknownCell.
  std::uint16_t* shown = nullptr;
  // Where the terminal's cursor stands, when the console knows.
  bool terminalCursorKnown = false;
  int terminalColumn = 1;
  int terminalRow = 1;
  // What one drawing hands to the terminal: its steps, the glyphs of their
  // cells, and the bytes a terminal that takes control sequences gets for
  // them, by which the drawing is measured and paced.
  TerminalStep steps[kOutputCapacity];
  int stepCount = 0;
  std::uint8_t text[kOutputCapacity + sizeof(Glyph::bytes)];
  int textFill = 0;
  int outputFill = 0;
  // Drawn at the tick: from the first change on, until the failure line.
  bool drawing = false;
};

DrawingState screen;

using tick_flags::handOverDue;
using tick_flags::inside;
using tick_flags::Read;
using tick_flags::Set;
std::atomic<bool> tickRequested{false};

void FlushOutput() {
  if (screen.stepCount > 0) {
    // Screen console writes cannot fail: an error here is not reported.
    TheHost().drawTerminal(screen.terminal,
                           TerminalDrawing{screen.steps, screen.stepCount, screen.text});
  }
  screen.stepCount = 0;
  screen.textFill = 0;
  screen.outputFill = 0;
}

// A step with no cells; every step takes at least one byte, so the steps of a
// drawing never outnumber its bytes. Its kind is known where it is added,
// so that what it costs is worked out there.
template <TerminalStep::Kind kKind>
void AddStep(int count = 0, int column = 0, int row = 0) {
  const TerminalStep step{kKind,
                          static_cast<std::uint16_t>(count),
                          static_cast<std::uint16_t>(column),
                          static_cast<std::uint16_t>(row),
                          0,
                          0};
  const int bytes = EncodedLength(step);
  if (screen.outputFill + bytes > kOutputCapacity) FlushOutput();
  screen.steps[screen.stepCount++] = step;
  screen.outputFill += bytes;
}

// The glyph of `cell` at the terminal's cursor: cells drawn one after the
// other are one step, as nothing moves the cursor between them.
void AddGlyph(std::uint16_t cell) {
  const Glyph& glyph = DisplayGlyph(static_cast<std::uint8_t>(cell));
  const int length = glyph.length;
  if (screen.outputFill + length > kOutputCapacity) FlushOutput();
  if (screen.stepCount == 0 ||
      screen.steps[screen.stepCount - 1].kind != TerminalStep::Kind::kCells) {
    screen.steps[screen.stepCount++] = TerminalStep{
        TerminalStep::Kind::kCells, 0, 0, 0, static_cast<std::uint16_t>(screen.textFill), 0};
  }
  TerminalStep& cells = screen.steps[screen.stepCount - 1];
  // All three bytes, whatever the glyph's length: the text has room for them.
  std::memcpy(screen.text + screen.textFill, glyph.bytes, sizeof glyph.bytes);
  screen.textFill += length;
  screen.outputFill += length;
  ++cells.count;
  cells.textBytes = static_cast<std::uint16_t>(cells.textBytes + length);
}

// Keeps a drawing in one write: only one that draws more than the buffer
// holds is handed over in parts.
void MakeRoomForStep() {
  if (screen.outputFill > kOutputCapacity - kLongestStep) FlushOutput();
}

std::uint16_t& ShownAt(int column, int row) {
  return screen.shown[(row - 1) * screen.columns + (column - 1)];
}

// The cursor placed (CUP: ESC [ row ; column H). In the same row, a cursor a
// few cells past its place goes back (by backspaces, one byte each, or CUB,
// ESC [ n D; the cursor never stands where a terminal waits to wrap when its
// place is known), and one a few known cells short of it is taken there by
// drawing those cells again: all are shorter. A progress count whose last
// digit changes costs two bytes.
void MoveTerminalCursor(int column, int row) {
  if (screen.terminalCursorKnown && screen.terminalRow == row) {
    if (screen.terminalColumn == column) return;
    const int from = screen.terminalColumn;
    if (column < from && from - column <= 9) {
      AddStep<TerminalStep::Kind::kCursorBack>(from - column);
      screen.terminalColumn = column;
      return;
    }
    bool known = from < column && column - from <= 4;
    for (int c = from; known && c < column; ++c) known = ShownAt(c, row) != kUnknownCell;
    if (known) {
      for (int c = from; c < column; ++c) AddGlyph(ShownAt(c, row));
      screen.terminalColumn = column;
      return;
    }
  }
  AddStep<TerminalStep::Kind::kPlaceCursor>(0, column, row);
  screen.terminalCursorKnown = true;
  screen.terminalColumn = column;
  screen.terminalRow = row;
}

void FillCells(std::uint16_t* cells, int from, int count, std::uint16_t value) {
  for (int i = from; i < from + count; ++i) cells[i] = value;
}

void DrawCells(ScreenChanges& changes, int row) {
  const std::size_t r = static_cast<std::size_t>(row - 1);
  const int to = changes.to[r];
  for (int column = changes.from[r]; column <= to; ++column) {
    const std::uint16_t cell = ModelCell(column, row);
    std::uint16_t& shown = ShownAt(column, row);
    if (cell == shown || cell == kUnknownCell) continue;
    shown = cell;
    MakeRoomForStep();
    MoveTerminalCursor(column, row);
    AddGlyph(cell);
    if (column < screen.columns) {
      ++screen.terminalColumn;
    } else {
      screen.terminalCursorKnown = false;
    }
  }
  changes.from[r] = screen.columns + 1;
  changes.to[r] = 0;
}

// Every row of what the terminal shows moves up by one, `times` over.
void ScrollShown(int times) {
  const int cellCount = screen.columns * screen.rows;
  const int lost = (times < screen.rows ? times : screen.rows) * screen.columns;
  std::memmove(screen.shown, screen.shown + lost,
               sizeof(std::uint16_t) * static_cast<std::size_t>(cellCount - lost));
  FillCells(screen.shown, cellCount - lost, lost, kBlankCell);
}

// Draws what the model did since the last drawing, in the order that gives
// its picture: the clear, the scrolls, the cells, the beeps.
void Draw() {
  ScreenChanges& changes = ModelChanges();
  if (changes.cleared) {
    AddStep<TerminalStep::Kind::kClearWindow>();
    FillCells(screen.shown, 0, screen.columns * screen.rows, kBlankCell);
    screen.terminalCursorKnown = true;
    screen.terminalColumn = 1;
    screen.terminalRow = 1;
    changes.cleared = false;
  }
  if (changes.scrolls > 0) {
    // A terminal scrolls (IND) only from the last row, and a cursor placement
    // first also ends any wait to wrap after a glyph in the last column.
    if (!screen.terminalCursorKnown || screen.terminalRow != screen.rows) {
      MoveTerminalCursor(CursorColumn(), screen.rows);
    }
    const int times = changes.scrolls < screen.rows ? changes.scrolls : screen.rows;
    for (int i = 0; i < times; ++i) {
      MakeRoomForStep();
      AddStep<TerminalStep::Kind::kScrollUp>();
    }
    ScrollShown(times);
    changes.scrolls = 0;
  }
  for (int row = changes.firstRow; row <= changes.lastRow; ++row) {
    if (changes.from[static_cast<std::size_t>(row - 1)] <=
        changes.to[static_cast<std::size_t>(row - 1)]) {
      DrawCells(changes, row);
    }
  }
  changes.firstRow = screen.rows + 1;
  changes.lastRow = 0;
  for (; changes.beeps > 0; --changes.beeps) {
    MakeRoomForStep();
    AddStep<TerminalStep::Kind::kBeep>();
  }
  changes.any = false;
}

// At the tick: what was drawn since the last hand-over goes to the terminal,
// unless the run is in one of the console's operations, which then hands it
// over at its end.
void OnTick() {
  Set(tickRequested, false);
  if (Read(inside)) {
    Set(handOverDue, true);
    return;
  }
  FlushOutput();
}

}  // namespace

void StartDrawing(TerminalHandle terminal, bool cursorKnown) {
  delete[] screen.shown;
  screen.terminal = terminal;
  screen.columns = ModelColumns();
  screen.rows = ModelRows();
  const int cellCount = screen.columns * screen.rows;
  screen.shown = new std::uint16_t[static_cast<std::size_t>(cellCount)];
  FillCells(screen.shown, 0, cellCount, kUnknownCell);
  screen.terminalCursorKnown = cursorKnown;
  screen.terminalColumn = CursorColumn();
  screen.terminalRow = CursorRow();
  screen.stepCount = 0;
  screen.textFill = 0;
  screen.outputFill = 0;
  Set(tickRequested, false);
  Set(handOverDue, false);
  screen.drawing = true;
}

// Drawn at once, and handed over when a buffer's worth is drawn (the
// terminal's reader keeping pace by taking it) or at the tick.
void DrawChanges() {
  if (!screen.drawing || !ModelChanges().any) return;
  Draw();
  if (screen.outputFill >= kHandOverAt) {
    FlushOutput();
  } else if (screen.outputFill > 0 && !Read(tickRequested)) {
    Set(tickRequested, true);
    TheHost().requestTick(kHandOverPauseMs, OnTick);
  }
}

void DrawAll() {
  Draw();
  MoveTerminalCursor(CursorColumn(), CursorRow());
  FlushOutput();
  if (Read(tickRequested)) {
    Set(tickRequested, false);
    TheHost().cancelTick();
  }
  Set(handOverDue, false);
}

void SettleDrawing() {
  if (screen.drawing) DrawAll();
}

void StopDrawing() { screen.drawing = false; }

void FinishDrawing(bool lineEnded) {
  screen.drawing = false;
  if (!lineEnded) {
    DrawAll();
    if (CursorColumn() != 1) {
      // CR LF: on the last row the terminal scrolls.
      AddStep<TerminalStep::Kind::kLineEnd>();
      FlushOutput();
    }
  }
  if (Read(tickRequested)) {
    Set(tickRequested, false);
    TheHost().cancelTick();
  }
}

void HandOverAfterOperation() {
  // Inside again while handing over: a tick that comes meanwhile leaves it
  // to the loop, and one that comes after hands over by itself.
  do {
    Set(inside, true);
    Set(handOverDue, false);
    FlushOutput();
    Set(inside, false);
  } while (Read(handOverDue));
}

}  // namespace qlt
