// DOS names on the host's file system: both "\" and "/" separate components,
// each component is found in its directory regardless of the case of the
// letters a-z, and a drive letter names one of the host's drives, or, on a
// host without drives, a drive that is not there.
// What the rules find is a host path, the name the host's operations take.
#pragma once

#include <string>
#include <vector>

#include "common/counted_string.h"
#include "common/host/host.h"

namespace qlt {

// The host path of an existing entry. Gives 0, 2 (the last component is not
// there) or 3 (a directory of the path is not there or is no directory, or a
// drive is named), or the error that kept the name from being looked for.
// 2 and 3 are always the answer that nothing has the name: a status that the
// host could not give counts for nothing until the directory's listing has
// shown that no entry has the name (the one table gives 3 for a loop of links
// and a component the file system cannot take, as for a missing directory).
int ResolveExisting(TextView name, std::string& path);

// The host path at which to create `name`: an existing entry that matches it
// regardless of case, otherwise the name as the tool built it in the
// directory found for it. Gives 0 or 3. When the entry was found by its own
// name, `status` (when given) gets its status, links followed, as the search
// read it, and `*known` is set: the caller need not read it again.
// Or the error that kept the name from being looked for, which, as for
// ResolveExisting, is never 2 or 3.
int ResolveForCreate(TextView name, std::string& path, EntryInfo* status = nullptr,
                     bool* known = nullptr);

// Every entry of the directory `name` names whose name is its last component
// in any case of the letters a-z (a DOS name is one file however its letters
// are written), as host paths, and the host path of the name as the tool built
// it. Gives 0, 3, or the error that kept the directory from being searched
// (2 or 3 too, when it is gone since it was found).
int ResolveEveryCase(TextView name, std::vector<std::string>& entries, std::string& asBuilt);

// Whether any entry matches the last component ("?" and "*" as DOS matches
// them), in the directory named by the rest: `found` is set when one does.
// Gives 0, also when nothing has the name or a directory of it is not there,
// or the error that kept the name from being looked for (a status or a
// listing the host could not give): that is no answer.
int ProbePath(TextView name, bool& found);

// DOS wildcard match of one name against a pattern, regardless of case.
bool MatchesWildcard(const char* pattern, const char* name);

// The directory part of a host path: "." for a bare name, "/" for one in the
// root; on a host with drives, "C:" for a name on a drive's current
// directory and "C:/" for one in its root.
inline std::string DirectoryOfPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    const std::size_t colon = path.rfind(':');
    return colon == std::string::npos ? "." : path.substr(0, colon + 1);
  }
  const bool root = slash == 0 || path[slash - 1] == ':';
  return path.substr(0, root ? slash + 1 : slash);
}

}  // namespace qlt
