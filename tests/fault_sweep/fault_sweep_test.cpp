// Every checked operation of every main scenario of the four programs, made to
// fail in turn. A scenario is run once as it is, which must give exactly its
// normal outcome, and logs its checked operations; then once for each of them
// with that operation failing (101 for a write, 100 for a read, a typical
// number for the others). Each faulted run must end with the error's number
// as exit code and the failure line as the end of its standard output, must
// have done exactly the operations before the failed one and nothing after
// it, must have shown only what it showed up to there, and must leave on disk
// what that step leaves: the scenario's own table says what, step by step.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/fault_sweep/sweep_support.h"
#include "tests/support/fault_log.h"
#include "tests/support/sandbox.h"

namespace fault_sweep {
namespace {

// One checked operation of a run, as the test seam logs it.
using Operation = test_support::LoggedOperation;

// The error a failing operation reports: a disk write error for a write, a
// disk read error for a read, access denied for an open, create or delete,
// "not same device" for putting a file in another's place, a sharing
// violation for holding a file another run holds, and "drive not ready" for
// the rest.
int ErrorFor(const std::string& operation) {
  static const std::map<std::string, int> kErrors = {
      {"WriteRecord", 101},        {"WriteText", 101},      {"WriteNumber", 101},
      {"EndLine", 101},            {"FlushFileObject", 101}, {"ReadRecord", 100},
      {"ReadText", 100},           {"ReadTextLine", 100},   {"ReadRawText", 100},
      {"SkipLine", 100},           {"AtTextEnd", 100},      {"OpenTextForReading", 5},
      {"OpenRecordFile", 5},       {"CreateTextFile", 5},   {"CreateRecordFile", 5},
      {"DeleteBoundFile", 5},      {"RenameBoundFile", 17}, {"ReplaceWithBoundFile", 17},
      {"CreateHeldRecordFile", 5}, {"HoldBoundFile", 32},
  };
  const auto found = kErrors.find(operation);
  return found != kErrors.end() ? found->second : 152;
}

// Where a faulted run stands: the operations done before the failing one.
class Progress {
 public:
  Progress(const std::vector<Operation>& log, std::size_t failing) : log_(log), failing_(failing) {}

  // How many operations of this name were done.
  int Done(const std::string& name) const {
    int count = 0;
    for (std::size_t i = 0; i < failing_; ++i) count += log_[i].name == name ? 1 : 0;
    return count;
  }
  // Whether the k-th operation of this name (from 1) was begun: done, or the
  // failing one.
  bool Reached(const std::string& name, int k) const {
    return Done(name) >= k || (Done(name) == k - 1 && log_[failing_].name == name);
  }

 private:
  const std::vector<Operation>& log_;
  std::size_t failing_;
};

// How often a whole line (with its line end) may show at the failure.
struct LineBound {
  std::string line;
  int least;
  int most;
};

struct Expectation {
  Files files;
  std::vector<LineBound> lines;
};

struct Scenario {
  const char* name;
  const Program* program;
  std::vector<std::string> arguments;
  Files before;
  // The normal outcome: exit code, what is shown after the banner, the files.
  int exitCode;
  std::string shown;
  Files after;
  // The order of the steps: in each chain, every operation of a name comes
  // before every one of the next name (a name the run does not use is
  // passed over).
  std::vector<std::vector<std::string>> order;
  // A faulted run's outcome, from where it stands; `banner` is the banner line.
  std::function<Expectation(const Progress&, const std::string& banner)> afterFailure;
};

// The banner each program writes first, as the system describes it.
const std::regex& BannerShape(const Program& program) {
  static const std::map<std::string, std::regex> kShapes = {
      {"QLBUILD", std::regex("----- .*QLBUILD.*Quizlot.* -----")},
      {"QLZERO", std::regex("----- .*QLZERO.*Quizlot.* -----")},
      {"GATEBAR", std::regex(".*GATEBAR.*PCBoard 14\\.x.*")},
  };
  return kShapes.at(program.name);
}

bool HasBanner(const Program& program) { return std::string(program.name) != "RECMEND"; }

// The files as compared: with every directory that holds one, and without the
// byte behind a compiled question's text of 119 characters, which means
// nothing.
Files Comparable(Files files) {
  for (auto& [name, bytes] : files) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".DAT") bytes = MeaningfulBytes(bytes);
  }
  return WithDirectories(std::move(files));
}

// The screen tools' rows as shown, without the empty rows at the bottom.
std::string Trimmed(const Outcome& outcome) {
  if (outcome.rows.empty()) return outcome.shown;
  std::size_t count = outcome.rows.size();
  while (count > 0 && outcome.rows[count - 1].empty()) --count;
  std::string shown;
  for (std::size_t i = 0; i < count; ++i) shown += outcome.rows[i] + "\r\n";
  return shown;
}

// ---- QLBUILD -------------------------------------------------------------

std::string Joined(const std::vector<std::string>& records, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += records[static_cast<std::size_t>(i)];
  return bytes;
}

std::string ProgressRow(int count) { return "    Processing Question: " + std::to_string(count); }

// The progress row shows the records done; never a count not reached.
std::vector<LineBound> ProgressBounds(int done) {
  std::vector<LineBound> bounds = {{ProgressRow(done + 1) + "\r\n", 0, 0}};
  if (done > 0) bounds.push_back({ProgressRow(done) + "\r\n", 1, 1});
  return bounds;
}

Scenario QlbuildCreate() {
  const std::vector<std::string> lines = {"What is the capital of France?|Paris", "",
                                          std::string(130, 'x') + "tail", "No line end at the end"};
  std::vector<std::string> records;
  for (const std::string& line : lines) records.push_back(CompiledLine(line));
  const std::string source = lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3];
  const Files before = {{"SRC.TXT", source}};
  return Scenario{
      "QlbuildCreate", &kQlbuild, {"CREATE", "Q.DAT", "SRC.TXT"}, before, 0,
      Lines({"", ProgressRow(4)}), {{"SRC.TXT", source}, {"Q.DAT", Joined(records, 4)}},
      // The source is opened before the compiled file is created.
      {{"OpenTextForReading", "CreateRecordFile", "WriteRecord", "CloseFileObject"}},
      [=](const Progress& p, const std::string&) {
        // The compiled file exists from its creation on and holds every
        // record written before the failure.
        Expectation e{before, ProgressBounds(p.Done("WriteRecord"))};
        if (p.Done("CreateRecordFile") > 0) e.files["Q.DAT"] = Joined(records, p.Done("WriteRecord"));
        return e;
      }};
}

Scenario QlbuildAppend() {
  const std::vector<std::string> lines = {"First new question", "Second new question",
                                          "Third new question"};
  std::vector<std::string> records;
  for (const std::string& line : lines) records.push_back(CompiledLine(line));
  const std::string old = CompiledLine("Old question one") + CompiledLine("Old question two");
  const std::string piece(50, 'p');
  const std::string source = Lines(lines);
  const Files before = {{"SRC.TXT", source}, {"Q.DAT", old + piece}};
  return Scenario{
      "QlbuildAppend", &kQlbuild, {"append", "Q.DAT", "SRC.TXT"}, before, 0,
      Lines({"", ProgressRow(3)}), {{"SRC.TXT", source}, {"Q.DAT", old + Joined(records, 3)}},
      // The source is opened before the compiled file; the new records go
      // behind its whole records.
      {{"OpenTextForReading", "OpenRecordFile", "RecordCount", "SeekRecord", "WriteRecord",
        "CloseFileObject"}},
      [=](const Progress& p, const std::string&) {
        // The old records stay; the first new one goes over the trailing piece.
        const int done = p.Done("WriteRecord");
        Expectation e{before, ProgressBounds(done)};
        if (done > 0) e.files["Q.DAT"] = old + Joined(records, done);
        return e;
      }};
}

Scenario QlbuildReverse() {
  const std::vector<std::string> texts = {"Question one" + std::string(107, ' '), "",
                                          std::string(120, 'L')};
  const std::string compiled = QuestionRecord(texts[0], 119) + QuestionRecord("junk", 0) +
                               QuestionRecord(texts[2], 120) + std::string(30, 't');
  const std::string reversed = Lines(texts);
  const Files before = {{"Q.DAT", compiled}};
  return Scenario{
      "QlbuildReverse", &kQlbuild, {"REVERSE", "Q.DAT", "OUT.TXT"}, before, 0,
      Lines({"", ProgressRow(3)}), {{"Q.DAT", compiled}, {"OUT.TXT", reversed}},
      // The compiled file is opened before the new source is created.
      {{"OpenRecordFile", "RecordCount", "CreateTextFile", "ReadRecord", "CloseFileObject"}},
      [=](const Progress& p, const std::string&) {
        // The new source exists from its creation on; it holds what was handed
        // to it in whole buffers of 128 bytes, and everything once closed.
        Expectation e{before, ProgressBounds(p.Done("EndLine"))};
        if (p.Done("CreateTextFile") > 0) {
          std::size_t written = 2 * static_cast<std::size_t>(p.Done("EndLine"));
          for (int i = 0; i < p.Done("WriteText"); ++i) {
            written += texts[static_cast<std::size_t>(i)].size();
          }
          const bool closed = p.Done("CloseFileObject") == 2;
          e.files["OUT.TXT"] = reversed.substr(0, closed ? written : written / 128 * 128);
        }
        return e;
      }};
}

// ---- QLZERO and RECMEND --------------------------------------------------

Scenario QlzeroReset() {
  std::vector<std::string> records;
  for (int i = 0; i < 3; ++i) records.push_back(UserRecord(i, i == 1 ? 7 : 25));
  const std::string fragment = "FRAGMNT";
  const std::string userFile = records[0] + records[1] + records[2] + fragment;
  const std::string done = "File USERS\\QUIZLOT.USR has been reset.";
  const Files before = {{"users", kDirectory}, {"users/QUIZLOT.USR", userFile}};
  std::string reset;
  for (const std::string& record : records) reset += ResetUserRecord(record);
  return Scenario{
      "QlzeroReset", &kQlzero, {"USERS"}, before, 0, Lines({done}),
      {{"users", kDirectory}, {"users/QUIZLOT.USR", reset + fragment}},
      // The user file is held before it is opened.
      {{"HoldBoundFile", "OpenRecordFile", "RecordCount", "ReadRecord", "CloseFileObject"},
       {"WriteRecord", "CloseFileObject"}},
      [=](const Progress& p, const std::string&) {
        // The records written back before the failure are reset; the others,
        // and the fragment, are as they were.
        Expectation e{before, {{done + "\r\n", 0, 0}}};
        std::string now;
        for (int i = 0; i < 3; ++i) {
          const std::string& record = records[static_cast<std::size_t>(i)];
          now += i < p.Done("WriteRecord") ? ResetUserRecord(record) : record;
        }
        e.files["users/QUIZLOT.USR"] = now + fragment;
        return e;
      }};
}

constexpr char kTemporary[] = "$$TEMP$$.$T$";
constexpr char kDeleted[] = "*** User Record Deleted ***\r\n";
constexpr char kCompleted[] = "-*- RECMEND completed -*-\r\n";

// A repair of `records` at `path`, named `argument`, with `leftover` as a
// temporary file of an earlier run (none when empty).
Scenario RecmendRepair(const char* name, const std::vector<std::string>& records,
                       const std::string& fragment, const std::string& path,
                       const std::string& argument, const std::string& leftover) {
  std::string userFile;
  std::string sound;
  std::vector<bool> damaged;
  std::string shown;
  for (const std::string& record : records) {
    userFile += record;
    damaged.push_back(record[0] != 25);
    if (damaged.back()) shown += kDeleted;
    if (!damaged.back()) sound += record;
  }
  userFile += fragment;
  shown += kCompleted;
  Files before = {{path, userFile}};
  if (path.find('/') != std::string::npos) before[path.substr(0, path.find('/'))] = kDirectory;
  if (!leftover.empty()) before[kTemporary] = leftover;
  Files after = before;
  after.erase(kTemporary);
  after[path] = sound;
  return Scenario{
      name, &kRecmend, {argument}, before, 0, shown, after,
      // The user file is held first; the temporary file is created before
      // the user file is opened, and flushed and closed, with the user file,
      // before it takes its place.
      {{"HoldBoundFile", "CreateHeldRecordFile", "OpenRecordFile", "RecordCount", "ReadRecord",
        "FlushFileObject", "CloseFileObject", "ReplaceWithBoundFile"},
       {"WriteRecord", "FlushFileObject"}},
      [=](const Progress& p, const std::string&) {
        Expectation e{before, {{kCompleted, 0, 0}}};
        // Until the replacement the user file is the old one; from then on
        // the repaired one. The temporary file, once created (in the place of
        // a leftover), holds the sound records copied before the failure.
        if (p.Done("ReplaceWithBoundFile") > 0) {
          e.files = after;
        } else if (p.Done("CreateHeldRecordFile") > 0) {
          std::string copied;
          for (std::size_t i = 0, kept = 0; i < records.size(); ++i) {
            if (!damaged[i] && static_cast<int>(kept++) < p.Done("WriteRecord")) copied += records[i];
          }
          e.files[kTemporary] = copied;
        }
        // A dropped record's line follows its read; it is whole once the
        // next record is read, or the copy is being flushed.
        int least = 0;
        int most = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
          if (!damaged[i]) continue;
          if (static_cast<int>(i) < p.Done("ReadRecord")) ++most;
          if (p.Reached("ReadRecord", static_cast<int>(i) + 2) || p.Reached("FlushFileObject", 1)) {
            ++least;
          }
        }
        e.lines.push_back({kDeleted, least, most});
        return e;
      }};
}

Scenario RecmendSound() {
  return RecmendRepair("RecmendSound", {UserRecord(0, 25), UserRecord(1, 25), UserRecord(2, 25)},
                       "", "QUIZLOT.USR", "QUIZLOT.USR", "");
}

Scenario RecmendDamaged() {
  return RecmendRepair("RecmendDamaged",
                       {UserRecord(0, 25), UserRecord(1, 24), UserRecord(2, 25), UserRecord(3, 0),
                        UserRecord(4, 25)},
                       "ten bytes.", "data/QUIZLOT.USR", "DATA\\QUIZLOT.USR",
                       "left over from an earlier run");
}

// ---- GATEBAR -------------------------------------------------------------

constexpr char kLockFile[] = "doors/quiz/GATEBAR.LOK";
constexpr char kLockText[] = "DOORS/QUIZ\\GATEBAR.LOK";
const std::vector<std::string> kLockArguments = {"LOCK", "doors/quiz", "node2"};

std::string Removal() { return std::string(kLockText) + " removed, access is now available\r\n"; }
std::string Confirmation() {
  return std::string(kLockText) + " installed for user " + NameField("MARY O'BRIEN") + "\r\n";
}

// The board: the caller on node 2, the holder's lock for node 3 (none when
// `lock` is false), node 3 showing `onNodeThree`.
Files Board(bool lock, const std::string& onNodeThree) {
  Files files = {{"doors/quiz", kDirectory},
                 {"node2/PCBOARD.SYS", DropFile("MARY O'BRIEN", 2)},
                 {"GATEBAR.CFG", "NODE1\\\r\nNODE2\\\r\nNODE3\\\r\n"},
                 {"node3/PCBOARD.SYS", DropFile(onNodeThree, 3)}};
  if (lock) files[kLockFile] = LockLine("JOHN SMITH", 3);
  return files;
}

// The banner is whole once the run has gone on to `next`.
LineBound BannerBound(const Progress& p, const std::string& banner, const char* next) {
  return {banner + "\r\n", p.Reached(next, 1) ? 1 : 0, 1};
}

Scenario GatebarFreeDoor() {
  Files before = Board(false, "JOHN SMITH");
  Files after = before;
  after[kLockFile] = LockLine("MARY O'BRIEN", 2);
  return Scenario{
      "GatebarLockFreeDoor", &kGatebar, kLockArguments, before, 0, Confirmation(), after,
      // The caller's drop file is read before the lock is written, and that
      // is written in full before it takes the lock's name.
      {{"OpenTextForReading", "ReadRawText", "CreateUniqueTextFile", "LinkBoundFile"}},
      [=](const Progress& p, const std::string& banner) {
        // Whatever fails, the door is as it was: the lock is written under
        // a name of its own, and the failure stop takes back that file, and
        // the lock once it has its name, until the confirmation is written.
        return Expectation{before,
                           {BannerBound(p, banner, "OpenTextForReading"), {Confirmation(), 0, 0}}};
      }};
}

Scenario GatebarDoorInUse() {
  const Files before = Board(true, "JOHN SMITH");
  return Scenario{"GatebarLockDoorInUse", &kGatebar, kLockArguments, before, 1, "", before, {},
                  [=](const Progress& p, const std::string& banner) {
                    // Judging a lock writes nothing.
                    return Expectation{before, {BannerBound(p, banner, "OpenTextForReading")}};
                  }};
}

Scenario GatebarStaleLock() {
  const Files before = Board(true, "SOMEONE ELSE");
  Files after = before;
  after[kLockFile] = LockLine("MARY O'BRIEN", 2);
  return Scenario{
      "GatebarLockStaleLock", &kGatebar, kLockArguments, before, 0, Removal() + Confirmation(),
      after,
      // The node table is read before the stale lock is claimed, and that is
      // claimed before the caller's is written.
      {{"AtTextEnd", "ClaimBoundFile", "CreateUniqueTextFile", "LinkBoundFile"}},
      [=](const Progress& p, const std::string& banner) {
        // The stale lock stays until it is claimed; from then on a failure
        // leaves the door free: the failure stop takes back the lock claimed
        // and what the run wrote of its own. The removal line is whole once
        // its line end (the second) is written.
        const int removal = p.Done("EndLine") >= 2 ? 1 : 0;
        Expectation e{before,
                      {BannerBound(p, banner, "OpenTextForReading"),
                       {Removal(), removal, removal},
                       {Confirmation(), 0, 0}}};
        if (p.Done("ClaimBoundFile") > 0) e.files.erase(kLockFile);
        return e;
      }};
}

Scenario GatebarUnlock() {
  const Files before = Board(true, "JOHN SMITH");
  Files after = before;
  after.erase(kLockFile);
  return Scenario{"GatebarUnlock", &kGatebar, {"unlock", "doors/quiz"}, before, 0, Removal(), after,
                  {},
                  [=](const Progress& p, const std::string& banner) {
                    Expectation e{before,
                                  {BannerBound(p, banner, "DeleteBoundFile"),
                                   {Removal(), 0, p.Done("DeleteBoundFile") > 0 ? 1 : 0}}};
                    if (p.Done("DeleteBoundFile") > 0) e.files = after;
                    return e;
                  }};
}

// ---- The sweep -----------------------------------------------------------

// Whether every operation of each name in `chain` comes before every one of
// the next name that the run uses.
bool InOrder(const std::vector<Operation>& log, const std::vector<std::string>& chain) {
  long lastOfBefore = -1;
  for (const std::string& name : chain) {
    long first = -1;
    long last = -1;
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i].name != name) continue;
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
    }
    if (first < 0) continue;
    if (first < lastOfBefore) return false;
    lastOfBefore = last;
  }
  return true;
}

class FaultSweep : public ::testing::TestWithParam<Scenario (*)()> {};

TEST_P(FaultSweep, EveryCheckedOperationFailsInTurn) {
  const Scenario s = GetParam()();
  test_support::Sandbox logs;

  // The run as it is: exactly the normal outcome, and its operations.
  test_support::Sandbox clean;
  LayOut(clean.Path(), s.before);
  const std::string cleanLog = logs.PathOf("clean.log");
  const Outcome normal = RunProgram(
      ProgramRun{s.program, s.arguments, clean.Path(), {{"QLT_FAULT_LOG", cleanLog}}, std::string()});
  ASSERT_TRUE(normal.exited) << s.name;
  EXPECT_EQ(normal.exitCode, s.exitCode) << s.name;
  const std::string cleanShown = Trimmed(normal);
  std::string banner;
  if (HasBanner(*s.program)) {
    banner = cleanShown.substr(0, cleanShown.find("\r\n"));
    EXPECT_TRUE(std::regex_match(banner, BannerShape(*s.program))) << s.name << ": " << banner;
  }
  EXPECT_EQ(cleanShown, (banner.empty() ? "" : banner + "\r\n") + s.shown) << s.name;
  if (s.program->screenConsole) {
    EXPECT_EQ(normal.standardOutput, "") << s.name;
  }
  EXPECT_EQ(Comparable(FilesUnder(clean.Path())), Comparable(s.after)) << s.name;
  const std::vector<Operation> log = test_support::ReadFaultLog(cleanLog);
  ASSERT_GT(log.size(), 3u) << s.name;
  for (const std::vector<std::string>& chain : s.order) {
    EXPECT_TRUE(InOrder(log, chain)) << s.name << ": " << ::testing::PrintToString(chain);
  }

  std::map<std::string, std::string> locationOfSite;
  std::map<std::string, std::string> siteOfLocation;
  for (std::size_t failing = 0; failing < log.size(); ++failing) {
    const Operation& operation = log[failing];
    const int error = ErrorFor(operation.name);
    const std::string what = std::string(s.name) + ", operation " + std::to_string(failing + 1) +
                             " " + operation.name + " at " + operation.site + " failing with " +
                             std::to_string(error);
    test_support::Sandbox box;
    LayOut(box.Path(), s.before);
    const std::string faultLog = logs.PathOf("fault" + std::to_string(failing + 1) + ".log");
    const Outcome outcome =
        RunProgram(ProgramRun{s.program, s.arguments, box.Path(),
                       {{"QLT_FAULT", std::to_string(failing + 1) + ":" + std::to_string(error)},
                        {"QLT_FAULT_LOG", faultLog}},
                       std::string()});

    // The failure stop: its exit code and its line, last.
    ASSERT_TRUE(outcome.exited) << what;
    EXPECT_EQ(outcome.exitCode, error) << what;
    std::string location;
    EXPECT_TRUE(EndsWithFailureLine(outcome.standardOutput, error, &location))
        << what << ": " << outcome.standardOutput;
    // Each checked place names its own location, the same at every call.
    const std::string site = operation.name + " " + operation.site;
    const auto [knownSite, newSite] = locationOfSite.emplace(site, location);
    EXPECT_EQ(knownSite->second, location) << what;
    const auto [knownLocation, newLocation] = siteOfLocation.emplace(location, site);
    EXPECT_EQ(knownLocation->second, site) << what << ": location " << location;

    // Exactly the operations before the failing one, and that one: no step
    // after it.
    const std::vector<Operation> done = test_support::ReadFaultLog(faultLog);
    EXPECT_EQ(done, std::vector<Operation>(log.begin(), log.begin() + static_cast<long>(failing) + 1))
        << what;

    // What was shown: a part of what the whole run shows, from its start.
    const std::string shown =
        s.program->screenConsole
            ? Trimmed(outcome)
            : outcome.standardOutput.substr(
                  0, outcome.standardOutput.size() -
                         std::min(outcome.standardOutput.size(), kFailureLineLength));
    if (s.program->screenConsole) {
      EXPECT_EQ(outcome.standardOutput.size(), kFailureLineLength) << what;
      EXPECT_EQ(shown.substr(0, banner.size() + 2), banner + "\r\n") << what;
    } else {
      EXPECT_EQ(cleanShown.compare(0, shown.size(), shown), 0) << what << ":\n" << shown;
    }

    // What the step leaves on disk, and the lines it may have written.
    const Expectation expected = s.afterFailure(Progress(log, failing), banner);
    EXPECT_EQ(Comparable(FilesUnder(box.Path())), Comparable(expected.files)) << what;
    for (const LineBound& bound : expected.lines) {
      const int count = Count(shown, bound.line);
      EXPECT_GE(count, bound.least) << what << ": too few of " << bound.line << "in\n" << shown;
      EXPECT_LE(count, bound.most) << what << ": too many of " << bound.line << "in\n" << shown;
    }
  }
  std::cout << s.name << ": " << log.size() << " fault points, every one covered" << std::endl;
  RecordProperty("fault_points", static_cast<int>(log.size()));
}

std::string ScenarioName(const ::testing::TestParamInfo<Scenario (*)()>& info) {
  return info.param().name;
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, FaultSweep,
                         ::testing::Values(QlbuildCreate, QlbuildAppend, QlbuildReverse,
                                           QlzeroReset, RecmendSound, RecmendDamaged,
                                           GatebarFreeDoor, GatebarDoorInUse, GatebarStaleLock,
                                           GatebarUnlock),
                         ScenarioName);

}  // namespace
}  // namespace fault_sweep
