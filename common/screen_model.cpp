// The model of the display (screen_model.h). Each operation changes the
// model at once; while the model is shown on a terminal it also keeps what it
// changed (ScreenChanges), which the drawing takes.
//
// The model never ends up showing more of the run than the files hold: while
// writes the run made through large blocks (common/write_order.h) have not yet
// reached their files, the model notes what each operation changed, and when
// one of those writes fails, it takes back everything the operations after it
// changed: the screen is left as it was at that write.
#include "common/screen_model.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "common/write_order.h"

namespace qlt {

namespace {

constexpr std::uint16_t kBlankCell = ' ';
// The most changes noted before the writes they follow are handed over.
constexpr std::size_t kMostNoted = 64 * 1024;
// The longest write the model holds on to, to compare the next with.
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

struct ModelState {
  int columns = 0;
  int rows = 0;
  // columns * rows cells, row by row: the byte in each, and whether it is
  // still unknown (on a terminal the run has not cleared); `unknownLeft` of
  // them are.
  std::uint8_t* cells = nullptr;
  std::uint8_t* unknown = nullptr;
  int unknownLeft = 0;
  int cellCount = 0;
  // The cursor, from 1.
  int column = 1;
  int row = 1;
  // Shown on a terminal: what changed is kept for the drawing.
  bool shown = false;
  ScreenChanges changes;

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

ModelState model;

// A cell of the model: its byte, or kUnknownCell.
std::uint16_t CellValue(int cell) {
  return model.unknown[cell] != 0 ? kUnknownCell : model.cells[cell];
}

std::uint16_t CellAt(int column, int row) {
  return CellValue((row - 1) * model.columns + (column - 1));
}

void SetCell(int cell, std::uint16_t value) {
  const bool unknown = value == kUnknownCell;
  model.unknownLeft += (unknown ? 1 : 0) - (model.unknown[cell] != 0 ? 1 : 0);
  model.unknown[cell] = unknown ? 1 : 0;
  model.cells[cell] = static_cast<std::uint8_t>(value);
}

void MarkChanged(int row, int from, int to) {
  if (row < model.changes.firstRow) model.changes.firstRow = row;
  if (row > model.changes.lastRow) model.changes.lastRow = row;
  const std::size_t r = static_cast<std::size_t>(row - 1);
  if (from < model.changes.from[r]) model.changes.from[r] = from;
  if (to > model.changes.to[r]) model.changes.to[r] = to;
  model.changes.any = true;
}

void MarkAllChanged() {
  for (int row = 1; row <= model.rows; ++row) MarkChanged(row, 1, model.columns);
}

// Every row moves up by one, `times` over; the top rows are lost and the
// bottom ones are blank.
template <typename Cell>
void ScrollCells(Cell* cells, int times, Cell blank) {
  const int lost = (times < model.rows ? times : model.rows) * model.columns;
  std::memmove(cells, cells + lost,
               sizeof(Cell) * static_cast<std::size_t>(model.cellCount - lost));
  for (int i = model.cellCount - lost; i < model.cellCount; ++i) cells[i] = blank;
}

void ScrollModel() {
  model.lastWriteHeld = false;
  for (int i = 0; i < model.columns; ++i) model.unknownLeft -= model.unknown[i];
  ScrollCells(model.cells, 1, static_cast<std::uint8_t>(kBlankCell));
  ScrollCells(model.unknown, 1, std::uint8_t{0});
}

// ---- Noting what changes, while writes are not yet on the files.

bool noting = false;

// While the console gives operations it held (ModelOperationsAsOf): how many
// writes had been kept when they were made, taken in place of the count now.
bool operationsAsOf = false;
std::uint64_t keptAsOf = 0;

// The number of writes the newest group of notes came after: one group for
// all the operations between two writes.
std::uint64_t NewestGroupAfter() {
  return model.groups.empty() ? ~std::uint64_t{0} : model.noted[model.groups.back()].value;
}

[[gnu::noinline]] void ForgetNotes() {
  model.noted.clear();
  model.groups.clear();
  model.wholes.clear();
  model.newestGroupAfter = ~std::uint64_t{0};
}

// Out of the line: the operations that find their group started stay short.
[[gnu::noinline]] void StartGroup(std::uint64_t kept) {
  // Too much noted: the writes go to their files now, and what was noted
  // with them.
  if (model.noted.size() + model.wholes.size() / 8 > kMostNoted) {
    HandOverKeptWrites();
    ForgetNotes();
    noting = false;
    return;
  }
  model.groups.push_back(model.noted.size());
  const int cursor = (model.row - 1) * model.columns + (model.column - 1);
  model.noted.push_back(Noted{Noted::Kind::kGroup, 0, cursor, kept});
  model.newestGroupAfter = kept;
}

void NoteCell(int cell, std::uint16_t old) {
  model.noted.push_back(Noted{Noted::Kind::kCell, old, cell, 0});
}

void NoteWhole() {
  model.noted.push_back(Noted{Noted::Kind::kWhole, 0, 0, model.wholes.size()});
  for (int i = 0; i < model.cellCount; ++i) model.wholes.push_back(CellValue(i));
}

// Takes back what the operations after the first `done` writes changed.
void TakeBackAfter(std::uint64_t done) {
  std::size_t first = model.groups.size();
  while (first > 0 && model.noted[model.groups[first - 1]].value > done) --first;
  if (first == model.groups.size()) return;
  model.lastWriteHeld = false;
  const std::size_t from = model.groups[first];
  for (std::size_t i = model.noted.size(); i > from + 1; --i) {
    const Noted& change = model.noted[i - 1];
    if (change.kind == Noted::Kind::kCell) {
      SetCell(change.place, change.old);
      if (model.shown) {
        MarkChanged(change.place / model.columns + 1, change.place % model.columns + 1,
                    change.place % model.columns + 1);
      }
    } else if (change.kind == Noted::Kind::kWhole) {
      for (int cell = 0; cell < model.cellCount; ++cell) {
        SetCell(cell, model.wholes[change.value + static_cast<std::size_t>(cell)]);
      }
      if (model.shown) MarkAllChanged();
    }
  }
  model.column = model.noted[from].place % model.columns + 1;
  model.row = model.noted[from].place / model.columns + 1;
  model.noted.resize(from);
  model.groups.resize(first);
  model.newestGroupAfter = NewestGroupAfter();
  if (model.shown) model.changes.any = true;
}

// ---- The bytes of a write, into cells or acting.

void ScrollWindow() {
  if (noting) NoteWhole();
  ScrollModel();
  if (!model.shown) return;
  ++model.changes.scrolls;
  MarkAllChanged();
}

void LineFeed() {
  if (model.row < model.rows) {
    ++model.row;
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
      if (model.shown) {
        ++model.changes.beeps;
        model.changes.any = true;
      }
      break;
    case 8:
      if (model.column > 1) --model.column;
      break;
    case 13:
      model.column = 1;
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
  const int at = (model.row - 1) * model.columns + (model.column - 1);
  std::uint8_t* cells = model.cells + at;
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
  if (model.unknownLeft == 0 && most >= 8) {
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
    if (cells[n] != bytes[n] || model.unknown[at + n] != 0) change(n);
  }
  if (first >= 0 && model.shown) {
    MarkChanged(model.row, model.column + first, model.column + last);
  }
  if (model.column + n <= model.columns) {
    model.column += n;
  } else {
    model.column = 1;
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
  const int at = (model.row - 1) * model.columns + (model.column - 1);
  if (!model.lastWriteHeld || model.lastWriteAt != at || model.lastWriteCount != count) {
    return false;
  }
  std::uint8_t* last = model.lastWrite;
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
    model.cells[at + i] = bytes[i];
    last[i] = bytes[i];
    if (changedFrom < 0) changedFrom = i;
    changedTo = i;
  }
  if (changedFrom >= 0 && model.shown) {
    MarkChanged(model.row, model.column + changedFrom, model.column + changedTo);
  }
  model.column += count;
  return true;
}

}  // namespace

void StartModel(int columns, int rows, int column, int row, bool shown) {
  delete[] model.cells;
  delete[] model.unknown;
  ForgetNotes();
  noting = false;
  model.lastWriteHeld = false;
  model.columns = columns;
  model.rows = rows;
  model.column = column;
  model.row = row;
  model.shown = shown;
  model.cellCount = columns * rows;
  const auto cellCount = static_cast<std::size_t>(model.cellCount);
  model.cells = new std::uint8_t[cellCount];
  model.unknown = new std::uint8_t[cellCount];
  std::memset(model.cells, kBlankCell, cellCount);
  std::memset(model.unknown, shown ? 1 : 0, cellCount);
  model.unknownLeft = shown ? model.cellCount : 0;
  ScreenChanges& changes = model.changes;
  changes = ScreenChanges{};
  if (shown) {
    changes.from.assign(static_cast<std::size_t>(rows), columns + 1);
    changes.to.assign(static_cast<std::size_t>(rows), 0);
    changes.firstRow = rows + 1;
    changes.lastRow = 0;
  }
}

int ModelColumns() { return model.columns; }
int ModelRows() { return model.rows; }
int CursorColumn() { return model.column; }
int CursorRow() { return model.row; }
std::uint16_t ModelCell(int column, int row) { return CellAt(column, row); }
ScreenChanges& ModelChanges() { return model.changes; }

// Before each operation: notes nothing while every write is on the files, and
// otherwise starts a group for the operations after the latest write, unless
// one was started after it already (as it mostly was: a run makes several
// screen operations between two writes).
void BeginModelOperation() {
  WriteProgress writes = KeptWriteProgress();
  if (operationsAsOf) writes.kept = keptAsOf;
  noting = writes.done < writes.kept;
  if (!noting) {
    if (!model.noted.empty()) ForgetNotes();
    return;
  }
  if (model.newestGroupAfter != writes.kept) StartGroup(writes.kept);
}

void ModelOperationsAsOf(const std::uint64_t* kept) {
  operationsAsOf = kept != nullptr;
  keptAsOf = kept != nullptr ? *kept : 0;
}

// At the run's end: the screen as it was at a write that failed.
void ModelAsFarAsTheFiles() {
  TakeBackAfter(KeptWriteProgress().done);
  ForgetNotes();
  noting = false;
}

void ModelWrite(const std::uint8_t* bytes, int count) {
  if (RepeatWrite(bytes, count)) {
    if (model.shown) model.changes.any = true;
    return;
  }
  model.lastWriteHeld = false;
  const int at = (model.row - 1) * model.columns + (model.column - 1);
  const int row = model.row;
  const int column = model.column;
  bool acted = false;
  int i = 0;
  while (i < count) {
    if (Acts(bytes[i])) {
      Act(bytes[i++]);
      acted = true;
      continue;
    }
    const int room = model.columns - model.column + 1;
    i += PutCharacters(bytes + i, count - i < room ? count - i : room);
  }
  // Held for the next write when it stayed within its row, short of the
  // row's last cell (where the cursor would go on to the next row), and
  // nothing in it acted: its cells then hold its bytes, all known.
  if (!acted && count > 0 && count <= kHeldWriteLimit && model.row == row &&
      model.column == column + count) {
    model.lastWriteHeld = true;
    model.lastWriteAt = at;
    model.lastWriteCount = count;
    std::memcpy(model.lastWrite, bytes, static_cast<std::size_t>(count));
  }
  // The cursor may have moved with no cell changed.
  if (model.shown) model.changes.any = true;
}

void ModelClear() {
  model.lastWriteHeld = false;
  if (noting) NoteWhole();
  std::memset(model.cells, kBlankCell, static_cast<std::size_t>(model.cellCount));
  std::memset(model.unknown, 0, static_cast<std::size_t>(model.cellCount));
  model.unknownLeft = 0;
  model.column = 1;
  model.row = 1;
  if (model.shown) {
    model.changes.cleared = true;
    model.changes.scrolls = 0;
    MarkAllChanged();
  }
}

void ModelPlaceCursor(int column, int row) {
  if (column < 1 || column > model.columns || row < 1 || row > model.rows) return;
  model.column = column;
  model.row = row;
}

}  // namespace qlt
