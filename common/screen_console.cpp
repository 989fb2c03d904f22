// The screen console keeps its own model of the display: the byte in every
// cell, the cursor and the window. Every operation changes the model, and the
// terminal is made to show the same with ECMA-48 control sequences, so that
// what the terminal shows never depends on how a terminal treats the last
// column, line feeds or control bytes:
// - every byte that goes into a cell is drawn as its display glyph, so no
//   control byte of the tool ever reaches the terminal as a control code;
// - after a glyph in the last column the terminal cursor is placed anew (a
//   terminal would wait there to wrap, or not wrap at all);
// - the window scrolls by IND (ESC D) on the last row, never by a line feed,
//   which the terminal's output processing could turn into CR LF.
//
// Each operation draws what it changed, and only that: the cells that differ
// from what the terminal shows (a tool may rewrite a progress line after each
// of a million records, and only its last digits change), with no move of the
// terminal's cursor that a glyph does not need. What is drawn goes to the
// terminal in one write once a buffer's worth is there, or a few milliseconds
// after its first byte, so that a million records take a few hundred writes
// where each took two; a terminal that reads more slowly holds the run back,
// as it always did, so every state of the screen still reaches it. Before the
// failure line, at the break, before a wait and at every stop the terminal
// shows the whole model, its cursor on the model's; at the stop a cursor
// inside a row goes on to column 1 of the next row by CR LF (a line feed the
// output processing may precede with one more CR, to the same effect), so the
// shell's prompt never follows the tool's last text.
//
// The model never ends up showing more of the run than the files hold: while
// writes the run made through large blocks (common/write_order.h) have not yet
// reached their files, the console notes what each operation on the screen
// changed, and when one of those writes fails, it takes back everything the
// operations after it changed: the screen is left as it was at that write.
#include "common/screen_console.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "common/code_page_437.h"
#include "common/installed_host.h"
#include "common/write_order.h"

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
// The most one step of a drawing adds: a cursor placement and a glyph.
constexpr int kLongestStep = 32;
// What is drawn goes to the terminal in one write once this much of it is
// there, and otherwise this long after its first byte.
constexpr int kHandOverAt = kOutputCapacity - 1024;
constexpr int kHandOverPauseMs = 4;
// The most changes noted before the writes they follow are handed over.
constexpr std::size_t kMostNoted = 64 * 1024;
// The longest write the console holds on to, to compare the next with.
constexpr int kHeldWriteLimit = 80;

// One change noted: the start of a group of operations that came after
// `value` writes, with the cursor as it stood before them (`place` is its
// cell); a cell (`place`) and what it held (`old`); or every cell, as kept in
// `wholes` from `value` on.
struct Noted {
  enum class Kind : std::uint8_t { kGroup, kCell, kWhole } kind;
  std::uint16_t old;
  std::int32_t place;
  std::uint64_t value;
};

// The changes noted, in order: a note is a store and a count, as the console
// notes one or two for each record of a run.
class Notes {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  void resize(std::size_t size) { size_ = size; }
  Noted& operator[](std::size_t i) { return notes_[i]; }
  void push_back(const Noted& note) {
    if (size_ == capacity_) Grow();
    notes_[size_++] = note;
  }

 private:
  // The first time, room for as many as are ever noted before the writes are
  // handed over (and one operation's more), taken from the system only as
  // it is used: a long run never copies them.
  [[gnu::noinline]] void Grow() {
    const std::size_t capacity = capacity_ == 0 ? kMostNoted + 4096 : 2 * capacity_;
    std::unique_ptr<Noted[]> notes(new Noted[capacity]);
    std::copy(notes_.get(), notes_.get() + size_, notes.get());
    notes_ = std::move(notes);
    capacity_ = capacity;
  }
  std::unique_ptr<Noted[]> notes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct ScreenState {
  bool started = false;
  bool onTerminal = false;
  TerminalHandle terminal = kNoTerminal;
  // The cursor query went unanswered: an answer may still arrive later.
  bool queryUnanswered = false;
  int columns = kDefaultColumns;
  int rows = kDefaultRows;
  // columns * rows cells, row by row: the byte in each, and whether it is
  // still unknown (on a terminal the run has not cleared); `unknownLeft` of
  // them are.
  std::uint8_t* cells = nullptr;
  std::uint8_t* unknown = nullptr;
  int unknownLeft = 0;
  int cellCount = 0;
  // The model's cursor, from 1.
  int column = 1;
  int row = 1;

  // What the terminal shows, as far as the console knows: cells as `cells`,
  // and what the model did since the last drawing that the next one draws.
  std::uint16_t* shown = nullptr;
  bool clearToDraw = false;
  int scrollsToDraw = 0;
  int bellsToDraw = 0;
  // Per row, the columns from `changedFrom` to `changedTo` may differ from
  // what the terminal shows (none when changedFrom > changedTo).
  std::vector<int> changedFrom;
  std::vector<int> changedTo;
  int firstChangedRow = 1;
  int lastChangedRow = 0;
  bool changed = false;
  // Where the terminal's cursor stands, when the console knows.
  bool terminalCursorKnown = false;
  int terminalColumn = 1;
  int terminalRow = 1;
  // What one drawing hands to the terminal.
  std::uint8_t output[kOutputCapacity];
  int outputFill = 0;
  // Drawn at the tick: from the first change on, until the failure line.
  bool drawing = false;

  // While writes are not yet on the files: what the operations since changed,
  // so that it can be taken back; where in `noted` each group of operations
  // begins that came after one more write; the cells as they were before a
  // scroll or a clear.
  Notes noted;
  std::vector<std::size_t> groups;
  std::vector<std::uint16_t> wholes;
  // The `value` of the newest group, or all ones when there is none.
  std::uint64_t newestGroupAfter = ~std::uint64_t{0};

  // The last write, while its cells still hold its bytes and nothing in it
  // acted: a write of as many bytes at the same cell (a progress line written
  // again over itself) then changes only the cells whose bytes differ.
  bool lastWriteHeld = false;
  int lastWriteAt = 0;
  int lastWriteCount = 0;
  std::uint8_t lastWrite[kHeldWriteLimit];
};

ScreenState screen;

// The run and the tick share only these. The tick draws when the run is in
// none of the console's operations, and otherwise leaves it to the run at the
// operation's end. The tick interrupts the run's own thread, so the flags
// need no more than to be read and written whole, in the order written.
std::atomic<bool> inside{false};
std::atomic<bool> tickRequested{false};
std::atomic<bool> handOverDue{false};

bool Read(const std::atomic<bool>& flag) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return flag.load(std::memory_order_relaxed);
}

void Set(std::atomic<bool>& flag, bool value) {
  flag.store(value, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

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

// Keeps a drawing in one write: only one that draws more than the buffer
// holds is handed over in parts.
void MakeRoomForStep() {
  if (screen.outputFill > kOutputCapacity - kLongestStep) FlushOutput();
}

// A cell of the model: its byte, or kUnknownCell.
std::uint16_t CellValue(int cell) {
  return screen.unknown[cell] != 0 ? kUnknownCell : screen.cells[cell];
}

std::uint16_t CellAt(int column, int row) {
  return CellValue((row - 1) * screen.columns + (column - 1));
}

void SetCell(int cell, std::uint16_t value) {
  const bool unknown = value == kUnknownCell;
  screen.unknownLeft += (unknown ? 1 : 0) - (screen.unknown[cell] != 0 ? 1 : 0);
  screen.unknown[cell] = unknown ? 1 : 0;
  screen.cells[cell] = static_cast<std::uint8_t>(value);
}

std::uint16_t& ShownAt(int column, int row) {
  return screen.shown[(row - 1) * screen.columns + (column - 1)];
}

// CUP: ESC [ row ; column H. In the same row, a cursor a few cells past its
// place goes back by backspaces (one byte each; the cursor never stands
// where a terminal waits to wrap when its place is known) or by CUB
// (ESC [ n D), and one a few known cells short of it is taken there by
// drawing those cells again: all are shorter. A progress count whose last
// digit changes costs two bytes.
void MoveTerminalCursor(int column, int row) {
  if (screen.terminalCursorKnown && screen.terminalRow == row) {
    if (screen.terminalColumn == column) return;
    const int from = screen.terminalColumn;
    if (column < from && from - column <= 3) {
      for (int c = column; c < from; ++c) EmitByte(8);
      screen.terminalColumn = column;
      return;
    }
    if (column < from && from - column <= 9) {
      EmitByte(0x1B);
      EmitByte('[');
      EmitByte(static_cast<std::uint8_t>('0' + (from - column)));
      EmitByte('D');
      screen.terminalColumn = column;
      return;
    }
    bool known = from < column && column - from <= 4;
    for (int c = from; known && c < column; ++c) known = ShownAt(c, row) != kUnknownCell;
    if (known) {
      for (int c = from; c < column; ++c) {
        const Glyph& glyph = DisplayGlyph(static_cast<std::uint8_t>(ShownAt(c, row)));
        Emit(glyph.bytes, glyph.length);
      }
      screen.terminalColumn = column;
      return;
    }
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

void FillCells(std::uint16_t* cells, int from, int count, std::uint16_t value) {
  for (int i = from; i < from + count; ++i) cells[i] = value;
}

void MarkChanged(int row, int from, int to) {
  if (row < screen.firstChangedRow) screen.firstChangedRow = row;
  if (row > screen.lastChangedRow) screen.lastChangedRow = row;
  const std::size_t r = static_cast<std::size_t>(row - 1);
  if (from < screen.changedFrom[r]) screen.changedFrom[r] = from;
  if (to > screen.changedTo[r]) screen.changedTo[r] = to;
  screen.changed = true;
}

void MarkAllChanged() {
  for (int row = 1; row <= screen.rows; ++row) MarkChanged(row, 1, screen.columns);
}

// ---- Drawing: the terminal made to show the model.

// Every row moves up by one, `times` over; the top rows are lost and the
// bottom ones are blank.
template <typename Cell>
void ScrollCells(Cell* cells, int times, Cell blank) {
  const int lost = (times < screen.rows ? times : screen.rows) * screen.columns;
  std::memmove(cells, cells + lost,
               sizeof(Cell) * static_cast<std::size_t>(screen.cellCount - lost));
  for (int i = screen.cellCount - lost; i < screen.cellCount; ++i) cells[i] = blank;
}

void ScrollModel() {
  screen.lastWriteHeld = false;
  for (int i = 0; i < screen.columns; ++i) screen.unknownLeft -= screen.unknown[i];
  ScrollCells(screen.cells, 1, static_cast<std::uint8_t>(kBlankCell));
  ScrollCells(screen.unknown, 1, std::uint8_t{0});
}

void DrawCells(int row) {
  const std::size_t r = static_cast<std::size_t>(row - 1);
  const int to = screen.changedTo[r];
  for (int column = screen.changedFrom[r]; column <= to; ++column) {
    const std::uint16_t cell = CellAt(column, row);
    std::uint16_t& shown = ShownAt(column, row);
    if (cell == shown || cell == kUnknownCell) continue;
    shown = cell;
    MakeRoomForStep();
    MoveTerminalCursor(column, row);
    const Glyph& glyph = DisplayGlyph(static_cast<std::uint8_t>(cell));
    Emit(glyph.bytes, glyph.length);
    if (column < screen.columns) {
      ++screen.terminalColumn;
    } else {
      screen.terminalCursorKnown = false;
    }
  }
  screen.changedFrom[r] = screen.columns + 1;
  screen.changedTo[r] = 0;
}

// Draws what changed since the last drawing, in the order that gives the
// model's picture: the clear, the scrolls, the cells, the beeps.
void Draw() {
  if (screen.clearToDraw) {
    // CUP home, then ED 2: the whole screen blank.
    static const std::uint8_t kClear[] = {0x1B, '[', 'H', 0x1B, '[', '2', 'J'};
    Emit(kClear, sizeof kClear);
    FillCells(screen.shown, 0, screen.cellCount, kBlankCell);
    screen.terminalCursorKnown = true;
    screen.terminalColumn = 1;
    screen.terminalRow = 1;
    screen.clearToDraw = false;
  }
  if (screen.scrollsToDraw > 0) {
    // IND scrolls only from the last row, and a cursor placement first also
    // ends any wait to wrap after a glyph in the last column.
    if (!screen.terminalCursorKnown || screen.terminalRow != screen.rows) {
      MoveTerminalCursor(screen.column, screen.rows);
    }
    const int times = screen.scrollsToDraw < screen.rows ? screen.scrollsToDraw : screen.rows;
    for (int i = 0; i < times; ++i) {
      MakeRoomForStep();
      EmitByte(0x1B);
      EmitByte('D');
    }
    ScrollCells(screen.shown, times, kBlankCell);
    screen.scrollsToDraw = 0;
  }
  for (int row = screen.firstChangedRow; row <= screen.lastChangedRow; ++row) {
    if (screen.changedFrom[static_cast<std::size_t>(row - 1)] <=
        screen.changedTo[static_cast<std::size_t>(row - 1)]) {
      DrawCells(row);
    }
  }
  screen.firstChangedRow = screen.rows + 1;
  screen.lastChangedRow = 0;
  for (; screen.bellsToDraw > 0; --screen.bellsToDraw) {
    MakeRoomForStep();
    EmitByte(7);
  }
  screen.changed = false;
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

// The model changed: drawn at once, and handed over when a buffer's worth is
// drawn (the terminal's reader keeping pace by taking it) or at the tick.
void Changed() {
  if (!screen.drawing || !screen.changed) return;
  Draw();
  if (screen.outputFill >= kHandOverAt) {
    FlushOutput();
  } else if (screen.outputFill > 0 && !Read(tickRequested)) {
    Set(tickRequested, true);
    TheHost().requestTick(kHandOverPauseMs, OnTick);
  }
}

// Draws the whole model now, the terminal's cursor on the model's, and hands
// it over.
void DrawAll() {
  if (!screen.onTerminal) return;
  Draw();
  MoveTerminalCursor(screen.column, screen.row);
  FlushOutput();
  if (Read(tickRequested)) {
    Set(tickRequested, false);
    TheHost().cancelTick();
  }
  Set(handOverDue, false);
}

// For the length of one of the console's operations.
class Inside {
 public:
  Inside() { Set(inside, true); }
  ~Inside() {
    for (;;) {
      Set(inside, false);
      if (!Read(handOverDue)) return;
      // A tick came meanwhile; one that comes now hands over by itself.
      Set(inside, true);
      Set(handOverDue, false);
      FlushOutput();
    }
  }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
};

// ---- Noting what changes, while writes are not yet on the files.

bool noting = false;

// While the console gives operations it held (ScreenOperationsAsOf): how many
// writes had been kept when they were made, taken in place of the count now.
bool operationsAsOf = false;
std::uint64_t keptAsOf = 0;

// The number of writes the newest group of notes came after: one group for
// all the operations between two writes.
std::uint64_t NewestGroupAfter() {
  return screen.groups.empty() ? ~std::uint64_t{0} : screen.noted[screen.groups.back()].value;
}

[[gnu::noinline]] void ForgetNotes() {
  screen.noted.clear();
  screen.groups.clear();
  screen.wholes.clear();
  screen.newestGroupAfter = ~std::uint64_t{0};
}

// Out of the line: the operations that find their group started stay short.
[[gnu::noinline]] void StartGroup(std::uint64_t kept) {
  // Too much noted: the writes go to their files now, and what was noted
  // with them.
  if (screen.noted.size() + screen.wholes.size() / 8 > kMostNoted) {
    HandOverKeptWrites();
    ForgetNotes();
    noting = false;
    return;
  }
  screen.groups.push_back(screen.noted.size());
  const int cursor = (screen.row - 1) * screen.columns + (screen.column - 1);
  screen.noted.push_back(Noted{Noted::Kind::kGroup, 0, cursor, kept});
  screen.newestGroupAfter = kept;
}

// Before each operation: notes nothing while every write is on the files, and
// otherwise starts a group for the operations after the latest write, unless
// one was started after it already (as it mostly was: a run makes several
// screen operations between two writes).
void BeginOperation() {
  WriteProgress writes = KeptWriteProgress();
  if (operationsAsOf) writes.kept = keptAsOf;
  noting = writes.done < writes.kept;
  if (!noting) {
    if (!screen.noted.empty()) ForgetNotes();
    return;
  }
  if (screen.newestGroupAfter != writes.kept) StartGroup(writes.kept);
}

void NoteCell(int cell, std::uint16_t old) {
  screen.noted.push_back(Noted{Noted::Kind::kCell, old, cell, 0});
}

void NoteWhole() {
  screen.noted.push_back(Noted{Noted::Kind::kWhole, 0, 0, screen.wholes.size()});
  for (int i = 0; i < screen.cellCount; ++i) screen.wholes.push_back(CellValue(i));
}

// Takes back what the operations after the first `done` writes changed.
void TakeBackAfter(std::uint64_t done) {
  std::size_t first = screen.groups.size();
  while (first > 0 && screen.noted[screen.groups[first - 1]].value > done) --first;
  if (first == screen.groups.size()) return;
  screen.lastWriteHeld = false;
  const std::size_t from = screen.groups[first];
  for (std::size_t i = screen.noted.size(); i > from + 1; --i) {
    const Noted& change = screen.noted[i - 1];
    if (change.kind == Noted::Kind::kCell) {
      SetCell(change.place, change.old);
      if (screen.onTerminal) {
        MarkChanged(change.place / screen.columns + 1, change.place % screen.columns + 1,
                    change.place % screen.columns + 1);
      }
    } else if (change.kind == Noted::Kind::kWhole) {
      for (int cell = 0; cell < screen.cellCount; ++cell) {
        SetCell(cell, screen.wholes[change.value + static_cast<std::size_t>(cell)]);
      }
      if (screen.onTerminal) MarkAllChanged();
    }
  }
  screen.column = screen.noted[from].place % screen.columns + 1;
  screen.row = screen.noted[from].place / screen.columns + 1;
  screen.noted.resize(from);
  screen.groups.resize(first);
  screen.newestGroupAfter = NewestGroupAfter();
  if (screen.onTerminal) screen.changed = true;
}

// At the run's end: the screen as it was at a write that failed.
void AsFarAsTheFiles() {
  TakeBackAfter(KeptWriteProgress().done);
  ForgetNotes();
  noting = false;
}

// ---- The model.

void ScrollWindow() {
  if (noting) NoteWhole();
  ScrollModel();
  if (!screen.onTerminal) return;
  ++screen.scrollsToDraw;
  MarkAllChanged();
}

void LineFeed() {
  if (screen.row < screen.rows) {
    ++screen.row;
  } else {
    ScrollWindow();
  }
}

// The bytes that act instead of taking a cell: the beep, the backspace, the
// carriage return and the line feed.
bool Acts(std::uint8_t byte) {
  constexpr unsigned kActing = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;
  return byte < 14 && ((kActing >> byte) & 1u) != 0;
}

void Act(std::uint8_t byte) {
  switch (byte) {
    case 7:
      if (screen.onTerminal) {
        ++screen.bellsToDraw;
        screen.changed = true;
      }
      break;
    case 8:
      if (screen.column > 1) --screen.column;
      break;
    case 13:
      screen.column = 1;
      break;
    default:
      LineFeed();
      break;
  }
}

// Whether any of eight bytes is below 14, as no byte of text is: only those
// may act.
bool AnyBelow14(std::uint64_t eight) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  return ((eight - 14 * kOnes) & ~eight & 0x80 * kOnes) != 0;
}

// The bytes that go into cells, from the cursor on and at most `most` of them
// (no further than its row's end), up to the first that acts; gives how many
// it took. Most are what their cells already hold (a progress line written
// again over itself), so while every cell is known they are compared with
// them eight at a time, the last eight of the run overlapping the ones before,
// and only the cells that change cost more.
int PutCharacters(const std::uint8_t* bytes, int most) {
  const int at = (screen.row - 1) * screen.columns + (screen.column - 1);
  std::uint8_t* cells = screen.cells + at;
  int first = -1;
  int last = -1;
  auto change = [&](int i) {
    if (noting) NoteCell(at + i, CellValue(at + i));
    SetCell(at + i, bytes[i]);
    if (first < 0) first = i;
    last = i;
  };
  // The bytes of `eight` from `from` on that differ from the cells from `n` on.
  auto changeEight = [&](int n, std::uint64_t eight, int from) {
    std::uint64_t held;
    std::memcpy(&held, cells + n, sizeof held);
    if constexpr (std::endian::native != std::endian::little) {
      // The first byte is not the lowest: compared one by one.
      for (int i = n + from; i < n + 8; ++i) {
        if (cells[i] != bytes[i]) change(i);
      }
      return;
    }
    std::uint64_t differ = (held ^ eight) & (~std::uint64_t{0} << (8 * from));
    while (differ != 0) {
      const int byte = std::countr_zero(differ) / 8;
      change(n + byte);
      differ &= ~(std::uint64_t{0xFF} << (8 * byte));
    }
  };
  int n = 0;
  if (screen.unknownLeft == 0 && most >= 8) {
    std::uint64_t eight;
    for (; n + 8 <= most; n += 8) {
      std::memcpy(&eight, bytes + n, sizeof eight);
      if (AnyBelow14(eight)) break;
      changeEight(n, eight, 0);
    }
    if (n < most && n + 8 > most) {
      std::memcpy(&eight, bytes + most - 8, sizeof eight);
      if (!AnyBelow14(eight)) {
        changeEight(most - 8, eight, n - (most - 8));
        n = most;
      }
    }
  }
  for (; n < most && !Acts(bytes[n]); ++n) {
    if (cells[n] != bytes[n] || screen.unknown[at + n] != 0) change(n);
  }
  if (first >= 0 && screen.onTerminal) {
    MarkChanged(screen.row, screen.column + first, screen.column + last);
  }
  if (screen.column + n <= screen.columns) {
    screen.column += n;
  } else {
    screen.column = 1;
    LineFeed();
  }
  return n;
}

// The write of `count` bytes at the cursor when the last write put as many
// bytes at the same cell, and they still stand there: only the bytes that
// differ from the last write's are looked at, and their cells changed. Gives
// false, having changed nothing, when it cannot be done so (a byte that
// differs acts, or the write is another).
bool RepeatWrite(const std::uint8_t* bytes, int count) {
  const int at = (screen.row - 1) * screen.columns + (screen.column - 1);
  if (!screen.lastWriteHeld || screen.lastWriteAt != at || screen.lastWriteCount != count) {
    return false;
  }
  std::uint8_t* last = screen.lastWrite;
  // Mostly only the count's last digits differ: the first that does is
  // found eight bytes at a time, and each one after it is looked at.
  int first = 0;
  for (; first + 8 <= count; first += 8) {
    std::uint64_t now;
    std::uint64_t before;
    std::memcpy(&now, bytes + first, sizeof now);
    std::memcpy(&before, last + first, sizeof before);
    if (now != before) break;
  }
  while (first < count && bytes[first] == last[first]) ++first;
  for (int i = first; i < count; ++i) {
    if (bytes[i] != last[i] && Acts(bytes[i])) return false;
  }
  int changedFrom = -1;
  int changedTo = -1;
  for (int i = first; i < count; ++i) {
    if (bytes[i] == last[i]) continue;
    if (noting) NoteCell(at + i, last[i]);
    screen.cells[at + i] = bytes[i];
    last[i] = bytes[i];
    if (changedFrom < 0) changedFrom = i;
    changedTo = i;
  }
  if (changedFrom >= 0 && screen.onTerminal) {
    MarkChanged(screen.row, screen.column + changedFrom, screen.column + changedTo);
  }
  screen.column += count;
  return true;
}

void DoWrite(const std::uint8_t* bytes, int count) {
  if (RepeatWrite(bytes, count)) {
    if (screen.onTerminal) screen.changed = true;
    return;
  }
  screen.lastWriteHeld = false;
  const int at = (screen.row - 1) * screen.columns + (screen.column - 1);
  const int row = screen.row;
  const int column = screen.column;
  bool acted = false;
  int i = 0;
  while (i < count) {
    if (Acts(bytes[i])) {
      Act(bytes[i++]);
      acted = true;
      continue;
    }
    const int room = screen.columns - screen.column + 1;
    i += PutCharacters(bytes + i, count - i < room ? count - i : room);
  }
  // Held for the next write when it stayed within its row, short of the
  // row's last cell (where the cursor would go on to the next row), and
  // nothing in it acted: its cells then hold its bytes, all known.
  if (!acted && count > 0 && count <= kHeldWriteLimit && screen.row == row &&
      screen.column == column + count) {
    screen.lastWriteHeld = true;
    screen.lastWriteAt = at;
    screen.lastWriteCount = count;
    std::memcpy(screen.lastWrite, bytes, static_cast<std::size_t>(count));
  }
  // The cursor may have moved with no cell changed.
  if (screen.onTerminal) screen.changed = true;
}

void DoClear() {
  screen.lastWriteHeld = false;
  if (noting) NoteWhole();
  std::memset(screen.cells, kBlankCell, static_cast<std::size_t>(screen.cellCount));
  std::memset(screen.unknown, 0, static_cast<std::size_t>(screen.cellCount));
  screen.unknownLeft = 0;
  screen.column = 1;
  screen.row = 1;
  if (screen.onTerminal) {
    screen.clearToDraw = true;
    screen.scrollsToDraw = 0;
    MarkAllChanged();
  }
}

void DoPlaceCursor(int column, int row) {
  if (column < 1 || column > screen.columns || row < 1 || row > screen.rows) return;
  screen.column = column;
  screen.row = row;
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

void OpenTerminal() {
  TerminalHandle handle = kNoTerminal;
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
  delete[] screen.unknown;
  delete[] screen.shown;
  screen.cells = nullptr;
  screen.unknown = nullptr;
  screen.shown = nullptr;
  screen.onTerminal = false;
  screen.terminal = kNoTerminal;
  screen.queryUnanswered = false;
  screen.columns = kDefaultColumns;
  screen.rows = kDefaultRows;
  screen.column = 1;
  screen.row = 1;
  screen.terminalCursorKnown = false;
  screen.outputFill = 0;
  screen.clearToDraw = false;
  screen.scrollsToDraw = 0;
  screen.bellsToDraw = 0;
  screen.changed = false;
  ForgetNotes();
  noting = false;
  screen.lastWriteHeld = false;
  Set(tickRequested, false);
  Set(handOverDue, false);
  OpenTerminal();
  screen.cellCount = screen.columns * screen.rows;
  const auto cellCount = static_cast<std::size_t>(screen.cellCount);
  screen.cells = new std::uint8_t[cellCount];
  screen.unknown = new std::uint8_t[cellCount];
  std::memset(screen.cells, kBlankCell, cellCount);
  std::memset(screen.unknown, screen.onTerminal ? 1 : 0, cellCount);
  screen.unknownLeft = screen.onTerminal ? screen.cellCount : 0;
  if (screen.onTerminal) {
    screen.shown = new std::uint16_t[static_cast<std::size_t>(screen.cellCount)];
    FillCells(screen.shown, 0, screen.cellCount, kUnknownCell);
    screen.changedFrom.assign(static_cast<std::size_t>(screen.rows), screen.columns + 1);
    screen.changedTo.assign(static_cast<std::size_t>(screen.rows), 0);
    screen.firstChangedRow = screen.rows + 1;
    screen.lastChangedRow = 0;
  }
  screen.drawing = screen.onTerminal;
  screen.started = true;
}

bool ScreenWrite(const std::uint8_t* bytes, int count) {
  if (!screen.started) return false;
  {
    const Inside in;
    BeginOperation();
    DoWrite(bytes, count);
    Changed();
  }
  return TheHost().breakPending();
}

void ScreenShowBreak() {
  if (!screen.started) return;
  if (screen.onTerminal) TheHost().discardInput(screen.terminal);
  static const std::uint8_t kBreakMark[] = {'^', 'C', '\r', '\n'};
  const Inside in;
  BeginOperation();
  DoWrite(kBreakMark, sizeof kBreakMark);
  Changed();
}

void ScreenClear() {
  if (!screen.started) return;
  const Inside in;
  BeginOperation();
  DoClear();
  Changed();
}

// Only the model's cursor moves: the terminal's follows with the next drawing.
void ScreenPlaceCursor(int column, int row) {
  if (!screen.started) return;
  const Inside in;
  BeginOperation();
  DoPlaceCursor(column, row);
}

bool ScreenOnTerminal() { return screen.started && screen.onTerminal; }

bool ScreenFitsInRow(int column, int row, int count) {
  return column >= 1 && row >= 1 && row <= screen.rows && count < screen.columns - column + 1;
}

void ScreenOperationsAsOf(const std::uint64_t* kept) {
  operationsAsOf = kept != nullptr;
  keptAsOf = kept != nullptr ? *kept : 0;
}

void SettleScreen() {
  if (!screen.started) return;
  const Inside in;
  if (screen.drawing) DrawAll();
}

void ShowScreenCursor() {
  if (!screen.started) return;
  const Inside in;
  AsFarAsTheFiles();
  DrawAll();
  // The failure line follows, written by others: nothing is drawn meanwhile.
  screen.drawing = false;
}

void FinishScreenConsole(ScreenStop stop) {
  if (!screen.started) return;
  const Inside in;
  AsFarAsTheFiles();
  screen.started = false;
  screen.drawing = false;
  if (screen.onTerminal) {
    // The failure line moved the terminal's cursor, not the model's: a move to
    // the model's would take it back into the row the line began in.
    const bool lineEnded =
        stop == ScreenStop::kAfterFailureLine && TheHost().showsStandardOutput(screen.terminal);
    if (!lineEnded) {
      DrawAll();
      if (screen.column != 1) {
        // CR LF: on the last row the terminal scrolls.
        static const std::uint8_t kLineEnd[] = {13, 10};
        Emit(kLineEnd, sizeof kLineEnd);
        FlushOutput();
      }
    }
    if (Read(tickRequested)) {
      Set(tickRequested, false);
      TheHost().cancelTick();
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
