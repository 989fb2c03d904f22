// What the screen console draws on its terminal, as plain steps: the console
// says what the screen shows (cells and a cursor), and each host makes its
// terminal do it, the POSIX host by writing control sequences, the Win32 host
// by console operations, so that no host reads back what another wrote.
#pragma once

#include <cstdint>

namespace qlt {

struct TerminalStep {
  enum class Kind : std::uint8_t {
    // The cursor at `column`, `row`, from 1.
    kPlaceCursor,
    // The cursor `count` columns back in its row.
    kCursorBack,
    // `count` cells from the cursor on, their glyphs the UTF-8 bytes of the
    // drawing's text from `text` on, `textBytes` of them; the cursor then
    // stands after them, or in the last column when they reach it. The layer
    // never writes past a row's last cell.
    kCells,
    // The cursor down a row; on the window's last row every row moves up by
    // one instead and the last row is blank.
    kScrollUp,
    // Every cell of the window blank, the cursor at its top left.
    kClearWindow,
    kBeep,
    // The cursor to column 1 of the next row, the window scrolled on its last
    // row: what a terminal does for CR LF.
    kLineEnd,
  };
  Kind kind;
  std::uint16_t count;
  std::uint16_t column;
  std::uint16_t row;
  std::uint16_t text;
  std::uint16_t textBytes;
};

// One hand-over of steps, done in their order.
struct TerminalDrawing {
  const TerminalStep* steps;
  int stepCount;
  const std::uint8_t* text;
};

// The bytes a terminal that takes ECMA-48 control sequences gets for a step:
// CUP (ESC [ row ; column H), backspaces for up to three columns back and CUB
// (ESC [ n D) for more, the glyphs, IND (ESC D), CUP home and ED 2, BEL, and
// CR LF. The screen console measures its drawings by it, so that such a
// terminal gets each drawing in writes of the sizes the console paces them by.
constexpr int DecimalDigits(int value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

constexpr int EncodedLength(const TerminalStep& step) {
  switch (step.kind) {
    case TerminalStep::Kind::kPlaceCursor:
      return 4 + DecimalDigits(step.row) + DecimalDigits(step.column);
    case TerminalStep::Kind::kCursorBack:
      return step.count <= 3 ? step.count : 3 + DecimalDigits(step.count);
    case TerminalStep::Kind::kCells:
      return step.textBytes;
    case TerminalStep::Kind::kScrollUp:
      return 2;
    case TerminalStep::Kind::kClearWindow:
      return 7;
    case TerminalStep::Kind::kBeep:
      return 1;
    case TerminalStep::Kind::kLineEnd:
      return 2;
  }
  return 0;
}

}  // namespace qlt
