// CREATE and APPEND: compiles a question source file, one question a line,
// into question records written to the compiled question file.
#pragma once

#include "qlbuild/run_settings.h"

namespace qlt::qlbuild {

// Returns after closing both files; a failed file operation ends the tool.
void CompileQuestions(const NameText& sourceName, const NameText& compiledName, bool appendChoice);

}  // namespace qlt::qlbuild
