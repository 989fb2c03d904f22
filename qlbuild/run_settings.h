// What QLBUILD was asked to do, taken from its command line once by the entry
// step and only read after that.
#pragma once

#include "common/counted_string.h"
#include "common/long_text.h"

namespace qlt::qlbuild {

// The mode word keeps the first 60 characters typed.
constexpr int kModeWordLimit = 60;
using ModeWord = CountedString<kModeWordLimit>;

struct RunSettings {
  // Upper-cased: CREATE, APPEND or REVERSE once the command line is accepted.
  ModeWord modeWord;
  // The names whole, as typed, also under REVERSE, where the source file is
  // written.
  NameText compiledName;
  NameText sourceName;
  // On for APPEND: the new questions go behind the existing ones.
  bool appendChoice = false;
};

}  // namespace qlt::qlbuild
