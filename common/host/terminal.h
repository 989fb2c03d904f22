// The host's terminal: the controlling terminal the screen console draws on,
// as one table of operations so that a test can swap any entry. Entries that
// can fail give 0 or the system's error number; the host's own error codes
// never leave the host layer.
#pragma once

#include <cstdint>

namespace host {

struct TerminalOps {
  // Opens the process's controlling terminal (never making it one).
  int (*open)(int* handle);
  // The window in character cells; false when the terminal does not tell.
  bool (*size)(int handle, int* columns, int* rows);
  // Saves the terminal's modes, then switches its echo off (the console draws
  // every character itself) and keeps queued output when a break is typed.
  int (*enterRunModes)(int handle);
  // Puts back the modes saved by enterRunModes.
  void (*restoreModes)(int handle);
  // Hands every byte to the terminal; gives 0 or an error number.
  int (*write)(int handle, const std::uint8_t* bytes, int count);
  // Asks the terminal where its cursor stands and waits at most `waitMs` for
  // the answer; column and row count from 1. False when no answer came.
  bool (*queryCursor)(int handle, int waitMs, int* column, int* row);
  // Drops the keys typed ahead and not yet read.
  void (*discardInput)(int handle);
  // Whether standard output is this terminal, so that what is written there
  // moves this terminal's cursor.
  bool (*showsStandardOutput)(int handle);
  void (*close)(int handle);
};

// The table the screen console calls; tests may change its entries.
extern TerminalOps terminalOps;
// The host's own operations, to restore a swapped entry.
extern const TerminalOps kHostTerminalOps;

// How a byte looks in the DOS display character set (code page 437), as the
// UTF-8 bytes of its character. 0 and 255 look blank.
struct Glyph {
  std::uint8_t length;
  std::uint8_t bytes[3];
};

const Glyph& DisplayGlyph(std::uint8_t byte);

}  // namespace host
