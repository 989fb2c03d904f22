// The screen console: a model of the display (cells, cursor, window) that the
// tools write into, shown on the controlling terminal, or kept in memory when
// there is none. Internal to the layer; tools use console.h.
#pragma once

#include <cstdint>

namespace qlt {

// Opens the terminal (or the in-memory screen of 80 by 25) and learns its size
// and where the cursor stands.
void StartScreenConsole();

// One console write operation: each byte as the screen console table says.
// Gives whether a break request is pending at its end, for the caller to act
// on: the console does not stop the run itself.
bool ScreenWrite(const std::uint8_t* bytes, int count);
// What the break shows: typed-ahead keys are discarded, and "^C" and a line
// end are written at the cursor.
void ScreenShowBreak();
void ScreenClear();
void ScreenPlaceCursor(int column, int row);

// Whether the model is shown on a terminal as it changes; otherwise nothing of
// it is seen before a stop.
bool ScreenOnTerminal();
// Whether `count` bytes written from column and row stay inside the window's
// row, short of its last cell.
bool ScreenFitsInRow(int column, int row, int count);

// For operations the console held and gives only now: each is taken as made
// when `kept` writes had been kept (common/write_order.h), so that what it
// changed is taken back with the writes after those; null for the count now.
void ScreenOperationsAsOf(const std::uint64_t* kept);

// Before the layer waits (for a file another run holds): the terminal shows
// the whole model, and nothing is drawn during the wait.
void SettleScreen();

// Puts the terminal's cursor where the model's stands, so that the failure
// line, written to standard output, begins at the console's cursor; nothing
// is drawn after it but by FinishScreenConsole.
void ShowScreenCursor();

enum class ScreenStop { kNormal, kAfterFailureLine };

// At every stop: the terminal gets its modes back (the screen keeps what it
// shows); the in-memory screen writes its rows that hold text to standard
// error, each byte as its display glyph. When the cursor stands inside a row,
// the terminal (not the model) gets a line end, so that the shell's prompt
// begins a row of its own, as DOS's command interpreter began it; after a
// failure line written to this same terminal, which ends in a line end, the
// cursor already stands at column 1 and nothing is added.
void FinishScreenConsole(ScreenStop stop);

}  // namespace qlt
