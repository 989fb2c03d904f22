// Reading a text file by position: bytes 13 and 26 are data, only the file's
// own end stops the read, and text reads after it go on where it stopped.
#include "common/raw_text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/file_object.h"
#include "common/tests/layer_fixture.h"
#include "tests/support/failure_line.h"

using namespace qlt;

namespace {

class RawTextTest : public LayerTest {};

template <int N>
std::string Str(const CountedString<N>& s) {
  return std::string(reinterpret_cast<const char*>(s.chars), s.length);
}

TEST_F(RawTextTest, TakesEveryByteUpToTheCapacityOrTheFileEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string taken;  // by a raw read of capacity 10
    std::string after;  // the text line read after it
    bool atEnd;         // the end test after both
  } cases[] = {
      {"empty file", "", "", "", true},
      {"shorter than the capacity", "abc", "abc", "", true},
      {"exactly the capacity", "0123456789", "0123456789", "", true},
      {"carriage returns and Ctrl-Z are data",
       "a\rb\x1a"
       "c\r\nde\x1a"
       "fg\r\nnext",
       "a\rb\x1a"
       "c\r\nde\x1a",
       "fg", false},
      {"NUL and high bytes", std::string("\0\xff\x0d\x0a\x1a", 5), std::string("\0\xff\r\n\x1a", 5),
       "", true},
  };
  for (const Case& c : cases) {
    WriteFile("IN.SYS", c.bytes);
    FileObject file;
    BindFileName(file, "IN.SYS");
    OpenTextForReading(file);
    CountedString<10> raw;
    ReadRawText(file, raw);
    CountedString<20> line;
    ReadTextLine(file, line);
    EXPECT_EQ(Str(raw), c.taken) << c.name;
    EXPECT_EQ(Str(line), c.after) << c.name;
    EXPECT_EQ(AtTextEnd(file), c.atEnd) << c.name;
    CloseFileObject(file);
  }
}

TEST_F(RawTextTest, GoesOnFromWhatATextReadLeftInTheBuffer) {
  // A text read fills the 128-byte buffer; the raw read takes the rest of the
  // buffer and reads on from the file behind it.
  std::string bytes;
  for (int i = 0; i < 400; ++i) bytes += static_cast<char>(i % 251);
  WriteFile("IN.SYS", bytes);
  FileObject file;
  BindFileName(file, "IN.SYS");
  OpenTextForReading(file);
  CountedString<5> head;
  ReadText(file, head);
  CountedString<200> raw;
  ReadRawText(file, raw);
  EXPECT_EQ(Str(head), bytes.substr(0, 5));
  EXPECT_EQ(Str(raw), bytes.substr(5, 200));
  ReadRawText(file, raw);
  EXPECT_EQ(Str(raw), bytes.substr(205, 195));
  EXPECT_TRUE(AtTextEnd(file));
  CloseFileObject(file);
}

TEST_F(RawTextTest, AFileNotOpenForReadingFailsWith104) {
  WriteFile("IN.SYS", "data");
  ChildOutcome closed = RunInChild([] {
    FileObject file;
    BindFileName(file, "IN.SYS");
    CountedString<10> raw;
    ReadRawText(file, raw);
  });
  ChildOutcome writing = RunInChild([] {
    FileObject file;
    BindFileName(file, "OUT.SYS");
    CreateTextFile(file);
    CountedString<10> raw;
    ReadRawText(file, raw);
  });
  EXPECT_EQ(closed.exitCode, 104);
  EXPECT_EQ(writing.exitCode, 104);
  EXPECT_TRUE(test_support::IsFailureLine(closed.output, 104)) << closed.output;
}

}  // namespace
