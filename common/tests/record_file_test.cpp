#include <gtest/gtest.h>

#include <string>

#include "common/file_object.h"
#include "common/tests/layer_fixture.h"
#include "tests/support/failure_line.h"

using namespace qlt;

namespace {

class RecordFileTest : public BothHostsTest {};
QLT_ON_BOTH_HOSTS(RecordFileTest);

std::string Bytes(int count, char first) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>(first + i % 20);
  return s;
}

TEST_P(RecordFileTest, CountsWholeRecordsAndFailsAShortRead) {
  WriteFile("USERS.DAT", Bytes(91, 'a'));
  ChildOutcome outcome = RunInChild([] {
    FileObject file;
    BindFileName(file, "USERS.DAT");
    OpenRecordFile(file, 45);
    if (RecordCount(file) != 2) _exit(70);
    std::uint8_t record[45];
    ReadRecord(file, record);
    ReadRecord(file, record);
    SeekRecord(file, 2);
    ReadRecord(file, record);
    _exit(71);
  });
  EXPECT_EQ(outcome.exitCode, 100);
  EXPECT_TRUE(test_support::IsFailureLine(outcome.output, 100)) << outcome.output;
}

TEST_P(RecordFileTest, WritingAtTheCountAddsARecord) {
  WriteFile("Q.DAT", Bytes(121 * 2 + 7, 'a'));
  FileObject file;
  BindFileName(file, "Q.DAT");
  OpenRecordFile(file, 121);
  std::uint32_t n = RecordCount(file);
  ASSERT_EQ(n, 2u);
  SeekRecord(file, n);
  std::string record = Bytes(121, 'K');
  WriteRecord(file, record.data());
  CloseFileObject(file);
  std::string after = ReadFile("Q.DAT");
  EXPECT_EQ(after.size(), 363u);
  EXPECT_EQ(after.substr(242), record);
  EXPECT_EQ(after.substr(0, 242), Bytes(121 * 2 + 7, 'a').substr(0, 242));
}

TEST_P(RecordFileTest, ReadsAndRewritesInPlace) {
  WriteFile("U.DAT", Bytes(45 * 3, 'A'));
  FileObject file;
  BindFileName(file, "U.DAT");
  OpenRecordFile(file, 45);
  std::uint8_t record[45];
  SeekRecord(file, 1);
  ReadRecord(file, record);
  record[0] = '#';
  SeekRecord(file, 1);
  WriteRecord(file, record);
  ReadRecord(file, record);
  EXPECT_EQ(record[0], Bytes(45 * 3, 'A')[90]);
  CloseFileObject(file);
  std::string expected = Bytes(45 * 3, 'A');
  expected[45] = '#';
  EXPECT_EQ(ReadFile("U.DAT"), expected);
}

TEST_P(RecordFileTest, CreateStartsEmptyAndEveryRecordIsOnDiskAtOnce) {
  WriteFile("NEW.DAT", "previous");
  FileObject file;
  BindFileName(file, "NEW.DAT");
  CreateRecordFile(file, 45);
  EXPECT_EQ(RecordCount(file), 0u);
  std::string record = Bytes(45, 'r');
  WriteRecord(file, record.data());
  EXPECT_EQ(ReadFile("NEW.DAT"), record);
  WriteRecord(file, record.data());
  EXPECT_EQ(RecordCount(file), 2u);
  CloseFileObject(file);
}

}  // namespace
