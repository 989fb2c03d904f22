// Large blocks change nothing a run leaves: each run here is made twice, once
// with UseLargeBlocks and once without, on a host whose disk fills up at a
// chosen byte or cannot read a chosen byte, and both must end alike: the same
// exit code, the same standard output (the failure line's place with it), the
// same bytes in every file.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/checked.h"
#include "common/console.h"
#include "common/error_numbers.h"
#include "common/fault_seam.h"
#include "common/file_object.h"
#include "common/host/posix/posix_host.h"
#include "common/installed_host.h"
#include "common/tests/layer_fixture.h"
#include "common/tool.h"
#include "tests/support/failure_line.h"
#include "tests/support/test_seam.h"

using namespace qlt;

namespace {

// The system's own host, but its disk takes only `room` bytes of any file,
// as a full disk would (the write that reaches past them places what fits,
// then fails), and a read that reaches byte `bad` of a file fails as a bad
// place on the disk would.
class FaultyDisk : public PosixHost {
 public:
  std::int64_t room = -1;
  std::int64_t bad = -1;
  // The host's writes and reads, to see that the blocks are in use.
  int writes = 0;
  int reads = 0;

  int writeAt(Handle handle, std::int64_t offset, const void* bytes, std::size_t count,
              std::size_t* put) override {
    ++writes;
    const auto end = offset + static_cast<std::int64_t>(count);
    if (room < 0 || end <= room) return PosixHost::writeAt(handle, offset, bytes, count, put);
    *put = 0;
    if (offset < room) {
      PosixHost::writeAt(handle, offset, bytes, static_cast<std::size_t>(room - offset), put);
    }
    return error::kDiskWrite;
  }
  int readAt(Handle handle, std::int64_t offset, void* bytes, std::size_t count,
             std::size_t* got) override {
    ++reads;
    const auto end = offset + static_cast<std::int64_t>(count);
    if (bad < 0 || end <= bad || offset > bad) {
      return PosixHost::readAt(handle, offset, bytes, count, got);
    }
    // What lies before the bad byte is read; then the failure.
    PosixHost::readAt(handle, offset, bytes, static_cast<std::size_t>(bad - offset), got);
    return error::kGeneralFailure;
  }
};

FaultyDisk disk;

struct Result {
  int exitCode;
  std::string output;
  std::vector<std::string> files;
};

class LargeBlocksTest : public LayerTest {
 protected:
  void TearDown() override {
    disk = FaultyDisk();
    LayerTest::TearDown();
  }

  // Runs `body` in a fresh copy of `before`, with or without large blocks,
  // and gives what it left in `names`.
  Result RunOnce(const std::function<void(bool)>& body, bool large,
                 const std::vector<std::pair<std::string, std::string>>& before,
                 const std::vector<std::string>& names, long failAt) {
    for (const std::string& name : names) unlink(name.c_str());
    for (const auto& [name, bytes] : before) WriteFile(name, bytes);
    disk.writes = 0;
    disk.reads = 0;
    InstallHost(disk);
    const ChildOutcome outcome = RunInChild([&] {
      if (failAt > 0) SetFaultPlan(failAt, error::kDiskWrite);
      body(large);
    });
    InstallHost(PlatformHost());
    Result result{outcome.exitCode, outcome.output, {}};
    for (const std::string& name : names) result.files.push_back(ReadFile(name));
    return result;
  }

  // Both runs, compared; gives the run with large blocks.
  Result ExpectAlike(const char* what, const std::function<void(bool)>& body,
                     const std::vector<std::pair<std::string, std::string>>& before,
                     const std::vector<std::string>& names, long failAt = 0) {
    const Result without = RunOnce(body, false, before, names, failAt);
    const Result with = RunOnce(body, true, before, names, failAt);
    EXPECT_EQ(with.exitCode, without.exitCode) << what;
    EXPECT_EQ(with.output, without.output) << what;
    EXPECT_EQ(with.files, without.files) << what;
    return with;
  }
};

std::string Record(int n, int size) {
  std::string record(static_cast<std::size_t>(size), ' ');
  for (int i = 0; i < size; ++i)
    record[static_cast<std::size_t>(i)] = static_cast<char>('A' + (n * 7 + i) % 26);
  return record;
}

void Put(FileObject& file, int n, int size) { WriteRecord(file, Record(n, size).data()); }

// Records written from two places, a count asked between them, standard output
// a line for every seventh record, the file closed at the end.
void RecordsAndLines(bool large) {
  FileObject out;
  BindFileName(out, "OUT.DAT");
  if (large) UseLargeBlocks(out);
  CreateRecordFile(out, 45);
  for (int n = 0; n < 600; ++n) {
    WriteRecord(out, Record(n, 45).data());
    if (n % 7 == 6) {
      WriteText("line ");
      WriteNumber(n);
      EndLine();
    }
  }
  if (RecordCount(out) != 600) StopTool(70);
  for (int n = 600; n < 1000; ++n) Put(out, n, 45);
  CloseFileObject(out);
}

// Lines of a text written by three operations each, then the file closed.
void TextLines(bool large) {
  FileObject out;
  BindFileName(out, "OUT.TXT");
  if (large) UseLargeBlocks(out);
  CreateTextFile(out);
  for (int n = 0; n < 300; ++n) {
    WriteText(out, "question ");
    WriteNumber(out, n);
    EndLine(out);
  }
  CloseFileObject(out);
}

// Every record of a file read, changed and written back where it was.
void InPlace(bool large) {
  FileObject file;
  BindFileName(file, "USERS.DAT");
  if (large) UseLargeBlocks(file);
  OpenRecordFile(file, 45);
  const std::uint32_t count = RecordCount(file);
  std::uint8_t record[45];
  for (std::uint32_t n = 0; n < count; ++n) {
    ReadRecord(file, record);
    record[3] = '#';
    SeekRecord(file, n);
    WriteRecord(file, record);
  }
  CloseFileObject(file);
}

// A text read line by line into records of another file, as CREATE does.
void TextIntoRecords(bool large) {
  FileObject source;
  FileObject compiled;
  BindFileName(source, "SRC.TXT");
  BindFileName(compiled, "OUT.DAT");
  if (large) {
    UseLargeBlocks(source);
    UseLargeBlocks(compiled);
  }
  OpenTextForReading(source);
  CreateRecordFile(compiled, 21);
  CountedString<20> line;
  do {
    ReadTextLine(source, line);
    WriteRecord(compiled, &line);
  } while (!AtTextEnd(source));
  CloseFileObject(compiled);
  CloseFileObject(source);
}

std::string Users(int count) {
  std::string users;
  for (int n = 0; n < count; ++n) users += Record(n, 45);
  return users;
}

std::string SourceText(int lines) {
  std::string text;
  for (int n = 0; n < lines; ++n)
    text += "line " + std::to_string(n) + (n % 3 == 0 ? "\n" : "\r\n");
  return text;
}

// A record file, with the blocks and without, ends with the whole records
// that fitted: the piece of the record that found the disk full is taken
// back. A text keeps what fitted.
TEST_F(LargeBlocksTest, AFullDiskEndsTheRunAtTheSameWriteWithTheSameBytes) {
  struct Case {
    const char* what;
    std::function<void(bool)> body;
    std::vector<std::pair<std::string, std::string>> before;
    std::vector<std::string> names;
    std::int64_t room;
    // The last file's length afterwards.
    std::size_t length;
  } cases[] = {
      {"records, the disk full in the first place's",
       RecordsAndLines,
       {},
       {"OUT.DAT"},
       45 * 300 + 20,
       45 * 300},
      {"records, the disk full in the second place's",
       RecordsAndLines,
       {},
       {"OUT.DAT"},
       45 * 800 + 7,
       45 * 800},
      {"records, the disk full at a record's end",
       RecordsAndLines,
       {},
       {"OUT.DAT"},
       45 * 900,
       45 * 900},
      {"records, no room at all", RecordsAndLines, {}, {"OUT.DAT"}, 0, 0},
      {"text, the disk full in a full buffer's hand-over", TextLines, {}, {"OUT.TXT"}, 1000, 1000},
      {"text, the disk full in the last piece, handed over by the close",
       TextLines,
       {},
       {"OUT.TXT"},
       4000,
       4000},
      // Inside the file nothing is taken back.
      {"records rewritten in place",
       InPlace,
       {{"USERS.DAT", Users(400)}},
       {"USERS.DAT"},
       45 * 400 - 1,
       45 * 400},
      {"text into records",
       TextIntoRecords,
       {{"SRC.TXT", SourceText(500)}},
       {"SRC.TXT", "OUT.DAT"},
       21 * 321 + 5,
       21 * 321},
  };
  for (const Case& c : cases) {
    disk.room = c.room;
    const Result with = ExpectAlike(c.what, c.body, c.before, c.names);
    EXPECT_TRUE(test_support::EndsWithFailureLine(with.output, 101))
        << c.what << ": " << with.output;
    EXPECT_EQ(with.files.back().size(), c.length) << c.what;
  }
}

TEST_F(LargeBlocksTest, ABadPlaceOnTheDiskEndsTheRunAtTheSameRead) {
  struct Case {
    const char* what;
    std::function<void(bool)> body;
    std::vector<std::pair<std::string, std::string>> before;
    std::vector<std::string> names;
    std::int64_t bad;
  } cases[] = {
      {"records read and written back",
       InPlace,
       {{"USERS.DAT", Users(400)}},
       {"USERS.DAT"},
       45 * 250 + 10},
      {"a text read into records",
       TextIntoRecords,
       {{"SRC.TXT", SourceText(500)}},
       {"SRC.TXT", "OUT.DAT"},
       2000},
  };
  for (const Case& c : cases) {
    disk.bad = c.bad;
    const Result with = ExpectAlike(c.what, c.body, c.before, c.names);
    EXPECT_TRUE(test_support::EndsWithFailureLine(with.output, 162))
        << c.what << ": " << with.output;
  }
}

// Standard output never shows a line the files could not take: the lines
// after the record that found the disk full are never written.
TEST_F(LargeBlocksTest, StandardOutputShowsNoLineAfterTheWriteThatFailed) {
  disk.room = 45 * 200 + 3;
  const Result with = ExpectAlike("records and lines", RecordsAndLines, {}, {"OUT.DAT"});
  EXPECT_NE(with.output.find("line 195\r\n"), std::string::npos) << with.output;
  EXPECT_EQ(with.output.find("line 202"), std::string::npos) << with.output;
}

// Every checked operation made to fail in turn finds everything before it
// on the files, with and without large blocks.
TEST_F(LargeBlocksTest, EachCheckedOperationFailsWithWhatCameBeforeItOnTheFiles) {
  SKIP_WITHOUT_TEST_SEAM();
  for (long failAt = 1; failAt <= 40; ++failAt) {
    ExpectAlike("text into records", TextIntoRecords, {{"SRC.TXT", SourceText(12)}},
                {"SRC.TXT", "OUT.DAT"}, failAt);
  }
}

// The blocks are in use: a thousand records take a handful of the host's
// writes, where without them each takes one.
TEST_F(LargeBlocksTest, AThousandRecordsTakeAFewWrites) {
  const auto counted = [](bool large) {
    RecordsAndLines(large);
    WriteText("writes ");
    WriteNumber(disk.writes);
  };
  const Result with = RunOnce(counted, true, {}, {"OUT.DAT"}, 0);
  const Result without = RunOnce(counted, false, {}, {"OUT.DAT"}, 0);
  const auto writes = [](const Result& r) {
    const std::size_t at = r.output.rfind("writes ");
    return at == std::string::npos ? -1 : std::stoi(r.output.substr(at + 7));
  };
  EXPECT_GT(writes(with), 0) << with.output;
  EXPECT_LT(writes(with), 200) << with.output;
  EXPECT_GE(writes(without), 1000) << without.output;
  EXPECT_EQ(with.files, without.files);
}

// Two file objects on one file: what one writes, the other reads as it would
// have without blocks. A text is read while records are appended to it.
TEST_F(LargeBlocksTest, OneFileOpenTwiceReadsWhatWasWrittenThroughTheOther) {
  const std::function<void(bool)> body = [](bool large) {
    FileObject text;
    FileObject records;
    BindFileName(text, "BOTH.DAT");
    BindFileName(records, "both.dat");
    if (large) {
      UseLargeBlocks(text);
      UseLargeBlocks(records);
    }
    OpenTextForReading(text);
    OpenRecordFile(records, 21);
    SeekRecord(records, RecordCount(records));
    CountedString<20> line;
    for (int n = 0; n < 200 && !AtTextEnd(text); ++n) {
      ReadTextLine(text, line);
      WriteRecord(records, &line);
    }
    CloseFileObject(records);
    CloseFileObject(text);
  };
  ExpectAlike("a text read as records go behind it", body, {{"BOTH.DAT", SourceText(40)}},
              {"BOTH.DAT"});
}

// ---- Many records at a time: each run below takes the records its block
// holds many at a time, as QLZERO and RECMEND do, and one by one without the
// blocks; both must end alike, and count the same checked operations.

void Mark(std::uint8_t* record) { record[3] = '#'; }
// One record in 26 is refused (its first byte is 'A').
bool Kept(const std::uint8_t* record) { return record[0] != 'A'; }

// The count of checked operations, on standard output, compared with the rest.
// Without the test seam nothing counts them, and both runs tell 0.
void TellOperations() {
#if QLT_TEST_SEAM
  const long count = checkedOperations.count;
#else
  const long count = 0;
#endif
  WriteText("operations ");
  WriteNumber(count);
  EndLine();
}

// Every record read, changed and written back where it was.
void ChangedManyAtATime(bool large) {
  FileObject file;
  BindFileName(file, "USERS.DAT");
  if (large) UseLargeBlocks(file);
  OpenRecordFile(file, 45);
  const std::uint32_t count = RecordCount(file);
  const CallSite writeBack = CallSite::current();
  std::uint8_t record[45];
  std::uint32_t n = 0;
  while (n < count) {
    ReadRecord(file, record);
    Mark(record);
    SeekRecord(file, n);
    WriteRecord(file, record, writeBack);
    ++n;
    if (n < count) n += ChangeHeldRecords(file, count - n, Mark, writeBack);
  }
  CloseFileObject(file);
  TellOperations();
}

// The records kept copied into another file, a line for each one refused.
void CopiedManyAtATime(bool large) {
  FileObject from;
  FileObject to;
  BindFileName(from, "USERS.DAT");
  BindFileName(to, "COPY.DAT");
  if (large) {
    UseLargeBlocks(from);
    UseLargeBlocks(to);
  }
  OpenRecordFile(from, 45);
  CreateRecordFile(to, 45);
  const std::uint32_t count = RecordCount(from);
  const CallSite copy = CallSite::current();
  std::uint8_t record[45];
  std::uint32_t n = 0;
  while (n < count) {
    ReadRecord(from, record);
    const bool keep = Kept(record);
    if (keep) WriteRecord(to, record, copy);
    if (!keep) {
      WriteText("dropped ");
      WriteNumber(n);
      EndLine();
    }
    ++n;
    if (keep && n < count) n += CopyHeldRecords(from, to, count - n, Kept, copy);
  }
  CloseFileObject(to);
  CloseFileObject(from);
  TellOperations();
}

// Records of 45 bytes, each a counted string of 0 to 44 characters (a length
// byte past 44 stands for 44).
std::string CountedRecords(int count) {
  std::string records;
  for (int n = 0; n < count; ++n) {
    std::string record = Record(n, 45);
    record[0] = static_cast<char>(n % 50);
    records += record;
  }
  return records;
}

// The steps after each line: every 997th one told on standard output, which
// waits for the writes before it.
void AfterLine(void* lines) {
  std::uint32_t& count = *static_cast<std::uint32_t*>(lines);
  ++count;
  if (count % 997 != 0) return;
  WriteText("line ");
  WriteNumber(count);
  EndLine();
}

// Every record a line of a text, as REVERSE makes them.
void LinesManyAtATime(bool large) {
  FileObject from;
  FileObject to;
  BindFileName(from, "LINES.DAT");
  BindFileName(to, "LINES.TXT");
  if (large) {
    UseLargeBlocks(from);
    UseLargeBlocks(to);
  }
  OpenRecordFile(from, 45);
  CreateTextFile(to);
  const std::uint32_t count = RecordCount(from);
  const CallSite textAt = CallSite::current();
  const CallSite lineEndAt = CallSite::current();
  std::uint8_t record[45];
  std::uint32_t n = 0;
  std::uint32_t lines = 0;
  while (n < count) {
    ReadRecord(from, record);
    WriteText(to, TextView(record + 1, record[0] < 44 ? record[0] : 44), textAt);
    EndLine(to, lineEndAt);
    ++n;
    AfterLine(&lines);
    if (n < count)
      n += LinesFromHeldRecords(from, to, count - n, textAt, lineEndAt, {&lines, AfterLine});
  }
  CloseFileObject(to);
  CloseFileObject(from);
  TellOperations();
}

// 30,000 records: the blocks take them in two megabytes' worth, the second
// block moving on at record 23,301.
TEST_F(LargeBlocksTest, ManyRecordsAtATimeEndAsOneByOne) {
  const std::string users = Users(30000);
  // 60,000 lines of 25 bytes on the average: two blocks of text, made from
  // three of records.
  const std::string lines = CountedRecords(60000);
  struct Case {
    const char* what;
    std::function<void(bool)> body;
    std::vector<std::string> names;
    std::int64_t room;
    std::int64_t bad;
    long failAt;
  } cases[] = {
      {"in place, no fault", ChangedManyAtATime, {"USERS.DAT"}, -1, -1, 0},
      {"in place, the disk full in the first block",
       ChangedManyAtATime,
       {"USERS.DAT"},
       45 * 10000 + 7,
       -1,
       0},
      {"in place, the disk full in the second block",
       ChangedManyAtATime,
       {"USERS.DAT"},
       45 * 25000 + 3,
       -1,
       0},
      {"in place, a bad place in the second block",
       ChangedManyAtATime,
       {"USERS.DAT"},
       -1,
       45 * 24000 + 10,
       0},
      {"in place, the seam fails a read",
       ChangedManyAtATime,
       {"USERS.DAT"},
       -1,
       -1,
       2 + 3 * 5000 + 1},
      {"in place, the seam fails a seek",
       ChangedManyAtATime,
       {"USERS.DAT"},
       -1,
       -1,
       2 + 3 * 23301 + 2},
      {"in place, the seam fails a write",
       ChangedManyAtATime,
       {"USERS.DAT"},
       -1,
       -1,
       2 + 3 * 29998 + 3},
      {"copied, no fault", CopiedManyAtATime, {"USERS.DAT", "COPY.DAT"}, -1, -1, 0},
      {"copied, the disk full in the first block",
       CopiedManyAtATime,
       {"USERS.DAT", "COPY.DAT"},
       45 * 5000 + 3,
       -1,
       0},
      {"copied, the disk full in the second block",
       CopiedManyAtATime,
       {"USERS.DAT", "COPY.DAT"},
       45 * 26000 + 1,
       -1,
       0},
      {"copied, a bad place in the second block",
       CopiedManyAtATime,
       {"USERS.DAT", "COPY.DAT"},
       -1,
       45 * 23400,
       0},
      {"copied, the seam fails in the first block",
       CopiedManyAtATime,
       {"USERS.DAT", "COPY.DAT"},
       -1,
       -1,
       30001},
      {"copied, the seam fails in the second block",
       CopiedManyAtATime,
       {"USERS.DAT", "COPY.DAT"},
       -1,
       -1,
       50002},
      {"lines, no fault", LinesManyAtATime, {"LINES.DAT", "LINES.TXT"}, -1, -1, 0},
      {"lines, the disk full in the first block",
       LinesManyAtATime,
       {"LINES.DAT", "LINES.TXT"},
       300000 + 77,
       -1,
       0},
      {"lines, the disk full in the second block",
       LinesManyAtATime,
       {"LINES.DAT", "LINES.TXT"},
       (1 << 20) + 5000 + 3,
       -1,
       0},
      {"lines, a bad place in the second block of records",
       LinesManyAtATime,
       {"LINES.DAT", "LINES.TXT"},
       -1,
       45 * 30000 + 5,
       0},
      {"lines, the seam fails in the first block",
       LinesManyAtATime,
       {"LINES.DAT", "LINES.TXT"},
       -1,
       -1,
       40001},
      {"lines, the seam fails in the third block of records",
       LinesManyAtATime,
       {"LINES.DAT", "LINES.TXT"},
       -1,
       -1,
       150002},
  };
  for (const Case& c : cases) {
    // The seam's failures need the seam; the disk's do not.
    if (c.failAt > 0 && !test_support::kTestSeam) continue;
    disk.room = c.room;
    disk.bad = c.bad;
    const Result with = ExpectAlike(c.what, c.body, {{"USERS.DAT", users}, {"LINES.DAT", lines}},
                                    c.names, c.failAt);
    const bool faulted = c.room >= 0 || c.bad >= 0 || c.failAt > 0;
    EXPECT_EQ(with.output.find("Runtime error ") != std::string::npos, faulted)
        << c.what << ": "
        << with.output.substr(with.output.size() > 200 ? with.output.size() - 200 : 0);
  }
}

}  // namespace
