#include "common/racing_names.h"

#include <string>
#include <vector>

#include "common/checked.h"
#include "common/dos_names.h"
#include "common/error_numbers.h"
#include "common/installed_host.h"
#include "common/long_text.h"
#include "common/turn_lock.h"

namespace qlt {

namespace {

// New names are DOS names in the directory: a prefix, six characters, and the
// extension.
constexpr char kNewPrefix[] = "GB";
constexpr char kNewExtension[] = ".NEW";
// A stale lock taken away under a name of its own, by earlier releases.
constexpr char kClaimedExtension[] = ".OLD";
// A run's own directory for a turn (common/turn_lock.cpp).
constexpr char kTurnExtension[] = ".TRN";

bool NothingThere(int error) {
  return error == error::kFileNotFound || error == error::kPathNotFound;
}

}  // namespace

NameKind ProbeEntry(TextView path, const CallSite& site) {
  ActOnBreakAtOperation();
  NameText whole;
  StoreText(whole, path);
  // Nothing has the name, or a directory of it is not there.
  std::string found;
  const int resolved = ResolveExisting(whole, found);
  if (NothingThere(resolved)) return NameKind::kNone;
  Check(resolved, site);
  // The entry itself (gone since it was found: nothing there), then, for a
  // link, what it leads to.
  EntryInfo entry{};
  const int looked = TheHost().stat(found.c_str(), false, &entry);
  if (NothingThere(looked)) return NameKind::kNone;
  Check(looked, site);
  if (entry.kind == EntryKind::kRegular) return NameKind::kRegular;
  if (entry.kind != EntryKind::kLink) return NameKind::kOther;
  // A link to nothing that can be followed (nothing there, a directory on the
  // way that is none, a loop of links) leads to no regular file.
  EntryInfo target{};
  const int followed = TheHost().stat(found.c_str(), true, &target);
  if (NothingThere(followed)) return NameKind::kLinkToOther;
  Check(followed, site);
  return target.kind == EntryKind::kRegular ? NameKind::kRegular : NameKind::kLinkToOther;
}

FileIdentity OpenRegularTextForReading(FileObject& file, const CallSite& site) {
  OpenTextForReading(file, site);
  // The open read the file's status: only a regular file is read.
  const OpenedFile opened = OpenedFileOf(file, site);
  if (!opened.regular) {
    DropOpenFile(file);
    FailureStop(error::kAccessDenied, site);
  }
  return opened.identity;
}

bool OpenRegularTextIfThere(FileObject& file, FileIdentity& identity, const CallSite& site) {
  Check(BeginChecked("OpenTextForReading", site), site);
  if (!IsBound(file)) FailureStop(error::kFileNotBound, site);
  if (StateOf(file) != FileState::kClosed) CloseFileObject(file, site);
  // Gone by the time it is found, or by the time it is opened: not there.
  std::string path;
  int failure = ResolveExisting(FileNameOf(file), path);
  Handle handle = kNoHandle;
  EntryInfo info{};
  if (failure == 0) failure = TheHost().open(path.c_str(), OpenMode::kReadOnly, &handle, &info);
  if (failure == error::kFileNotFound) return false;
  Check(failure, site);
  // The open read the file's status: only a regular file is read.
  if (info.kind != EntryKind::kRegular) {
    TheHost().close(handle);
    FailureStop(error::kAccessDenied, site);
  }
  StartTextFile(file, FileState::kTextReading, handle, &info);
  identity = info.identity;
  return true;
}

void CreateUniqueTextFile(FileObject& file, TextView beside, const CallSite& site) {
  Check(BeginChecked("CreateUniqueTextFile", site), site);
  if (StateOf(file) != FileState::kClosed) CloseFileObject(file, site);
  NameText whole;
  StoreText(whole, beside);
  std::string besidePath;
  Check(ResolveForCreate(whole, besidePath), site);
  std::string path;
  Handle handle = kNoHandle;
  const std::string directory = DirectoryOfPath(besidePath);
  Check(TheHost().createUnique(directory.c_str(), kNewPrefix, kNewExtension, &path, &handle), site);
  BindFileName(file, TextView(reinterpret_cast<const std::uint8_t*>(path.data()),
                              static_cast<int>(path.size())));
  StartTextFile(file, FileState::kTextWriting, handle, nullptr);
}

void ShareLikeDirectory(FileObject& file, const CallSite& site) {
  Check(BeginChecked("ShareLikeDirectory", site), site);
  if (StateOf(file) == FileState::kClosed) FailureStop(error::kFileNotOpen, site);
  std::string path;
  Check(ResolveExisting(FileNameOf(file), path), site);
  Check(TheHost().shareLike(OpenHandleOf(file), DirectoryOfPath(path).c_str(), false), site);
}

bool PlaceBoundFile(FileObject& file, TextView newName, const CallSite& site) {
  Check(BeginChecked("PlaceBoundFile", site), site);
  if (!IsBound(file)) FailureStop(error::kFileNotBound, site);
  NameText target;
  StoreText(target, newName);
  std::string from;
  std::string to;
  Check(ResolveExisting(FileNameOf(file), from), site);
  Check(ResolveForCreate(target, to), site);
  bool taken = false;
  Check(TheHost().placeNew(from.c_str(), to.c_str(), &taken), site);
  if (!taken) BindFileName(file, newName);
  return !taken;
}

NotedFile NoteOpenFile(FileObject& file, const CallSite& site) {
  Check(BeginChecked("NoteOpenFile", site), site);
  if (StateOf(file) == FileState::kClosed) FailureStop(error::kFileNotOpen, site);
  EntryInfo info{};
  Check(TheHost().statHandle(OpenHandleOf(file), &info), site);
  return NotedFile{info.identity, info.size, info.changed};
}

bool UnchangedSinceNoted(FileObject& file, const NotedFile& noted, const CallSite& site) {
  const NotedFile now = NoteOpenFile(file, site);
  std::string path;
  EntryInfo named{};
  int error = ResolveExisting(FileNameOf(file), path);
  if (error == 0) error = TheHost().stat(path.c_str(), true, &named);
  // Removed, or another file at its name: changed.
  if (error == error::kFileNotFound || error == error::kPathNotFound) return false;
  Check(error, site);
  return now.size == noted.size && now.changed == noted.changed && now.identity == noted.identity &&
         named.identity == noted.identity;
}

namespace {

// The names this layer gives files and directories of a run's own: the
// prefix, six upper-case letters or digits, and one of these extensions.
bool IsRunsOwnName(const std::string& name, const char* extension) {
  if (name.size() != 12 || name.compare(0, 2, kNewPrefix) != 0 ||
      name.compare(8, 4, extension) != 0) {
    return false;
  }
  for (std::size_t i = 2; i < 8; ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool NoteName(const char* name, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(name);
  return true;
}

std::string Joined(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  return directory.back() == '/' ? directory + name : directory + '/' + name;
}

}  // namespace

void ClearLeftovers(TextView beside) {
  Host& host = TheHost();
  NameText whole;
  StoreText(whole, beside);
  std::string besidePath;
  if (ResolveForCreate(whole, besidePath) != 0) return;
  const std::string directory = DirectoryOfPath(besidePath);
  std::vector<std::string> names;
  if (host.list(directory.c_str(), NoteName, &names) != 0) return;
  for (const std::string& name : names) {
    const bool file = IsRunsOwnName(name, kNewExtension) || IsRunsOwnName(name, kClaimedExtension);
    const bool turn = IsRunsOwnName(name, kTurnExtension);
    if (!file && !turn) continue;
    const std::string path = Joined(directory, name);
    EntryInfo info{};
    if (host.stat(path.c_str(), false, &info) != 0) continue;
    if (file && info.kind == EntryKind::kRegular) host.removeEntry(path.c_str());
    if (turn && info.kind == EntryKind::kDirectory) ClearLeftTurn(path);
  }
}

}  // namespace qlt
