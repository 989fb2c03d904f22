// What QLBUILD was asked to do, taken from its command line once by the entry
// step and only read after that.
#pragma once

#include "common/counted_string.h"

// The mode word and the two file names keep the first 60 characters typed.
constexpr int kSettingTextLimit = 60;
using SettingText = CountedString<kSettingTextLimit>;

struct RunSettings {
  // Upper-cased: CREATE, APPEND or REVERSE once the command line is accepted.
  SettingText modeWord;
  // The names as typed, also under REVERSE, where the source file is written.
  SettingText compiledName;
  SettingText sourceName;
  // On for APPEND: the new questions go behind the existing ones.
  bool appendChoice = false;
};
