#include "common/turn_lock.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/bounded_wait.h"
#include "common/checked.h"
#include "common/dos_names.h"
#include "common/error_numbers.h"
#include "common/failure_stop.h"
#include "common/installed_host.h"
#include "common/long_text.h"
#include "common/run_end.h"

namespace qlt {

namespace {

constexpr std::int64_t kNanosecondsPerMillisecond = 1000000;

// A token that a waiting run sees unchanged for this long belongs to a run
// that has stopped: no run holds its turn so long without a step.
constexpr std::int64_t kLeaseMilliseconds = 4000;

// How often a waiting run asks whether the process a token names has ended:
// a turn left by a run that died is taken over this much later at most, and
// the many runs that may wait at once cost the one at work little.
constexpr std::int64_t kAskEveryMilliseconds = 40;

// A network file system refuses for a moment what another client has open
// (smbnetfs: a directory being listed cannot be removed) or reports an entry
// that is changing as an I/O error. A step of the turn's own that fails so is
// tried again for this long, by the bounded wait (common/bounded_wait.h).
constexpr int kRetryMilliseconds = 1000;

// Names of the runs' own directories and tokens: DOS names beside the turn,
// "GB", six upper-case letters or digits and ".TRN". The six are a number in
// base 36 of the process's number and a count of the run's names, so that a
// directory whose token is not written yet still tells whose it is.
constexpr char kPrefix[] = "GB";
constexpr char kExtension[] = ".TRN";
constexpr std::uint64_t kNamesPerProcess = 500;
constexpr std::uint64_t kNameValues = 2176782336ULL;  // 36 to the 6th
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// How many unique names a run tries before it takes the collisions for an
// error of the file system.
constexpr unsigned kNameAttempts = 100;

bool NotThere(int error) { return error == error::kFileNotFound || error == error::kPathNotFound; }

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  return directory.back() == '/' ? directory + name : directory + '/' + name;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The turn this run holds: where, its token's path there, and how often the
// token has been renewed.
struct HeldTurn {
  bool held = false;
  std::string turn;
  std::string token;
  std::uint64_t renewals = 0;
  std::string mark;
};

HeldTurn heldTurn;

// A new name of this run's own: a number of the process's block of names,
// starting anywhere in it.
std::string NewName() {
  static std::uint64_t count = static_cast<std::uint64_t>(TheHost().monotonicNanoseconds()) ^
                               reinterpret_cast<std::uintptr_t>(&heldTurn);
  std::uint64_t value =
      (TheHost().processNumber() * kNamesPerProcess + ++count % kNamesPerProcess) % kNameValues;
  char six[6];
  for (int i = 5; i >= 0; --i) {
    six[i] = kDigits[value % 36];
    value /= 36;
  }
  return kPrefix + std::string(six, 6) + kExtension;
}

// The process number a name of a run's own was made from; false for any other
// name.
bool ProcessOfName(const std::string& name, std::uint32_t* number) {
  if (name.size() != 12 || name.compare(0, 2, kPrefix) != 0 ||
      name.compare(8, 4, kExtension) != 0) {
    return false;
  }
  std::uint64_t value = 0;
  for (std::size_t i = 2; i < 8; ++i) {
    const char c = name[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    value = value * 36 + static_cast<std::uint64_t>(digit);
  }
  *number = static_cast<std::uint32_t>(value / kNamesPerProcess);
  return true;
}

// Runs `step` until it gives 0 or an answer that is no momentary refusal,
// pausing between tries, for at most kRetryMilliseconds. Also at the run's
// end, so its pauses neither show the screen nor act on a break request.
template <typename Step>
int Retried(Step&& step) {
  BoundedWait wait(kRetryMilliseconds, BoundedWait::Pauses::kUnseen);
  for (;;) {
    const int error = step();
    if (error == 0 || NotThere(error) || !wait.PauseBeforeNext()) return error;
  }
}

// The token of a turn is an empty file whose name says which process holds
// the turn and how often it has renewed it: "TOKEN-", the count, "-", the
// process's mark. A waiting run learns all it needs from a listing and never
// opens another run's token, so that no file system is asked to remove a
// file that someone holds open (FUSE keeps such a file as .fuse_hidden, and
// then the turn's directory could not be removed).
constexpr char kTokenPrefix[] = "TOKEN-";

std::string TokenName(std::uint64_t renewals, const std::string& mark) {
  return kTokenPrefix + std::to_string(renewals) + '-' + mark;
}

// The mark a token's name holds; false when the name is no token's.
bool MarkOfToken(const std::string& name, std::string* mark) {
  const std::size_t prefix = sizeof kTokenPrefix - 1;
  if (name.compare(0, prefix, kTokenPrefix) != 0) return false;
  const std::size_t dash = name.find('-', prefix);
  if (dash == std::string::npos || dash == prefix) return false;
  for (std::size_t i = prefix; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  *mark = name.substr(dash + 1);
  return true;
}

// Makes the token `path`, readable and writable by the classes that may
// write `directory`.
int CreateToken(const std::string& path, const std::string& directory) {
  Host& host = TheHost();
  Handle handle = kNoHandle;
  const int error = host.create(path.c_str(), CreateHow::kPrivate, &handle);
  if (error != 0) return error;
  const int shared = host.shareLike(handle, directory.c_str(), true);
  const int closed = host.close(handle);
  return shared != 0 ? shared : closed;
}

struct Listing {
  std::vector<std::string> names;
};

// A name that begins with a dot is no run's: "." and "..", and the names a
// network file system gives a file that was removed while open (FUSE's
// .fuse_hidden, NFS's .nfs), which go once the file is closed.
bool Note(const char* name, void* context) {
  if (name[0] != '.') static_cast<Listing*>(context)->names.emplace_back(name);
  return true;
}

// Removes a directory of the turn's once what it held is gone: what a file
// system keeps of a removed file that was still open goes a moment later.
// Such a directory holds nothing but this tools' tokens, so a file FUSE kept
// of a token removed while FUSE still counted it open (its release comes
// after the close, in the background) is one too, and goes with it.
bool NoteHidden(const char* name, void* context) {
  if (std::string(name).compare(0, 12, ".fuse_hidden") == 0) {
    static_cast<Listing*>(context)->names.emplace_back(name);
  }
  return true;
}

void RemoveEmptied(const std::string& directory) {
  Host& host = TheHost();
  Retried([&] {
    int error = host.removeDirectory(directory.c_str());
    if (error != error::kAccessDenied) return error;
    Listing hidden;
    if (host.list(directory.c_str(), NoteHidden, &hidden) != 0 || hidden.names.empty())
      return error;
    for (const std::string& name : hidden.names) host.removeEntry(Join(directory, name).c_str());
    return host.removeDirectory(directory.c_str());
  });
}

// Removes a token, by its unique name: 0, or 2 when it was gone already.
int RemoveToken(const std::string& token) {
  return Retried([&] { return TheHost().removeEntry(token.c_str()); });
}

// Gives up the token `name` of the turn: removed by its unique name, which
// only the run that made it ever uses, then the turn's directory while it is
// empty. When the token is gone already, its run or another waiting run was
// first, and nothing else is touched.
void GiveUp(const std::string& turn, const std::string& name) {
  if (RemoveToken(Join(turn, name)) == 0) RemoveEmptied(turn);
}

enum class Attempt { kTaken, kBusy, kNoTurn };

// One attempt: this run's own directory, with its token, moved to the
// turn's name. A look or a move that the file system refuses for the moment
// leaves the turn busy, and `refused` says why.
Attempt TryTake(const std::string& directory, const std::string& turn, const std::string& mark,
                int* refused, const CallSite& site) {
  Host& host = TheHost();
  // A turn that stands is looked at first: the attempt would only fail.
  EntryInfo standing{};
  const int looked = host.stat(turn.c_str(), false, &standing);
  if (looked == 0 && standing.kind == EntryKind::kDirectory) return Attempt::kBusy;
  if (looked == 0 && standing.kind == EntryKind::kRegular) {
    // The turn file of an earlier release: a plain file that runs locked.
    // No run of this one makes a file there, and none holds it.
    Check(host.removeEntry(turn.c_str()), site);
  } else if (looked == 0) {
    // A link, a named pipe, a socket, a device: nothing a turn can be.
    FailureStop(error::kAccessDenied, site);
  } else if (!NotThere(looked)) {
    *refused = looked;
    return Attempt::kBusy;
  }
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = NewName();
    const std::string own = Join(directory, name);
    bool taken = false;
    const int made = host.makeDirectory(own.c_str(), directory.c_str(), &taken);
    // A write-protected place: no run can change a file there, so there is
    // nothing to take turns over, and the operations that would write meet
    // the protection as they always do.
    if (made == error::kWriteProtected) return Attempt::kNoTurn;
    // Taken by a name alike, or cleared at once by the run that holds the
    // turn (as one a run that died left behind): made anew.
    if (taken || NotThere(made)) continue;
    Check(made, site);
    const std::string tokenName = TokenName(0, mark);
    const std::string token = Join(own, tokenName);
    const int written = CreateToken(token, directory);
    if (written != 0) {
      // What this run made goes again, before the failure is reported.
      RemoveToken(token);
      RemoveEmptied(own);
      if (NotThere(written)) continue;
      FailureStop(written, site);
    }
    bool busy = false;
    const int moved = host.moveNew(own.c_str(), turn.c_str(), &busy);
    if (moved == 0 && !busy) {
      // The token must have come with it: the run that holds the turn may
      // have cleared this run's directory as a dead run's and left it empty.
      EntryInfo arrived{};
      const std::string held = Join(turn, tokenName);
      const int found = host.stat(held.c_str(), false, &arrived);
      if (NotThere(found)) {
        RemoveEmptied(turn);
        continue;
      }
      // The turn is this run's either way, and its end gives it back.
      heldTurn = HeldTurn{true, turn, held, 0, mark};
      Check(found, site);
      return Attempt::kTaken;
    }
    // Not taken: this run's directory goes again.
    RemoveToken(token);
    RemoveEmptied(own);
    if (NotThere(moved)) continue;
    if (moved != 0) *refused = moved;
    return Attempt::kBusy;
  }
  FailureStop(error::kAccessDenied, site);
}

// What a waiting run has seen of the turn: which token, since when, and when
// it last asked after the token's process.
struct Seen {
  std::string token;
  std::int64_t since = 0;
  std::int64_t asked = 0;
};

// Looks at the turn another run holds: a token of a process that has ended,
// or one seen unchanged for the lease, is given up; an empty turn (its run
// ended between its token and its directory) goes. A listing the file system
// refuses for the moment leaves `refused` saying why.
void LookAtTurn(const std::string& turn, Seen& seen, int* refused, const CallSite& site) {
  Host& host = TheHost();
  Listing listing;
  const int listed = host.list(turn.c_str(), Note, &listing);
  if (NotThere(listed)) return;
  if (listed != 0) {
    *refused = listed;
    return;
  }
  if (listing.names.empty()) {
    host.removeDirectory(turn.c_str());
    seen = Seen{};
    return;
  }
  // Anything but tokens is no turn of these tools. More than one is a
  // token being renewed, seen in the middle of its move: the turn changes.
  std::string mark;
  for (const std::string& entry : listing.names) {
    if (!MarkOfToken(entry, &mark)) FailureStop(error::kAccessDenied, site);
  }
  if (listing.names.size() != 1) {
    seen = Seen{};
    return;
  }
  const std::string& name = listing.names.front();
  const std::int64_t now = host.monotonicNanoseconds();
  const bool fresh = seen.token != name;
  if (fresh || now - seen.asked >= kAskEveryMilliseconds * kNanosecondsPerMillisecond) {
    if (host.processGone(mark.c_str())) {
      GiveUp(turn, name);
      seen = Seen{};
      return;
    }
    seen.asked = now;
  }
  if (fresh) {
    seen.token = name;
    seen.since = now;
    return;
  }
  if (MoreThanPassedSince(seen.since, kLeaseMilliseconds)) {
    GiveUp(turn, name);
    seen = Seen{};
  }
}

// Puts a new token in place of the run's own: 0 and `kept` once done, 0 and
// not `kept` when the token was given up by another run, or the error.
int RenewToken(bool* kept) {
  *kept = false;
  Host& host = TheHost();
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::uint64_t renewals = heldTurn.renewals + 1 + attempt;
    const std::string renewed = Join(heldTurn.turn, TokenName(renewals, heldTurn.mark));
    bool taken = false;
    const int error =
        Retried([&] { return host.moveNew(heldTurn.token.c_str(), renewed.c_str(), &taken); });
    if (NotThere(error)) return 0;
    if (error != 0) return error;
    if (taken) continue;
    heldTurn.token = renewed;
    heldTurn.renewals = renewals;
    *kept = true;
    return 0;
  }
  return error::kAccessDenied;
}

}  // namespace

void ClearLeftTurn(const std::string& path) {
  Host& host = TheHost();
  Listing listing;
  if (host.list(path.c_str(), Note, &listing) != 0) return;
  // A token says whose it is; a live process's keeps the directory. One
  // without a token is judged by the number its name was made from.
  for (const std::string& name : listing.names) {
    std::string mark;
    if (!MarkOfToken(name, &mark) || !host.processGone(mark.c_str())) return;
  }
  std::uint32_t number = 0;
  if (listing.names.empty() &&
      !(ProcessOfName(BaseName(path), &number) && host.processNumberGone(number))) {
    return;
  }
  for (const std::string& name : listing.names) RemoveToken(Join(path, name));
  RemoveEmptied(path);
}

bool TakeTurn(TextView path, int waitMilliseconds, const CallSite& site) {
  ActOnBreakAtOperation();
  Host& host = TheHost();
  // Find the turn's place; without its directory there is nothing to wait for.
  NameText whole;
  StoreText(whole, path);
  std::string turn;
  const int resolved = ResolveForCreate(whole, turn);
  if (NotThere(resolved)) return true;
  Check(resolved, site);
  const std::string directory = DirectoryOfPath(turn);
  const std::string mark = host.processMark();
  BoundedWait wait(waitMilliseconds);
  Seen seen;
  for (;;) {
    int refused = 0;
    const Attempt attempt = TryTake(directory, turn, mark, &refused, site);
    if (attempt != Attempt::kBusy) return true;
    if (refused == 0) LookAtTurn(turn, seen, &refused, site);
    if (wait.PauseBeforeNext()) continue;
    // A file system that kept refusing to the end: its error, as itself.
    if (refused != 0) FailureStop(refused, site);
    return false;
  }
}

bool KeepTurn(const CallSite& site) {
  if (!heldTurn.held) return true;
  bool kept = false;
  Check(RenewToken(&kept), site);
  if (!kept) heldTurn.held = false;
  return kept;
}

namespace {
void (*takenOverEnd)() = nullptr;
}  // namespace

void WhenTurnTakenOver(void (*end)()) { takenOverEnd = end; }

RunEnd EndOfTakenOverTurn(const RunEnd& failure) {
  if (takenOverEnd == nullptr || !NotThere(failure.exitCode)) return failure;
  try {
    takenOverEnd();
  } catch (const RunEnd& end) {
    return end;
  }
  return failure;
}

bool TurnStillHeld() {
  if (!heldTurn.held) return true;
  bool kept = false;
  return RenewToken(&kept) == 0 && kept;
}

void GiveBackTurn() {
  if (!heldTurn.held) return;
  heldTurn.held = false;
  GiveUp(heldTurn.turn, BaseName(heldTurn.token));
}

}  // namespace qlt
