// REVERSE: writes a compiled question file back out as a new question source
// file, one line a record.
#pragma once

#include "qlbuild/run_settings.h"

namespace qlt::qlbuild {

// Returns after closing both files. A source file that exists already is
// refused (exit code 0); a failed file operation ends the tool.
void ReverseQuestions(const NameText& compiledName, const NameText& sourceName);

}  // namespace qlt::qlbuild
