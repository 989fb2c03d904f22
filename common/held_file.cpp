#include "common/held_file.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/checked.h"
#include "common/failure_stop.h"
#include "common/host/errors.h"
#include "common/host/file_hold.h"
#include "common/host/files.h"
#include "common/host/paths.h"

namespace {

namespace error = host::error;

// The first pause between attempts, and the longest: short enough that a run
// gets its turn soon after the one before it ends.
constexpr int kFirstPauseMilliseconds = 1;
constexpr int kLongestPauseMilliseconds = 16;

// The time left for the wait: its end and the next pause.
class Wait {
 public:
  explicit Wait(int milliseconds) : end_(host::fileHoldOps.now() + milliseconds) {}

  // Pauses before the next attempt; false once the wait has run out. Pauses
  // grow from the first to the longest and never run past the end.
  bool PauseBeforeNext() {
    const std::int64_t left = end_ - host::fileHoldOps.now();
    if (left <= 0) return false;
    host::fileHoldOps.pause(pause_ < left ? pause_ : static_cast<int>(left));
    ActOnBreakAtOperation();
    pause_ = pause_ * 2 < kLongestPauseMilliseconds ? pause_ * 2 : kLongestPauseMilliseconds;
    return true;
  }

 private:
  std::int64_t end_;
  int pause_ = kFirstPauseMilliseconds;
};

// Tries until the open file is held or the wait has run out.
host::LockAttempt HoldWithin(int handle, Wait& wait, int* failure) {
  for (;;) {
    const host::LockAttempt attempt = host::fileHoldOps.tryHold(handle, failure);
    if (attempt != host::LockAttempt::kBusy || !wait.PauseBeforeNext()) return attempt;
  }
}

// Whether `path` (links followed, or the entry itself) is the file open as
// `handle`. A name that leads nowhere is not.
bool Leads(const std::string& path, bool followLinks, int handle, const CallSite& site) {
  host::EntryInfo named{};
  host::EntryInfo open{};
  const int found = followLinks ? host::fileOps.stat(path.c_str(), &named)
                                : host::fileOps.statEntry(path.c_str(), &named);
  if (found == error::kFileNotFound || found == error::kPathNotFound) return false;
  Check(found, site);
  Check(host::fileOps.statHandle(handle, &open), site);
  return named.identity == open.identity;
}

// Closes a handle on the way to the failure stop or to the next attempt; a
// failure changes nothing then.
void Drop(int handle) { host::fileOps.close(handle); }

// The files a name must never be: the entry a file object's name finds, the
// file that entry leads to, and the file the object holds.
std::vector<host::FileIdentity> IdentitiesOf(const FileObject& keep, const CallSite& site) {
  std::vector<host::FileIdentity> identities;
  host::EntryInfo info{};
  std::string path;
  const int found = keep.bound ? host::ResolveExisting(keep.name, path) : error::kFileNotFound;
  if (found != error::kFileNotFound && found != error::kPathNotFound) {
    Check(found, site);
    Check(host::fileOps.statEntry(path.c_str(), &info), site);
    identities.push_back(info.identity);
    const int followed = host::fileOps.stat(path.c_str(), &info);
    if (followed == 0) identities.push_back(info.identity);
    if (followed != error::kFileNotFound && followed != error::kPathNotFound) Check(followed, site);
  }
  if (keep.holdHandle >= 0) {
    Check(host::fileOps.statHandle(keep.holdHandle, &info), site);
    identities.push_back(info.identity);
  }
  return identities;
}

bool IsOneOf(const host::FileIdentity& identity, const std::vector<host::FileIdentity>& among) {
  for (const host::FileIdentity& other : among) {
    if (other == identity) return true;
  }
  return false;
}

// What is at one of the names before the new file is made.
struct Leftover {
  std::string path;
  int handle;  // a regular file's, held by this run; -1 for anything else
};

enum class Survey { kClear, kHeldByAnother, kChanged };

// Looks at each entry that answers to the name: none may be the file to keep
// or a directory; each regular file is held by this run, which shows it is no
// live run's. Nothing is changed yet.
Survey SurveyLeftovers(const std::vector<std::string>& entries,
                       const std::vector<host::FileIdentity>& kept, std::vector<Leftover>& found,
                       const CallSite& site) {
  for (const std::string& path : entries) {
    host::EntryInfo entry{};
    const int there = host::fileOps.statEntry(path.c_str(), &entry);
    if (there == error::kFileNotFound) continue;
    Check(there, site);
    host::EntryInfo followed{};
    const int leads = host::fileOps.stat(path.c_str(), &followed);
    if (leads != 0 && leads != error::kFileNotFound && leads != error::kPathNotFound) {
      Check(leads, site);
    }
    if (IsOneOf(entry.identity, kept) || (leads == 0 && IsOneOf(followed.identity, kept))) {
      FailureStop(error::kAccessDenied, site);
    }
    if (entry.kind == host::EntryKind::kDirectory) FailureStop(error::kAccessDenied, site);
    if (entry.kind != host::EntryKind::kRegular) {
      found.push_back(Leftover{path, -1});
      continue;
    }
    int handle = -1;
    const int opened = host::fileHoldOps.open(path.c_str(), false, &handle);
    // Gone, or something else put in its place since: look again.
    if (opened == error::kFileNotFound) return Survey::kChanged;
    if (opened == error::kAccessDenied) {
      host::EntryInfo now{};
      if (host::fileOps.statEntry(path.c_str(), &now) == 0 &&
          now.kind != host::EntryKind::kRegular) {
        return Survey::kChanged;
      }
    }
    Check(opened, site);
    found.push_back(Leftover{path, handle});
    int failure = 0;
    const host::LockAttempt attempt = host::fileHoldOps.tryHold(handle, &failure);
    if (attempt == host::LockAttempt::kBusy) return Survey::kHeldByAnother;
    if (attempt == host::LockAttempt::kFailed) FailureStop(failure, site);
    if (!Leads(path, false, handle, site)) return Survey::kChanged;
  }
  return Survey::kClear;
}

void DropAll(std::vector<Leftover>& leftovers) {
  for (const Leftover& leftover : leftovers) {
    if (leftover.handle >= 0) Drop(leftover.handle);
  }
  leftovers.clear();
}

// Removes the names surveyed; a name already gone is fine.
void RemoveLeftovers(std::vector<Leftover>& leftovers, const CallSite& site) {
  for (const Leftover& leftover : leftovers) {
    const int removed = host::fileOps.removeEntry(leftover.path.c_str());
    if (removed != error::kFileNotFound) Check(removed, site);
  }
  DropAll(leftovers);
}

// Makes the new file and holds it. Gives the handle, or -1 when another run
// came between (a file appeared at the name, or another took the new one):
// then the survey starts again.
int MakeHeld(const std::string& path, const CallSite& site) {
  int handle = -1;
  const int made = host::fileOps.createNew(path.c_str(), &handle);
  if (made != 0) {
    // Something there now means another run came first; otherwise the
    // directory does not let the run make the file.
    host::EntryInfo there{};
    if (made == error::kAccessDenied && host::fileOps.statEntry(path.c_str(), &there) == 0) {
      return -1;
    }
    FailureStop(made, site);
  }
  int failure = 0;
  const host::LockAttempt attempt = host::fileHoldOps.tryHold(handle, &failure);
  if (attempt == host::LockAttempt::kFailed) {
    Drop(handle);
    FailureStop(failure, site);
  }
  // Another run that took the new file for a leftover, between its making and
  // the hold, removes it: the name must still lead to it once it is held.
  if (attempt == host::LockAttempt::kBusy || !Leads(path, false, handle, site)) {
    Drop(handle);
    return -1;
  }
  return handle;
}

}  // namespace

void HoldBoundFile(FileObject& file, int waitMilliseconds, const CallSite& site) {
  Check(BeginChecked("HoldBoundFile", site), site);
  if (!file.bound) FailureStop(error::kFileNotBound, site);
  if (file.holdHandle >= 0) return;
  Wait wait(waitMilliseconds);
  for (;;) {
    // Find the file; without one there is nothing to hold.
    std::string path;
    const int found = host::ResolveExisting(file.name, path);
    if (found == error::kFileNotFound || found == error::kPathNotFound) return;
    Check(found, site);
    int handle = -1;
    const int opened = host::fileHoldOps.open(path.c_str(), true, &handle);
    if (opened == error::kFileNotFound || opened == error::kPathNotFound) return;
    Check(opened, site);
    // Wait for it while another run holds it.
    int failure = 0;
    const host::LockAttempt attempt = HoldWithin(handle, wait, &failure);
    if (attempt != host::LockAttempt::kTaken) {
      Drop(handle);
      FailureStop(attempt == host::LockAttempt::kBusy ? error::kSharingViolation : failure, site);
    }
    // Held: the file the name leads to now is the one the run works on.
    if (Leads(path, true, handle, site)) {
      file.holdHandle = handle;
      return;
    }
    // Another file has the name now; it is waited for within the same wait.
    Drop(handle);
    if (!wait.PauseBeforeNext()) FailureStop(error::kSharingViolation, site);
  }
}

void CreateHeldRecordFile(FileObject& file, int recordSize, const FileObject& keep,
                          int waitMilliseconds, const CallSite& site) {
  Check(BeginChecked("CreateHeldRecordFile", site), site);
  if (!file.bound) FailureStop(error::kFileNotBound, site);
  if (file.state != FileState::kClosed) {
    file.state = FileState::kClosed;
    Check(host::fileOps.close(file.handle), site);
  }
  Wait wait(waitMilliseconds);
  for (;;) {
    // Everything that answers to the name, in any case of its letters.
    std::vector<std::string> entries;
    std::string asBuilt;
    Check(host::ResolveEveryCase(file.name, entries, asBuilt), site);
    const std::vector<host::FileIdentity> kept = IdentitiesOf(keep, site);
    std::vector<Leftover> leftovers;
    const Survey survey = SurveyLeftovers(entries, kept, leftovers, site);
    int handle = -1;
    if (survey == Survey::kClear) {
      // An earlier run's leftovers go; then the new file.
      RemoveLeftovers(leftovers, site);
      handle = MakeHeld(asBuilt, site);
    } else {
      DropAll(leftovers);
    }
    if (handle >= 0) {
      int hold = -1;
      const int copied = host::fileOps.duplicate(handle, &hold);
      if (copied != 0) Drop(handle);
      Check(copied, site);
      file.holdHandle = hold;
      file.state = FileState::kRecord;
      file.handle = handle;
      file.recordSize = recordSize;
      file.position = 0;
      file.bufferFill = 0;
      file.bufferTaken = 0;
      file.atEnd = false;
      return;
    }
    // A live run holds one of them, or another run came between: its turn first.
    if (!wait.PauseBeforeNext()) FailureStop(error::kSharingViolation, site);
  }
}
