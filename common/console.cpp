#include "common/console.h"

#include <cstring>
#include <vector>

#include "common/checked.h"
#include "common/code_page_437.h"
#include "common/decimal.h"
#include "common/error_numbers.h"
#include "common/installed_host.h"
#include "common/run_end.h"
#include "common/screen_console.h"
#include "common/write_order.h"

namespace qlt {

namespace {

// Standard output. A file or a pipe gets its bytes in hand-overs of 128, as
// DOS's buffer handed them over, once that many are there; a character device
// gets the bytes of each write operation (a terminal their display glyphs) as
// one hand-over. A hand-over is made at once, the writes the files are still
// to get first, unless every write the file blocks keep can still be taken
// back (common/write_order.h): then it waits in the buffer and goes right
// behind them, many hand-overs in one write. Should that write fail, the
// hand-over it failed in is the one that fails, at the place of its
// operation, with the bytes before it given and the files as they stood then:
// what the user sees is what the run would show had each hand-over been made
// when it was due, and never more than the files hold. A pipe's hand-overs
// never wait: its reader sees each write as it is made (one that leaves makes
// the next write fail, and a write of up to a page goes whole or waits for
// room), so its writes stay the hand-overs, each made when it is due.
struct StandardOutputState {
  static constexpr int kHandOver = 128;
  // The most that waits for the files: a few thousand lines.
  static constexpr int kCapacity = 64 * 1024;
  // A character device gets each write operation as one hand-over.
  bool immediate = false;
  // A terminal gets the display glyphs of the bytes it must not act on.
  bool glyphs = false;
  // A pipe's reader sees each write as it is made.
  bool pipe = false;
  // Bytes [0, waiting) of the buffer are whole hand-overs that wait for the
  // files; [waiting, fill) the hand-over still being filled.
  std::uint8_t buffer[kCapacity];
  int fill = 0;
  int waiting = 0;
  // Each write operation with bytes in the buffer: where they end, how many
  // writes the file blocks had kept before it, and its place; the last one
  // still being made while `inOperation`.
  struct Operation {
    int end;
    std::uint64_t after;
    CallSite site;
  };
  std::vector<Operation> operations;
  bool inOperation = false;
};

ConsoleKind consoleKind = ConsoleKind::kStandardOutput;
StandardOutputState standardOutput;

bool OnScreen() { return consoleKind == ConsoleKind::kScreen; }

// A line a tool writes again over itself after each of a million records
// (PlaceCursor, then WriteTextAndNumber of one text at one cell) costs the
// screen console far more than the record. Where no terminal shows the screen
// as it changes, nothing of it is seen before a stop, so the console holds
// those operations and gives them to the screen only before any other
// operation on it, before a pause, at the break, the failure line and the
// end: each as made when it was made (ScreenOperationsAsOf), so that the
// screen ends up as it would have, and a write that failed takes back what
// came after it as before. Of the lines written again, only those are kept
// that a write yet to reach its file could take the screen back to: the last
// one made before each further write was kept. A line that follows one with
// a smaller count takes all the cells that one took, so the one before can
// go.
struct HeldLine {
  std::uint64_t kept;
  std::int64_t value;
};
struct HeldOperations {
  // Holding at all: a screen console no terminal shows as it changes.
  bool holding = false;
  // A PlaceCursor held, and the writes kept when it was made.
  bool placed = false;
  int column = 0;
  int row = 0;
  std::uint64_t placedKept = 0;
  // The line held last: the cell it was placed at, its text, its count.
  bool line = false;
  int lineColumn = 0;
  int lineRow = 0;
  std::uint8_t text[255];
  int length = 0;
  HeldLine last{};
  // Lines of that same text and cell held before it, oldest first.
  std::vector<HeldLine> before;
};
HeldOperations held;

// The most lines held before the last: past it they all go to the screen.
constexpr std::size_t kMostHeldLines = 64 * 1024;

void GiveHeldOperations();

// Before any operation on the screen but a held one.
inline void Settle() {
  if (held.placed || held.line) GiveHeldOperations();
}

// The longest text WriteTextAndNumber joins to its number.
constexpr int kJoinedTextLimit = 255;

// The buffer loses its first `count` bytes, and the operations whose bytes
// they all were, but for the one being made.
void Discard(int count) {
  StandardOutputState& out = standardOutput;
  if (count == 0) return;
  std::memmove(out.buffer, out.buffer + count, static_cast<std::size_t>(out.fill - count));
  out.fill -= count;
  out.waiting = out.waiting > count ? out.waiting - count : 0;
  std::vector<StandardOutputState::Operation>& operations = out.operations;
  std::size_t gone = 0;
  while (gone < operations.size() && operations[gone].end <= count &&
         !(out.inOperation && gone + 1 == operations.size())) {
    ++gone;
  }
  operations.erase(operations.begin(), operations.begin() + static_cast<std::ptrdiff_t>(gone));
  for (StandardOutputState::Operation& operation : operations) {
    operation.end = operation.end > count ? operation.end - count : 0;
  }
}

// The operation the buffer's byte `at` belongs to.
const StandardOutputState::Operation& OperationAt(int at) {
  const std::vector<StandardOutputState::Operation>& operations = standardOutput.operations;
  std::size_t i = 0;
  while (i + 1 < operations.size() && operations[i].end <= at) ++i;
  return operations[i];
}

// Where the hand-over that holds the buffer's byte `at` ends.
int HandOverEnd(int at) {
  if (standardOutput.immediate) return OperationAt(at).end;
  return (at / StandardOutputState::kHandOver + 1) * StandardOutputState::kHandOver;
}

// Writes the buffer's first `count` bytes out as one write; gives 0 or the
// error number, and in `put` how many reached standard output.
int WriteOut(int count, int* put) {
  *put = 0;
  return count == 0 ? 0 : TheHost().writeStandardOutput(standardOutput.buffer, count, put);
}

// Writes the whole buffer out, the writes the files are still to get first.
// Gives 0 or the error number; the buffer is empty afterwards either way.
int FlushStandardOutput() {
  StandardOutputState& out = standardOutput;
  if (out.fill == 0) return 0;
  HandOverKeptWrites();
  int put = 0;
  const int error = WriteOut(out.fill, &put);
  Discard(out.fill);
  return error;
}

// The hand-overs that waited for the files' first `done` writes go, as far as
// their operations came after no more than those (common/write_order.h).
int HandOverWaiting(std::uint64_t done, CallSite* failedAt, std::uint64_t* writesBefore) {
  StandardOutputState& out = standardOutput;
  int upTo = 0;
  for (const StandardOutputState::Operation& operation : out.operations) {
    if (operation.after > done) break;
    upTo = operation.end < out.waiting ? operation.end : out.waiting;
  }
  // A file or pipe's hand-overs end where 128 bytes are there.
  if (!out.immediate) upTo = upTo / StandardOutputState::kHandOver * StandardOutputState::kHandOver;
  if (upTo == 0) return 0;
  int put = 0;
  const int error = WriteOut(upTo, &put);
  if (error == 0) {
    Discard(upTo);
    return 0;
  }
  // The hand-over that holds the first byte not given failed, in its
  // operation; the run ends there, and nothing after it was ever made.
  const StandardOutputState::Operation& failed =
      OperationAt(HandOverEnd(put < upTo ? put : upTo - 1) - 1);
  *failedAt = failed.site;
  *writesBefore = failed.after;
  out.fill = 0;
  out.waiting = 0;
  out.operations.clear();
  out.inOperation = false;
  return error;
}

// After a write to a file failed, the buffer loses what came after it.
void DropWhatCameAfterAFailedWrite() {
  StandardOutputState& out = standardOutput;
  const WriteProgress writes = KeptWriteProgress();
  if (writes.done == writes.kept) return;
  int start = 0;
  for (std::size_t i = 0; i < out.operations.size(); ++i) {
    if (out.operations[i].after > writes.done) {
      out.fill = start;
      out.waiting = out.waiting < start ? out.waiting : start;
      out.operations.resize(i);
      break;
    }
    start = out.operations[i].end;
  }
}

// The bytes a terminal acts on as DOS's console did: the line ends, the tab,
// the backspace and the beep.
bool TerminalActsOn(std::uint8_t byte) {
  return byte == 13 || byte == 10 || byte == 9 || byte == 8 || byte == 7;
}

// Every other byte goes to a terminal as its display glyph, as the screen
// console draws it: text from a file or an argument (a caller's name that
// holds ESC ] ... BEL or ESC [ 2 J, say) then shows as it would on DOS and
// never retitles or clears the sysop's terminal. The buffer has room for them.
void PutGlyphs(const std::uint8_t* bytes, int count) {
  StandardOutputState& out = standardOutput;
  for (int i = 0; i < count; ++i) {
    if (TerminalActsOn(bytes[i])) {
      out.buffer[out.fill++] = bytes[i];
    } else {
      const Glyph& glyph = DisplayGlyph(bytes[i]);
      std::memcpy(out.buffer + out.fill, glyph.bytes, glyph.length);
      out.fill += glyph.length;
    }
  }
}

// Whether a hand-over due now may wait for the files.
bool MayWait() { return !standardOutput.pipe && OutputMayWaitForWrites(); }

// A character device: the operation's bytes are one hand-over, made now or
// waiting for the files.
int PutOnDevice(const std::uint8_t* bytes, int count) {
  StandardOutputState& out = standardOutput;
  // A glyph takes at most three bytes; an operation longer than the buffer is
  // handed over in parts, as it always was.
  if (3 * count > StandardOutputState::kCapacity) {
    for (int from = 0; from < count;) {
      const int part = count - from < StandardOutputState::kCapacity / 3
                           ? count - from
                           : StandardOutputState::kCapacity / 3;
      if (const int error = PutOnDevice(bytes + from, part); error != 0) return error;
      from += part;
    }
    return 0;
  }
  if (out.fill + 3 * count > StandardOutputState::kCapacity) {
    HandOverKeptWrites();
    if (const int error = FlushStandardOutput(); error != 0) return error;
  }
  if (out.glyphs) {
    PutGlyphs(bytes, count);
  } else {
    std::memcpy(out.buffer + out.fill, bytes, static_cast<std::size_t>(count));
    out.fill += count;
  }
  out.operations.back().end = out.fill;
  if (MayWait()) {
    out.waiting = out.fill;
    return 0;
  }
  return FlushStandardOutput();
}

// A file or a pipe: the bytes go into the buffer, handed over each time 128
// are there.
int PutInHandOvers(const std::uint8_t* bytes, int count) {
  StandardOutputState& out = standardOutput;
  for (int i = 0; i < count;) {
    // Room for one more hand-over: those waiting go behind the files' writes.
    if (out.fill == StandardOutputState::kCapacity) HandOverKeptWrites();
    if (out.fill == StandardOutputState::kCapacity) {
      if (const int error = FlushStandardOutput(); error != 0) return error;
    }
    const int room = StandardOutputState::kHandOver - out.fill % StandardOutputState::kHandOver;
    const int piece = count - i < room ? count - i : room;
    std::memcpy(out.buffer + out.fill, bytes + i, static_cast<std::size_t>(piece));
    out.fill += piece;
    out.operations.back().end = out.fill;
    i += piece;
    if (out.fill % StandardOutputState::kHandOver != 0) continue;
    // A hand-over is due, in this operation.
    if (MayWait()) {
      out.waiting = out.fill;
      continue;
    }
    if (const int error = FlushStandardOutput(); error != 0) return error;
  }
  return 0;
}

int PutStandardOutput(const std::uint8_t* bytes, int count, const CallSite& site) {
  StandardOutputState& out = standardOutput;
  out.operations.push_back({out.fill, KeptWriteProgress().kept, site});
  out.inOperation = true;
  const int error = out.immediate ? PutOnDevice(bytes, count) : PutInHandOvers(bytes, count);
  out.inOperation = false;
  if (!out.operations.empty() && out.operations.back().end == 0 && out.fill == 0) {
    out.operations.pop_back();
  }
  return error;
}

void WriteConsoleBytes(const char* operation, const std::uint8_t* bytes, int count,
                       const CallSite& site) {
  if (OnScreen()) {
    Settle();
    // The break key is acted on at the end of each screen write: "^C" where
    // the cursor stands, then the stop.
    if (ScreenWrite(bytes, count)) {
      ScreenShowBreak();
      EndRun(RunEnding::kStop, 255);
    }
    return;
  }
  Check(BeginChecked(operation, site), site);
  Check(PutStandardOutput(bytes, count, site), site);
}

// The text and the number, joined into `joined` as one write; gives its
// length.
int Join(TextView text, std::int64_t value, std::uint8_t* joined) {
  std::memcpy(joined, text.bytes, static_cast<std::size_t>(text.length));
  return text.length + PutDecimal(value, joined + text.length);
}

// The text and the number in one write, as the screen console takes them.
void WriteJoined(TextView text, std::int64_t value) {
  std::uint8_t joined[kJoinedTextLimit + kLongestDecimal];
  const int length = Join(text, value, joined);
  // A break noted meanwhile is acted on by the operation the held ones go
  // before, or was acted on when this one was held.
  ScreenWrite(joined, length);
}

void GiveHeldLine(const HeldLine& line) {
  ScreenOperationsAsOf(&line.kept);
  ScreenPlaceCursor(held.lineColumn, held.lineRow);
  WriteJoined(TextView(held.text, held.length), line.value);
}

// The lines held go to the screen, in the order they were made, each as made
// then.
[[gnu::noinline]] void GiveHeldLines() {
  if (!held.line) return;
  // Once the files hold every write the last line came after, no failure
  // can take the screen back past it, and the ones before it need not go.
  if (KeptWriteProgress().done >= held.last.kept) held.before.clear();
  for (const HeldLine& line : held.before) GiveHeldLine(line);
  GiveHeldLine(held.last);
  held.before.clear();
  held.line = false;
  ScreenOperationsAsOf(nullptr);
}

// Every operation held goes to the screen: the lines, then the PlaceCursor
// made after them.
void GiveHeldOperations() {
  GiveHeldLines();
  if (held.placed) {
    ScreenOperationsAsOf(&held.placedKept);
    ScreenPlaceCursor(held.column, held.row);
    ScreenOperationsAsOf(nullptr);
    held.placed = false;
  }
}

// Whether a line of this text written where the PlaceCursor held puts it may
// stand for the ones like it before it: no byte of it acts, and with any count
// it stays inside its row, short of the row's last cell.
bool MayStandForOthers(TextView text) {
  for (int i = 0; i < text.length; ++i) {
    const std::uint8_t byte = text.bytes[i];
    if (byte == 7 || byte == 8 || byte == 10 || byte == 13) return false;
  }
  return ScreenFitsInRow(held.column, held.row, text.length + kLongestDecimal);
}

// Whether the text is the one held, compared eight bytes at a time (the last
// eight overlapping the ones before): it is asked after every record.
bool SameAsHeldText(TextView text) {
  if (held.length != text.length) return false;
  const int n = text.length;
  if (n < 8) return std::memcmp(held.text, text.bytes, static_cast<std::size_t>(n)) == 0;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  for (int i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&a, held.text + i, sizeof a);
    std::memcpy(&b, text.bytes + i, sizeof b);
    if (a != b) return false;
  }
  std::memcpy(&a, held.text + n - 8, sizeof a);
  std::memcpy(&b, text.bytes + n - 8, sizeof b);
  return a == b;
}

// A line other than the one held: those held go first, and it is held in
// their place when it may stand for the ones like it after it.
[[gnu::noinline]] bool HoldNewLine(TextView text) {
  GiveHeldLines();
  if (!MayStandForOthers(text)) return false;
  held.lineColumn = held.column;
  held.lineRow = held.row;
  std::memcpy(held.text, text.bytes, static_cast<std::size_t>(text.length));
  held.length = text.length;
  return true;
}

// The break, noted while a line was held: acted on as at the end of the
// line's write.
[[noreturn, gnu::noinline]] void ShowBreakAfterHeld() {
  Settle();
  ScreenShowBreak();
  EndRun(RunEnding::kStop, 255);
}

// WriteTextAndNumber's one write, when the line is not held.
[[gnu::noinline]] void WriteJoinedNow(TextView text, std::int64_t value, const CallSite& site) {
  std::uint8_t joined[kJoinedTextLimit + kLongestDecimal];
  const int length = Join(text, value, joined);
  WriteConsoleBytes("WriteText", joined, length, site);
}

// Holds a line written where PlaceCursor was held; gives whether it did.
bool HoldLine(TextView text, std::int64_t value) {
  const WriteProgress writes = KeptWriteProgress();
  const std::uint64_t kept = writes.kept;
  const bool again = held.line && held.lineColumn == held.column && held.lineRow == held.row &&
                     held.last.value >= 0 && value >= held.last.value && SameAsHeldText(text);
  if (!again) {
    if (!HoldNewLine(text)) return false;
  } else if (held.last.kept != kept) {
    // The last line came before a write still kept: a failure there shows
    // it. Those before it the files have got past: a failure shows none of
    // them. Once every write is on its file, none can.
    if (writes.done >= held.last.kept && !held.before.empty()) held.before.clear();
    if (writes.done < writes.kept) {
      if (held.before.size() == kMostHeldLines) GiveHeldLines();
      if (held.line) held.before.push_back(held.last);
    }
  }
  held.line = true;
  held.placed = false;
  held.last = HeldLine{kept, value};
  return true;
}

}  // namespace

void WriteText(TextView text, const CallSite& site) {
  WriteConsoleBytes("WriteText", text.bytes, text.length, site);
}

void WriteNumber(std::int64_t value, const CallSite& site) {
  const DecimalText digits = FormatDecimal(value);
  WriteConsoleBytes("WriteNumber", digits.bytes, digits.length, site);
}

void WriteTextAndNumber(TextView text, std::int64_t value, const CallSite& site) {
  if (!OnScreen() || text.length > kJoinedTextLimit) {
    WriteText(text, site);
    WriteNumber(value, site);
    return;
  }
  if (held.placed && HoldLine(text, value)) {
    if (TheHost().breakPending()) ShowBreakAfterHeld();
    return;
  }
  WriteJoinedNow(text, value, site);
}

void EndLine(const CallSite& site) {
  static const std::uint8_t kLineEnd[] = {13, 10};
  WriteConsoleBytes("EndLine", kLineEnd, 2, site);
}

// The two screen operations have no meaning for standard output; a tool built
// with that kind never calls them, and a call there is ignored.
void ClearScreen(const CallSite& site) {
  (void)site;
  if (!OnScreen()) return;
  Settle();
  ScreenClear();
}

void PlaceCursor(int column, int row, const CallSite& site) {
  (void)site;
  if (!OnScreen()) return;
  if (held.holding) {
    // Held for the line that may follow it.
    if (held.placed) GiveHeldOperations();
    held.placed = true;
    held.column = column;
    held.row = row;
    held.placedKept = KeptWriteProgress().kept;
    return;
  }
  ScreenPlaceCursor(column, row);
}

namespace {

void SettleBeforePause() {
  Settle();
  SettleScreen();
}

}  // namespace

void StartConsole(ConsoleKind kind) {
  consoleKind = kind;
  const OutputKind output = TheHost().standardOutputKind();
  standardOutput.immediate = output == OutputKind::kDevice || output == OutputKind::kTerminal;
  standardOutput.glyphs = output == OutputKind::kTerminal;
  standardOutput.pipe = output == OutputKind::kPipe;
  standardOutput.fill = 0;
  standardOutput.waiting = 0;
  standardOutput.operations.clear();
  standardOutput.inOperation = false;
  // Before a pause the screen shows its whole model.
  ReachOutputBy(
      OutputKeeper{HandOverWaiting, kind == ConsoleKind::kScreen ? SettleBeforePause : nullptr});
  held.placed = false;
  held.line = false;
  held.before.clear();
  held.holding = false;
  if (kind == ConsoleKind::kScreen) {
    StartScreenConsole();
    held.holding = !ScreenOnTerminal();
  }
}

void ReadyForFailureLine() {
  DropWhatCameAfterAFailedWrite();
  FlushStandardOutput();
  if (OnScreen()) {
    Settle();
    ShowScreenCursor();
  }
}

void FinishConsole(ConsoleFinish finish) {
  DropWhatCameAfterAFailedWrite();
  FlushStandardOutput();
  if (OnScreen()) {
    Settle();
    held.holding = false;
    FinishScreenConsole(finish == ConsoleFinish::kAfterFailureLine ? ScreenStop::kAfterFailureLine
                                                                   : ScreenStop::kNormal);
  }
}

}  // namespace qlt
