// What the layer itself keeps for the run: the command tail, the console kind
// and standard output's buffer. Internal to the layer; filled once by StartTool.
#pragma once

#include <cstdint>
#include <vector>

#include "common/console.h"

struct CommandTailText {
  // The whole tail, however long: DOS handed over at most 127 characters, but
  // a tail cut here could cut a name into the name of another file.
  std::vector<std::uint8_t> bytes;
  int length;
};

struct StandardOutputState {
  static constexpr int kBufferSize = 128;
  // A character device gets each write at once; a file or pipe the buffer.
  bool immediate;
  std::uint8_t buffer[kBufferSize];
  int fill;
};

struct LayerState {
  ConsoleKind kind;
  CommandTailText commandTail;
  StandardOutputState standardOutput;
};

LayerState& Layer();

// Writes out standard output's buffer; gives 0 or the error number.
int FlushStandardOutput();
