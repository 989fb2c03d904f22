// What the layer itself keeps for the run: the command tail, the console kind,
// standard output's buffer and the file the failure stop takes back. Internal
// to the layer; filled once by StartTool.
#pragma once

#include <cstdint>
#include <vector>

#include "common/console.h"
#include "common/counted_string.h"
#include "common/file_object.h"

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
  // A terminal gets the display glyphs of the bytes it must not act on.
  bool glyphs;
  std::uint8_t buffer[kBufferSize];
  int fill;
};

// The files the run has made or taken but not yet confirmed, named as the
// file operations name them.
struct TakeBackState {
  static constexpr int kMostNames = 4;
  int count;
  NameText names[kMostNames];
};

struct LayerState {
  ConsoleKind kind;
  CommandTailText commandTail;
  StandardOutputState standardOutput;
  TakeBackState takeBack;
};

LayerState& Layer();

// Writes out standard output's buffer; gives 0 or the error number.
int FlushStandardOutput();
