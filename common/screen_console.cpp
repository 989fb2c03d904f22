// The screen console's operations: each changes the model
// (common/screen_model.h), which keeps what the user sees from getting ahead
// of the files, and the drawing (common/screen_drawing.h) makes the terminal
// show it. Before the failure line, at the break, before a wait and at every
// stop the terminal shows the whole model, its cursor on the model's; at the
// stop a cursor inside a row goes on to column 1 of the next row, so the
// shell's prompt never follows the tool's last text. Without a terminal the
// model alone is kept, and its rows go to standard error at the stop.
#include "common/screen_console.h"

#include <cstring>

#include "common/code_page_437.h"
#include "common/installed_host.h"
#include "common/screen_drawing.h"
#include "common/screen_model.h"

namespace qlt {

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
constexpr int kLargestSide = 1000;
// How long to wait for the terminal to say where its cursor stands.
constexpr int kCursorQueryMs = 150;

struct ConsoleState {
  bool started = false;
  bool onTerminal = false;
  TerminalHandle terminal = kNoTerminal;
  // The cursor query went unanswered: an answer may still arrive later.
  bool queryUnanswered = false;
};

ConsoleState screen;

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// The terminal, its window and where its cursor stands; the model and the
// drawing start on them.
void OpenTerminal() {
  TerminalHandle handle = kNoTerminal;
  if (TheHost().openTerminal(&handle) != 0) {
    StartModel(kDefaultColumns, kDefaultRows, 1, 1, false);
    StopDrawing();
    return;
  }
  int columns = kDefaultColumns;
  int rows = kDefaultRows;
  if (TheHost().terminalSize(handle, &columns, &rows)) {
    columns = Clamp(columns, 1, kLargestSide);
    rows = Clamp(rows, 1, kLargestSide);
  } else {
    columns = kDefaultColumns;
    rows = kDefaultRows;
  }
  TheHost().enterRunModes(handle);
  screen.onTerminal = true;
  screen.terminal = handle;
  // The cursor is left where it is. When the terminal does not say where that
  // is, the console starts at column 1 of the last row, where a shell's next
  // line would go, and places the terminal cursor there before drawing.
  int column = 1;
  int row = 1;
  const bool answered = TheHost().queryCursor(handle, kCursorQueryMs, &column, &row);
  if (answered) {
    column = Clamp(column, 1, columns);
    row = Clamp(row, 1, rows);
  } else {
    screen.queryUnanswered = true;
    column = 1;
    row = rows;
  }
  StartModel(columns, rows, column, row, true);
  StartDrawing(handle, answered);
}

bool ShowsBlank(std::uint16_t cell) {
  const Glyph& glyph = DisplayGlyph(static_cast<std::uint8_t>(cell));
  return glyph.length == 1 && glyph.bytes[0] == ' ';
}

// The in-memory screen's rows that hold text, each as a terminal would show it
// (every byte its display glyph, so that no byte of the tool's acts on the
// terminal or log that reads standard error), its trailing blanks cut and a
// line feed after it.
void WriteRowsToStandardError() {
  std::uint8_t line[3 * kLargestSide + 1];
  for (int row = 1; row <= ModelRows(); ++row) {
    int length = ModelColumns();
    while (length > 0 && ShowsBlank(ModelCell(length, row))) --length;
    if (length == 0) continue;
    int fill = 0;
    for (int column = 1; column <= length; ++column) {
      const Glyph& glyph = DisplayGlyph(static_cast<std::uint8_t>(ModelCell(column, row)));
      std::memcpy(line + fill, glyph.bytes, glyph.length);
      fill += glyph.length;
    }
    line[fill++] = '\n';
    TheHost().writeStandardError(line, fill);
  }
}

}  // namespace

void StartScreenConsole() {
  screen = ConsoleState{};
  OpenTerminal();
  screen.started = true;
}

bool ScreenWrite(const std::uint8_t* bytes, int count) {
  if (!screen.started) return false;
  {
    const ScreenOperation operation;
    BeginModelOperation();
    ModelWrite(bytes, count);
    DrawChanges();
  }
  return TheHost().breakPending();
}

void ScreenShowBreak() {
  if (!screen.started) return;
  if (screen.onTerminal) TheHost().discardInput(screen.terminal);
  static const std::uint8_t kBreakMark[] = {'^', 'C', '\r', '\n'};
  const ScreenOperation operation;
  BeginModelOperation();
  ModelWrite(kBreakMark, sizeof kBreakMark);
  DrawChanges();
}

void ScreenClear() {
  if (!screen.started) return;
  const ScreenOperation operation;
  BeginModelOperation();
  ModelClear();
  DrawChanges();
}

// Only the model's cursor moves: the terminal's follows with the next drawing.
void ScreenPlaceCursor(int column, int row) {
  if (!screen.started) return;
  const ScreenOperation operation;
  BeginModelOperation();
  ModelPlaceCursor(column, row);
}

bool ScreenOnTerminal() { return screen.started && screen.onTerminal; }

bool ScreenFitsInRow(int column, int row, int count) {
  return column >= 1 && row >= 1 && row <= ModelRows() && count < ModelColumns() - column + 1;
}

void ScreenOperationsAsOf(const std::uint64_t* kept) { ModelOperationsAsOf(kept); }

void SettleScreen() {
  if (!screen.started || !screen.onTerminal) return;
  const ScreenOperation operation;
  SettleDrawing();
}

void ShowScreenCursor() {
  if (!screen.started) return;
  const ScreenOperation operation;
  ModelAsFarAsTheFiles();
  if (!screen.onTerminal) return;
  DrawAll();
  // The failure line follows, written by others: nothing is drawn meanwhile.
  StopDrawing();
}

void FinishScreenConsole(ScreenStop stop) {
  if (!screen.started) return;
  const ScreenOperation operation;
  ModelAsFarAsTheFiles();
  screen.started = false;
  if (screen.onTerminal) {
    // The failure line moved the terminal's cursor, not the model's: a move to
    // the model's would take it back into the row the line began in.
    const bool lineEnded =
        stop == ScreenStop::kAfterFailureLine && TheHost().showsStandardOutput(screen.terminal);
    FinishDrawing(lineEnded);
    // A late answer to the cursor query would reach the shell as typed keys.
    if (screen.queryUnanswered) TheHost().discardInput(screen.terminal);
    TheHost().restoreModes(screen.terminal);
    TheHost().closeTerminal(screen.terminal);
  } else {
    WriteRowsToStandardError();
  }
}

}  // namespace qlt
