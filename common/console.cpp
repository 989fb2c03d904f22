#include "common/console.h"

#include <cstring>

#include "common/checked.h"
#include "common/decimal.h"
#include "common/error_numbers.h"
#include "common/file_block.h"
#include "common/code_page_437.h"
#include "common/installed_host.h"
#include "common/run_end.h"
#include "common/screen_console.h"

namespace qlt {

namespace {

struct StandardOutputState {
  static constexpr int kBufferSize = 128;
  // A character device gets each write at once; a file or pipe the buffer.
  bool immediate = false;
  // A terminal gets the display glyphs of the bytes it must not act on.
  bool glyphs = false;
  std::uint8_t buffer[kBufferSize];
  int fill = 0;
  // For each byte in the buffer, how many writes through large blocks the
  // run had made before it (common/file_block.h).
  std::uint64_t after[kBufferSize];
};

ConsoleKind consoleKind = ConsoleKind::kStandardOutput;
StandardOutputState standardOutput;

bool OnScreen() { return consoleKind == ConsoleKind::kScreen; }

// The longest text WriteTextAndNumber joins to its number.
constexpr int kJoinedTextLimit = 255;

// Writes out standard output's buffer; gives 0 or the error number. What the
// run wrote to files before goes to them first, so that standard output never
// shows more of the run than the files hold.
int FlushStandardOutput() {
  StandardOutputState& out = standardOutput;
  if (out.fill == 0) return 0;
  HandOverPendingWrites();
  int count = out.fill;
  out.fill = 0;
  return TheHost().writeStandardOutput(out.buffer, count);
}

// After a write to a file failed, the buffer loses what came after it.
void DropWhatCameAfterAFailedWrite() {
  StandardOutputState& out = standardOutput;
  const BlockWrites writes = BlockWriteProgress();
  if (writes.done == writes.kept) return;
  for (int i = 0; i < out.fill; ++i) {
    if (out.after[i] > writes.done) {
      out.fill = i;
      break;
    }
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
// never retitles or clears the sysop's terminal.
int PutOnTerminal(const std::uint8_t* bytes, int count) {
  std::uint8_t shown[3 * StandardOutputState::kBufferSize];
  int fill = 0;
  for (int i = 0; i < count; ++i) {
    if (fill > static_cast<int>(sizeof shown) - 3) {
      int error = TheHost().writeStandardOutput(shown, fill);
      if (error != 0) return error;
      fill = 0;
    }
    if (TerminalActsOn(bytes[i])) {
      shown[fill++] = bytes[i];
    } else {
      const Glyph& glyph = DisplayGlyph(bytes[i]);
      std::memcpy(shown + fill, glyph.bytes, glyph.length);
      fill += glyph.length;
    }
  }
  return fill == 0 ? 0 : TheHost().writeStandardOutput(shown, fill);
}

// Standard output: a character device gets the bytes at once, a terminal as
// glyphs; a file or a pipe gets the bytes themselves through the 128-byte
// buffer, handed over whenever it is full.
int PutStandardOutput(const std::uint8_t* bytes, int count) {
  StandardOutputState& out = standardOutput;
  if (out.immediate) HandOverPendingWrites();
  if (out.immediate && out.glyphs) return PutOnTerminal(bytes, count);
  if (out.immediate) return count == 0 ? 0 : TheHost().writeStandardOutput(bytes, count);
  const std::uint64_t after = BlockWriteProgress().kept;
  for (int i = 0; i < count; ++i) {
    out.after[out.fill] = after;
    out.buffer[out.fill++] = bytes[i];
    if (out.fill == StandardOutputState::kBufferSize) {
      int error = FlushStandardOutput();
      if (error != 0) return error;
    }
  }
  return 0;
}

void WriteConsoleBytes(const char* operation, const std::uint8_t* bytes, int count,
                       const CallSite& site) {
  if (OnScreen()) {
    // The break key is acted on at the end of each screen write: "^C" where
    // the cursor stands, then the stop.
    if (ScreenWrite(bytes, count)) {
      ScreenShowBreak();
      EndRun(RunEnding::kStop, 255);
    }
    return;
  }
  Check(BeginChecked(operation, site), site);
  Check(PutStandardOutput(bytes, count), site);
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
  std::uint8_t joined[kJoinedTextLimit + kLongestDecimal];
  std::memcpy(joined, text.bytes, static_cast<std::size_t>(text.length));
  const int length = text.length + PutDecimal(value, joined + text.length);
  WriteConsoleBytes("WriteText", joined, length, site);
}

void EndLine(const CallSite& site) {
  static const std::uint8_t kLineEnd[] = {13, 10};
  WriteConsoleBytes("EndLine", kLineEnd, 2, site);
}

// The two screen operations have no meaning for standard output; a tool built
// with that kind never calls them, and a call there is ignored.
void ClearScreen(const CallSite& site) {
  (void)site;
  if (OnScreen()) ScreenClear();
}

void PlaceCursor(int column, int row, const CallSite& site) {
  (void)site;
  if (OnScreen()) ScreenPlaceCursor(column, row);
}

void StartConsole(ConsoleKind kind) {
  consoleKind = kind;
  Host& host = TheHost();
  standardOutput.immediate = host.standardOutputIsCharacterDevice();
  // Only a character device can be a terminal.
  standardOutput.glyphs = standardOutput.immediate && host.standardOutputIsTerminal();
  standardOutput.fill = 0;
  if (kind == ConsoleKind::kScreen) StartScreenConsole();
}

void ReadyForFailureLine() {
  DropWhatCameAfterAFailedWrite();
  FlushStandardOutput();
  if (OnScreen()) ShowScreenCursor();
}

void FinishConsole(ConsoleFinish finish) {
  DropWhatCameAfterAFailedWrite();
  FlushStandardOutput();
  if (OnScreen()) {
    FinishScreenConsole(finish == ConsoleFinish::kAfterFailureLine ? ScreenStop::kAfterFailureLine
                                                                   : ScreenStop::kNormal);
  }
}

}  // namespace qlt
