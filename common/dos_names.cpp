// DOS names on the host's file system. A name is split at "\" and "/"; each
// component is looked up in its directory, the exact name first, then the
// first entry in name order that differs from it only in the case of the
// letters a-z. A name that begins with a drive letter and a colon names a
// drive: on a host that has drives (Windows, network shares too) the name is
// found from there; a host without drives maps none, so there such a name is
// never found.
#include "common/dos_names.h"

#include <cstring>
#include <map>
#include <vector>

#include "common/error_numbers.h"
#include "common/installed_host.h"

namespace qlt {

namespace {

// The longest path the host takes, its terminating NUL included: a name this
// long or longer names nothing, as the system itself would answer for it.
constexpr std::size_t kHostPathLimit = 4096;

bool IsSeparator(std::uint8_t c) { return c == '/' || c == '\\'; }

bool IsLetter(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::uint8_t FoldCase(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c;
}

bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (FoldCase(static_cast<std::uint8_t>(*a)) != FoldCase(static_cast<std::uint8_t>(*b))) {
      return false;
    }
  }
  return *a == '\0' && *b == '\0';
}

// The name as the host takes it: up to its first NUL, as DOS ends a name there.
std::string HostText(TextView name) {
  int length = 0;
  while (length < name.length && name.bytes[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(name.bytes), static_cast<std::size_t>(length));
}

bool NamesDrive(const std::string& name) {
  return name.size() >= 2 && IsLetter(static_cast<std::uint8_t>(name[0])) && name[1] == ':';
}

// A name taken apart: where the search starts and the components after it.
struct SplitName {
  bool absolute = false;  // the search starts at the root, otherwise at "."
  // The directory the search starts in: ".", "/", or on a host with drives
  // the drive's ("C:", its current directory; "C:/", its root) or the
  // network share's ("//server/share").
  std::string root;
  std::vector<std::string> components;
};

void Split(const std::string& name, SplitName& split) {
  split.absolute = !name.empty() && IsSeparator(static_cast<std::uint8_t>(name[0]));
  std::size_t from = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsSeparator(static_cast<std::uint8_t>(name[i]))) continue;
    // Empty components between separators are skipped, but a trailing
    // separator leaves an empty last component: no file is named then.
    if (i > from || (i == name.size() && i > 0))
      split.components.push_back(name.substr(from, i - from));
    from = i + 1;
  }
}

std::string Join(const std::string& directory, const std::string& entry) {
  if (directory == ".") return entry;
  std::string path = directory;
  if (directory.back() != '/' && directory.back() != ':') path += '/';
  path += entry;
  return path;
}

// The directory a drive or a share names, as a host path: "\\" as "/", and
// a drive's root ("C:\") when the rest of the name begins at a separator.
std::string DriveRoot(const std::string& drive, bool absolute) {
  std::string root = drive;
  for (char& c : root) {
    if (c == '\\') c = '/';
  }
  const bool share = root.size() > 2 && root[0] == '/';
  if (absolute && !share) root += '/';
  return root;
}

struct CaseSearch {
  const char* wanted;
  std::string found;
};

bool VisitForCase(const char* name, void* context) {
  CaseSearch& search = *static_cast<CaseSearch*>(context);
  if (SameIgnoringCase(name, search.wanted) && (search.found.empty() || search.found > name)) {
    search.found = name;
  }
  return true;
}

// Whether a look-up's error is the host's answer that nothing is there: no
// entry of the name (2), or a directory on its way that is not there or is
// no directory (3). The one table gives 3 for a name the host cannot follow
// or take too (a loop of links, a component longer than the file system
// takes); what the directory lists then tells which it is.
bool SaysNothingThere(int error) {
  return error == error::kFileNotFound || error == error::kPathNotFound;
}

// Finds `entry` in `directory`: `found` gets the entry's own name, or "" when
// there is none. Gives 0, 3 when the directory itself is not there (gone
// since it was found, or a drive that is not there), or the error that kept
// the entry from being looked for, which is never taken for its absence: an
// entry is missing only when its status finds nothing by its name and the
// whole listing of the directory has none in another case of its letters
// either (without the whole listing, another entry than the one named, or
// none, could be taken for it). When the entry is found by its own name,
// `status` (when given) gets what that look found, links followed, and
// `*known` is set.
int FindEntry(const std::string& directory, const std::string& entry, std::string& found,
              EntryInfo* status = nullptr, bool* known = nullptr) {
  found.clear();
  if (known != nullptr) *known = false;
  if (entry == "." || entry == "..") {
    found = entry;
    return 0;
  }
  EntryInfo info;
  const int error = TheHost().stat(Join(directory, entry).c_str(), true, &info);
  if (error == 0) {
    found = entry;
    if (status != nullptr) *status = info;
    if (known != nullptr) *known = true;
    return 0;
  }
  if (!SaysNothingThere(error)) return error;
  // Not there by its name, or not to be followed (a link that leads nowhere):
  // the listing finds the entry in another case, or the link itself.
  CaseSearch search{entry.c_str(), std::string()};
  const int listed = TheHost().list(directory.c_str(), VisitForCase, &search);
  found = search.found;
  return SaysNothingThere(listed) ? error::kPathNotFound : listed;
}

struct EveryCaseSearch {
  const char* wanted;
  std::vector<std::string> found;
};

bool VisitForEveryCase(const char* name, void* context) {
  EveryCaseSearch& search = *static_cast<EveryCaseSearch*>(context);
  if (SameIgnoringCase(name, search.wanted)) search.found.emplace_back(name);
  return true;
}

// The directories found so far, so that a run that names one directory in
// several of its paths (or finds it in another case of its letters) searches
// for it once: a directory and a component lead to the directory found, which
// is taken again only while that name still leads to the same directory.
struct FoundDirectory {
  std::string path;
  FileIdentity identity;
};
std::map<std::string, FoundDirectory> foundDirectories;
constexpr std::size_t kMostFoundDirectories = 64;

// Whether the directory found before for `key` is still there under that
// name: true with its path in `next`; false when it has to be found anew. A
// failure to look, other than the name being gone, is the walk's failure.
bool StillFound(const std::string& key, std::string& next, int& error) {
  auto found = foundDirectories.find(key);
  if (found == foundDirectories.end()) return false;
  EntryInfo info;
  const int status = TheHost().stat(found->second.path.c_str(), true, &info);
  if (status == 0 && info.isDirectory && info.identity == found->second.identity) {
    next = found->second.path;
    return true;
  }
  foundDirectories.erase(found);
  if (status != 0 && status != error::kFileNotFound && status != error::kPathNotFound) {
    error = status;
  }
  return false;
}

// Walks the directories of a name; leaves `directory` at the last one and
// gives 0, or the error that kept one from being looked for. `missing` is set
// when one of them is not there, or is no directory: the walk's own answer
// that the name names nothing.
int WalkDirectories(const SplitName& split, std::string& directory, bool& missing) {
  directory = split.root;
  for (std::size_t i = 0; i + 1 < split.components.size(); ++i) {
    const std::string key = directory + '\0' + split.components[i];
    std::string next;
    int failure = 0;
    const bool stillFound = StillFound(key, next, failure);
    if (failure != 0) return failure;
    if (!stillFound) {
      std::string found;
      EntryInfo info;
      bool known = false;
      const int error = FindEntry(directory, split.components[i], found, &info, &known);
      if (error != 0 && error != error::kPathNotFound) return error;
      if (error != 0 || found.empty()) {
        missing = true;
        return 0;
      }
      next = Join(directory, found);
      // Found in another case of its letters, or found as a link that leads
      // nowhere: what it is is still to be seen. Gone meanwhile, a link to
      // nothing that can be followed, or no directory: it is not there as a
      // directory.
      const int status = known ? 0 : TheHost().stat(next.c_str(), true, &info);
      if (SaysNothingThere(status) || (status == 0 && !info.isDirectory)) {
        missing = true;
        return 0;
      }
      if (status != 0) return status;
      if (info.identity.number != 0 && foundDirectories.size() < kMostFoundDirectories) {
        foundDirectories[key] = FoundDirectory{next, info.identity};
      }
    }
    directory = next;
  }
  return 0;
}

// Takes a name apart and walks its directories. Gives 0 and the last component
// in `last`, or the error that kept a directory from being looked for.
// `missing` is set when the name names nothing: a directory of it is not
// there, or the name is one the host cannot take (as long as the host's limit
// or longer, or on a drive this host does not have).
int Prepare(TextView name, std::string& directory, std::string& last, bool& missing) {
  missing = false;
  std::string text = HostText(name);
  const std::size_t drive = text.size() < kHostPathLimit ? TheHost().driveLength(text.c_str()) : 0;
  if (text.size() >= kHostPathLimit || (drive == 0 && NamesDrive(text))) {
    missing = true;
    return 0;
  }
  SplitName split;
  Split(text.substr(drive), split);
  split.root = drive != 0       ? DriveRoot(text.substr(0, drive), split.absolute)
               : split.absolute ? "/"
                                : ".";
  last = split.components.empty() ? std::string() : split.components.back();
  return WalkDirectories(split, directory, missing);
}

bool MatchPart(const char* pattern, std::size_t patternLength, const char* name,
               std::size_t nameLength) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < patternLength; ++i) {
    char p = pattern[i];
    // "*" fills the rest of the part; what follows it in the part is ignored.
    if (p == '*') return true;
    if (p == '?') {
      // "?" takes any one character, or the blank that pads a short name.
      if (j < nameLength) ++j;
      continue;
    }
    if (j >= nameLength ||
        FoldCase(static_cast<std::uint8_t>(p)) != FoldCase(static_cast<std::uint8_t>(name[j]))) {
      return false;
    }
    ++j;
  }
  return j == nameLength;
}

bool HasWildcard(const std::string& text) { return text.find_first_of("?*") != std::string::npos; }

struct WildcardSearch {
  const char* pattern;
  bool found;
};

bool VisitForWildcard(const char* name, void* context) {
  WildcardSearch& search = *static_cast<WildcardSearch*>(context);
  if (MatchesWildcard(search.pattern, name)) {
    search.found = true;
    return false;
  }
  return true;
}

}  // namespace

bool MatchesWildcard(const char* pattern, const char* name) {
  // A name is matched as DOS matches it: the part before the last dot against
  // the pattern's part before its last dot, the extension against the
  // extension.
  const char* patternDot = std::strrchr(pattern, '.');
  const char* nameDot = std::strrchr(name, '.');
  std::size_t patternLength = std::strlen(pattern);
  std::size_t nameLength = std::strlen(name);
  std::size_t patternBase =
      patternDot ? static_cast<std::size_t>(patternDot - pattern) : patternLength;
  std::size_t nameBase = nameDot ? static_cast<std::size_t>(nameDot - name) : nameLength;
  const char* patternExt = patternDot ? patternDot + 1 : pattern + patternLength;
  const char* nameExt = nameDot ? nameDot + 1 : name + nameLength;
  return MatchPart(pattern, patternBase, name, nameBase) &&
         MatchPart(patternExt, std::strlen(patternExt), nameExt, std::strlen(nameExt));
}

int ResolveExisting(TextView name, std::string& path) {
  std::string directory;
  std::string last;
  bool missing = false;
  int error = Prepare(name, directory, last, missing);
  if (error != 0) return error;
  if (missing) return error::kPathNotFound;
  if (last.empty())
    return directory == "." && name.length == 0 ? error::kFileNotFound : error::kPathNotFound;
  std::string found;
  error = FindEntry(directory, last, found);
  if (error != 0) return error;
  if (found.empty()) return error::kFileNotFound;
  path = Join(directory, found);
  return 0;
}

int ResolveForCreate(TextView name, std::string& path, EntryInfo* status, bool* known) {
  std::string directory;
  std::string last;
  bool missing = false;
  if (known != nullptr) *known = false;
  int error = Prepare(name, directory, last, missing);
  if (error != 0) return error;
  if (missing || last.empty()) return error::kPathNotFound;
  std::string found;
  error = FindEntry(directory, last, found, status, known);
  if (error != 0) return error;
  path = Join(directory, found.empty() ? last : found);
  return 0;
}

int ResolveEveryCase(TextView name, std::vector<std::string>& entries, std::string& asBuilt) {
  std::string directory;
  std::string last;
  bool missing = false;
  int error = Prepare(name, directory, last, missing);
  if (error != 0) return error;
  if (missing || last.empty()) return error::kPathNotFound;
  EveryCaseSearch search{last.c_str(), {}};
  error = TheHost().list(directory.c_str(), VisitForEveryCase, &search);
  if (error != 0) return error;
  entries.clear();
  for (const std::string& found : search.found) entries.push_back(Join(directory, found));
  asBuilt = Join(directory, last);
  return 0;
}

int ProbePath(TextView name, bool& found) {
  found = false;
  std::string directory;
  std::string last;
  bool missing = false;
  const int error = Prepare(name, directory, last, missing);
  if (error != 0 || missing || last.empty()) return error;
  if (!HasWildcard(last)) {
    std::string entry;
    const int looked = FindEntry(directory, last, entry);
    found = looked == 0 && !entry.empty();
    return looked == error::kPathNotFound ? 0 : looked;
  }
  // A directory that is not there (gone since it was found) has no entry.
  WildcardSearch search{last.c_str(), false};
  const int listed = TheHost().list(directory.c_str(), VisitForWildcard, &search);
  found = listed == 0 && search.found;
  return SaysNothingThere(listed) ? 0 : listed;
}

}  // namespace qlt
