// Whether two host paths name one file: the same entry, or two names (hard or
// symbolic links) of it.
#pragma once

namespace host {

// True when both paths exist and lead to the same file. Every error answers
// false.
bool SameFile(const char* a, const char* b);

}  // namespace host
