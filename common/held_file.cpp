#include "common/held_file.h"

#include <string>
#include <vector>

#include "common/bounded_wait.h"
#include "common/checked.h"
#include "common/dos_names.h"
#include "common/error_numbers.h"
#include "common/failure_stop.h"
#include "common/installed_host.h"
#include "common/write_order.h"

namespace qlt {

namespace {

// Whether `path` (links followed, or the entry itself) is the file open as
// `handle`. A name that leads nowhere is not.
bool Leads(const std::string& path, bool followLinks, Handle handle, const CallSite& site) {
  EntryInfo named{};
  EntryInfo open{};
  const int found = TheHost().stat(path.c_str(), followLinks, &named);
  if (found == error::kFileNotFound || found == error::kPathNotFound) return false;
  Check(found, site);
  Check(TheHost().statHandle(handle, &open), site);
  return named.identity == open.identity;
}

// Closes a handle on the way to the failure stop or to the next attempt; a
// failure changes nothing then.
void Drop(Handle handle) { TheHost().close(handle); }

// The files a name must never be: the entry a file object's name finds, the
// file that entry leads to, and the file the object holds.
std::vector<FileIdentity> IdentitiesOf(const FileObject& keep, const CallSite& site) {
  std::vector<FileIdentity> identities;
  EntryInfo info{};
  std::string path;
  const int found = IsBound(keep) ? ResolveExisting(FileNameOf(keep), path) : error::kFileNotFound;
  if (found != error::kFileNotFound && found != error::kPathNotFound) {
    Check(found, site);
    Check(TheHost().stat(path.c_str(), false, &info), site);
    identities.push_back(info.identity);
    const int followed = TheHost().stat(path.c_str(), true, &info);
    if (followed == 0) identities.push_back(info.identity);
    if (followed != error::kFileNotFound && followed != error::kPathNotFound) Check(followed, site);
  }
  if (HoldHandleOf(keep) != kNoHandle) {
    Check(TheHost().statHandle(HoldHandleOf(keep), &info), site);
    identities.push_back(info.identity);
  }
  return identities;
}

bool IsOneOf(const FileIdentity& identity, const std::vector<FileIdentity>& among) {
  for (const FileIdentity& other : among) {
    if (other == identity) return true;
  }
  return false;
}

// What is at one of the names before the new file is made.
struct Leftover {
  std::string path;
  Handle handle;  // a regular file's, held by this run; none for anything else
};

enum class Survey { kClear, kHeldByAnother, kChanged };

// Looks at each entry that answers to the name: none may be the file to keep
// or a directory; each regular file is held by this run, which shows it is no
// live run's. Nothing is changed yet.
Survey SurveyLeftovers(const std::vector<std::string>& entries,
                       const std::vector<FileIdentity>& kept, std::vector<Leftover>& found,
                       const CallSite& site) {
  for (const std::string& path : entries) {
    EntryInfo entry{};
    const int there = TheHost().stat(path.c_str(), false, &entry);
    if (there == error::kFileNotFound) continue;
    Check(there, site);
    EntryInfo followed{};
    const int leads = TheHost().stat(path.c_str(), true, &followed);
    if (leads != 0 && leads != error::kFileNotFound && leads != error::kPathNotFound) {
      Check(leads, site);
    }
    if (IsOneOf(entry.identity, kept) || (leads == 0 && IsOneOf(followed.identity, kept))) {
      FailureStop(error::kAccessDenied, site);
    }
    if (entry.kind == EntryKind::kDirectory) FailureStop(error::kAccessDenied, site);
    if (entry.kind != EntryKind::kRegular) {
      found.push_back(Leftover{path, kNoHandle});
      continue;
    }
    Handle handle = kNoHandle;
    const int opened = TheHost().openHold(path.c_str(), false, &handle);
    // Gone, or something else put in its place since: look again.
    if (opened == error::kFileNotFound) return Survey::kChanged;
    if (opened == error::kAccessDenied) {
      EntryInfo now{};
      if (TheHost().stat(path.c_str(), false, &now) == 0 && now.kind != EntryKind::kRegular) {
        return Survey::kChanged;
      }
    }
    Check(opened, site);
    found.push_back(Leftover{path, handle});
    int failure = 0;
    const HoldAttempt attempt = TheHost().tryHold(handle, &failure);
    if (attempt == HoldAttempt::kBusy) return Survey::kHeldByAnother;
    if (attempt == HoldAttempt::kFailed) FailureStop(failure, site);
    // Held by this run now, or only a reader's lock in the way: either way no
    // run is at work on it.
    if (!Leads(path, false, handle, site)) return Survey::kChanged;
  }
  return Survey::kClear;
}

void DropAll(std::vector<Leftover>& leftovers) {
  for (const Leftover& leftover : leftovers) {
    if (leftover.handle != kNoHandle) Drop(leftover.handle);
  }
  leftovers.clear();
}

// Removes the names surveyed; a name already gone is fine.
void RemoveLeftovers(std::vector<Leftover>& leftovers, const CallSite& site) {
  for (const Leftover& leftover : leftovers) {
    const int removed = TheHost().removeEntry(leftover.path.c_str());
    if (removed != error::kFileNotFound) Check(removed, site);
  }
  DropAll(leftovers);
}

// Makes the new file and holds it. Gives the handle, or none when another run
// came between (a file appeared at the name, or another took the new one):
// then the survey starts again.
Handle MakeHeld(const std::string& path, const CallSite& site) {
  Handle handle = kNoHandle;
  const int made = TheHost().create(path.c_str(), CreateHow::kPrivate, &handle);
  if (made != 0) {
    // Something there now means another run came first; otherwise the
    // directory does not let the run make the file.
    EntryInfo there{};
    if (made == error::kAccessDenied && TheHost().stat(path.c_str(), false, &there) == 0) {
      return kNoHandle;
    }
    FailureStop(made, site);
  }
  int failure = 0;
  const HoldAttempt attempt = TheHost().tryHold(handle, &failure);
  if (attempt == HoldAttempt::kFailed) {
    Drop(handle);
    FailureStop(failure, site);
  }
  // Another run that took the new file for a leftover, between its making and
  // the hold, removes it: the name must still lead to it once it is held. (A
  // reader's lock in the way, which only this run's own user or the superuser
  // could take on a file only its owner may open, is nobody to wait for: the
  // run goes on.)
  if (attempt == HoldAttempt::kBusy || !Leads(path, false, handle, site)) {
    Drop(handle);
    return kNoHandle;
  }
  return handle;
}

}  // namespace

void HoldBoundFile(FileObject& file, int waitMilliseconds, const CallSite& site) {
  Check(BeginChecked("HoldBoundFile", site), site);
  if (!IsBound(file)) FailureStop(error::kFileNotBound, site);
  if (HoldHandleOf(file) != kNoHandle) return;
  BoundedWait wait(waitMilliseconds);
  for (;;) {
    // Find the file; without one there is nothing to hold.
    std::string path;
    const int found = ResolveExisting(FileNameOf(file), path);
    if (found == error::kFileNotFound || found == error::kPathNotFound) return;
    Check(found, site);
    Handle handle = kNoHandle;
    const int opened = TheHost().openHold(path.c_str(), true, &handle);
    if (opened == error::kFileNotFound || opened == error::kPathNotFound) return;
    Check(opened, site);
    // Wait for it while one who may write it holds it; never for a reader.
    int failure = 0;
    const HoldAttempt attempt =
        AttemptWithin(wait, [&] { return TheHost().tryHold(handle, &failure); });
    if (attempt == HoldAttempt::kBusy || attempt == HoldAttempt::kFailed) {
      Drop(handle);
      FailureStop(attempt == HoldAttempt::kBusy ? error::kSharingViolation : failure, site);
    }
    // Held, or nobody to wait for: the file the name leads to now is the one
    // the run works on.
    if (Leads(path, true, handle, site)) {
      KeepHold(file, handle);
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
  if (!IsBound(file)) FailureStop(error::kFileNotBound, site);
  CloseBeforeReopen(file, site);
  // The leftovers' removal and the new file are changes others may see: the
  // writes before them go first.
  HandOverKeptWrites();
  BoundedWait wait(waitMilliseconds);
  for (;;) {
    // Everything that answers to the name, in any case of its letters.
    std::vector<std::string> entries;
    std::string asBuilt;
    Check(ResolveEveryCase(FileNameOf(file), entries, asBuilt), site);
    const std::vector<FileIdentity> kept = IdentitiesOf(keep, site);
    std::vector<Leftover> leftovers;
    const Survey survey = SurveyLeftovers(entries, kept, leftovers, site);
    Handle handle = kNoHandle;
    if (survey == Survey::kClear) {
      // An earlier run's leftovers go; then the new file.
      RemoveLeftovers(leftovers, site);
      handle = MakeHeld(asBuilt, site);
    } else {
      DropAll(leftovers);
    }
    if (handle != kNoHandle) {
      Handle hold = kNoHandle;
      const int copied = TheHost().duplicate(handle, &hold);
      if (copied != 0) Drop(handle);
      Check(copied, site);
      KeepHold(file, hold);
      StartRecordFile(file, handle, recordSize, site);
      return;
    }
    // A live run holds one of them, or another run came between: its turn first.
    if (!wait.PauseBeforeNext()) FailureStop(error::kSharingViolation, site);
  }
}

}  // namespace qlt
