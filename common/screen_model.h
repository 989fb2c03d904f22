// The screen console's model of the display: the byte in every cell, the
// cursor and the window, changed by the console's operations as DOS's display
// was, and kept from getting ahead of the files (common/write_order.h).
// While the model is shown on a terminal it also keeps what it did since the
// drawing (common/screen_drawing.h) last took it. Internal to the layer.
#pragma once

#include <cstdint>
#include <vector>

namespace qlt {

// A cell no one has drawn: on a terminal whose screen the run has not
// cleared, what the cell shows is not known.
inline constexpr std::uint16_t kUnknownCell = 0x100;

// What the model did since the drawing last took it, in the order that gives
// its picture: a clear, then scrolls, then cells that changed, then beeps.
struct ScreenChanges {
  // Anything at all, the cursor's moves among it.
  bool any = false;
  bool cleared = false;
  int scrolls = 0;
  int beeps = 0;
  // Per row from 1, the columns from `from` to `to` may have changed (none
  // when from > to); rows `firstRow` to `lastRow` hold all that may have.
  std::vector<int> from;
  std::vector<int> to;
  int firstRow = 1;
  int lastRow = 0;
};

// A model of `columns` by `rows` cells, the cursor at `column`, `row`. A
// model shown on a terminal starts with every cell unknown and keeps its
// changes; one in memory starts blank.
void StartModel(int columns, int rows, int column, int row, bool shown);

int ModelColumns();
int ModelRows();
int CursorColumn();
int CursorRow();
// The byte in a cell, or kUnknownCell; column and row from 1.
std::uint16_t ModelCell(int column, int row);
// The drawing takes what it drew out of them.
ScreenChanges& ModelChanges();

// Before each operation on the model: notes what the operations change while
// writes the run made are not yet on their files.
void BeginModelOperation();
// For operations the console held and gives only now: each is taken as made
// when `kept` writes had been kept (common/write_order.h); null for the count
// now.
void ModelOperationsAsOf(const std::uint64_t* kept);
// Each byte as the screen console table says: most go into cells at the
// cursor, the beep, the backspace, the carriage return and the line feed act.
void ModelWrite(const std::uint8_t* bytes, int count);
void ModelClear();
// A place outside the window is refused; the cursor stays.
void ModelPlaceCursor(int column, int row);
// The model as it was at the write that failed, when one did; nothing is
// noted afterwards until the next operation.
void ModelAsFarAsTheFiles();

}  // namespace qlt
