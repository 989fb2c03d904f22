// The screen console's drawing: the terminal made to show the model
// (common/screen_model.h). It keeps what the terminal shows, draws only the
// cells that differ from it, with the fewest bytes a cursor move needs, as
// plain steps (common/host/terminal_steps.h) that the host does, and hands
// them over at a pace: in one write once a buffer's worth is there, or a few
// milliseconds after the first step, at a tick. Internal to the layer.
#pragma once

#include <atomic>

#include "common/host/host.h"

namespace qlt {

// Draws the model on `terminal` from now on. When `cursorKnown`, the
// terminal's cursor stands where the model's does; no cell is known to show
// anything.
void StartDrawing(TerminalHandle terminal, bool cursorKnown);

// After an operation: what the model did is drawn, and handed over when a
// buffer's worth is there or at the tick.
void DrawChanges();
// The whole model drawn now, the terminal's cursor on the model's, and
// handed over; no tick stays requested.
void DrawAll();
// DrawAll, unless drawing has stopped.
void SettleDrawing();
// Nothing is drawn at operations any more (the failure line follows), but by
// DrawAll and FinishDrawing.
void StopDrawing();
// At the stop: unless `lineEnded` (the terminal's cursor is at column 1 of a
// row of its own already), the whole model drawn, and a cursor inside a row
// taken on to column 1 of the next row; no tick stays requested.
void FinishDrawing(bool lineEnded);

// The run and the tick share only these. The tick draws when the run is in
// none of the console's operations, and otherwise leaves it to the run at the
// operation's end. The tick interrupts the run's own thread, so the flags
// need no more than to be read and written whole, in the order written.
namespace tick_flags {
inline std::atomic<bool> inside{false};
inline std::atomic<bool> handOverDue{false};

inline bool Read(const std::atomic<bool>& flag) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return flag.load(std::memory_order_relaxed);
}

inline void Set(std::atomic<bool>& flag, bool value) {
  flag.store(value, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}
}  // namespace tick_flags

// A tick came during an operation: what was drawn is handed over at its end.
void HandOverAfterOperation();

// For the length of one of the console's operations: the tick hands nothing
// over meanwhile, and one that came hands over at its end. Written out here,
// as every operation of the run takes one.
class ScreenOperation {
 public:
  ScreenOperation() { tick_flags::Set(tick_flags::inside, true); }
  ~ScreenOperation() {
    tick_flags::Set(tick_flags::inside, false);
    if (tick_flags::Read(tick_flags::handOverDue)) HandOverAfterOperation();
  }
  ScreenOperation(const ScreenOperation&) = delete;
  ScreenOperation& operator=(const ScreenOperation&) = delete;
};

}  // namespace qlt
