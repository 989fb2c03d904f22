// One question of the compiled question file: a counted string of capacity 120
// kept with all its 121 bytes, the length byte first. The file is nothing but
// these records, one a question, with no header and no trailer.
#pragma once

#include "common/counted_string.h"

namespace qlt::qlbuild {

constexpr int kQuestionTextLimit = 120;
using QuestionRecord = CountedString<kQuestionTextLimit>;

constexpr int kQuestionRecordSize = static_cast<int>(sizeof(QuestionRecord));
static_assert(kQuestionRecordSize == 121);

// Compiling fills every question out with blanks to this length; a line of
// 120 characters or more keeps all 120.
constexpr int kStoredQuestionLength = 119;

}  // namespace qlt::qlbuild
