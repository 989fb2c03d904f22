#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/file_object.h"
#include "common/tests/layer_fixture.h"

using namespace qlt;

namespace {

class TextFileTest : public BothHostsTest {};
QLT_ON_BOTH_HOSTS(TextFileTest);

// The three line ends a text may have.
struct LineEnd {
  const char* name;
  const char* bytes;
};
constexpr LineEnd kLineEnds[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}};

template <int N>
std::string Str(const CountedString<N>& s) {
  return std::string(reinterpret_cast<const char*>(s.chars), s.length);
}

// Reads a file line by line with capacity N until the end test holds,
// checking the end test before each read, as the tools' loops do.
template <int N = 10>
std::vector<std::string> ReadAllLines(const char* name) {
  FileObject file;
  BindFileName(file, TextView(reinterpret_cast<const std::uint8_t*>(name),
                              static_cast<int>(std::char_traits<char>::length(name))));
  OpenTextForReading(file);
  std::vector<std::string> lines;
  do {
    CountedString<N> line;
    ReadTextLine(file, line);
    lines.push_back(Str(line));
  } while (!AtTextEnd(file) && lines.size() < 100);
  CloseFileObject(file);
  return lines;
}

TEST_P(TextFileTest, ReadsLinesWithDosOrUnixLineEnds) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty file", "", {""}},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF only", "one\ntwo\nthree\n", {"one", "two", "three"}},
      {"CR only", "a\rb\r", {"a", "b"}},
      {"mixed line ends", "a\r\nb\nc\rd\r\ne", {"a", "b", "c", "d", "e"}},
      {"LF LF: an empty line between", "a\n\nb", {"a", "", "b"}},
      {"CR LF LF: an empty line between", "a\r\n\nb", {"a", "", "b"}},
      {"CR CR: an empty line between", "a\r\rb", {"a", "", "b"}},
      {"LF CR: the CR ends an empty line", "a\n\r", {"a", ""}},
      {"LF CR LF: one empty line", "a\n\r\nb", {"a", "", "b"}},
      {"last line without line end, CR LF", "one\r\ntwo", {"one", "two"}},
      {"last line without line end, LF", "one\ntwo", {"one", "two"}},
      {"empty line at the end, CR LF", "one\r\n\r\n", {"one", ""}},
      {"empty line at the end, LF", "one\n\n", {"one", ""}},
      {"long line ended by CR LF keeps its first 10",
       "0123456789ABCDEF\r\nnext\r\n",
       {"0123456789", "next"}},
      {"long line ended by LF: the rest is skipped up to the LF",
       "0123456789ABCDEF\nnext\n",
       {"0123456789", "next"}},
      {"a line of exactly 10 ended by LF", "0123456789\nnext", {"0123456789", "next"}},
      {"long line ended by CR, an LF line behind it",
       "0123456789ABC\r\n\nnext",
       {"0123456789", "", "next"}},
      {"Ctrl-Z in the middle ends the text",
       "ab\x1a"
       "cd\r\nmore\r\n",
       {"ab"}},
      {"Ctrl-Z right after an LF", "one\n\x1atwo\n", {"one"}},
      {"Ctrl-Z right after a CR", "one\r\x1a\ntwo\r\n", {"one"}},
      {"Ctrl-Z right after CR LF", "one\r\n\x1a\r\ntwo\r\n", {"one"}},
      {"Ctrl-Z at the start", "\x1aignored\r\n", {""}},
      {"NUL and high bytes are characters",
       std::string("a\0\xff\x80", 4) + "\r\n",
       {std::string("a\0\xff\x80", 4)}},
  };
  for (const Case& c : cases) {
    WriteFile("IN.TXT", c.bytes);
    EXPECT_EQ(ReadAllLines("IN.TXT"), c.lines) << c.name;
  }
}

// A line end split by the edge of the 128-byte buffer is still one line end.
TEST_P(TextFileTest, LineEndsAtTheBufferEdge) {
  for (const LineEnd& lineEnd : kLineEnds) {
    for (std::size_t first = 125; first <= 128; ++first) {
      WriteFile("IN.TXT", std::string(first, 'a') + lineEnd.bytes + "b" + lineEnd.bytes + "c");
      EXPECT_EQ(ReadAllLines<255>("IN.TXT"),
                (std::vector<std::string>{std::string(first, 'a'), "b", "c"}))
          << first << " characters and " << lineEnd.name;
    }
  }
}

TEST_P(TextFileTest, EndTestAndReadTextConsumeNothingBeyondTheirText) {
  for (const LineEnd& lineEnd : kLineEnds) {
    WriteFile("IN.TXT", std::string("0123456789ABCDEFGHIJ-tail") + lineEnd.bytes + "x");
    FileObject file;
    BindFileName(file, "IN.TXT");
    OpenTextForReading(file);
    CountedString<10> part;
    ReadText(file, part);
    EXPECT_EQ(Str(part), "0123456789") << lineEnd.name;
    ReadText(file, part);
    EXPECT_EQ(Str(part), "ABCDEFGHIJ") << lineEnd.name;
    ReadText(file, part);
    EXPECT_EQ(Str(part), "-tail") << lineEnd.name;
    // Stopped at the line end: it is not taken.
    ReadText(file, part);
    EXPECT_EQ(Str(part), "") << lineEnd.name;
    EXPECT_FALSE(AtTextEnd(file)) << lineEnd.name;
    SkipLine(file);
    EXPECT_FALSE(AtTextEnd(file)) << lineEnd.name;
    ReadText(file, part);
    EXPECT_EQ(Str(part), "x") << lineEnd.name;
    EXPECT_TRUE(AtTextEnd(file)) << lineEnd.name;
    // At the end every read gives the empty text and the end test stays true.
    ReadTextLine(file, part);
    EXPECT_EQ(part.length, 0) << lineEnd.name;
    EXPECT_TRUE(AtTextEnd(file)) << lineEnd.name;
    CloseFileObject(file);
  }
}

TEST_P(TextFileTest, LinesLongerThanTheBufferAreReadWhole) {
  for (const LineEnd& lineEnd : kLineEnds) {
    std::string line(300, 'q');
    WriteFile("IN.TXT", line + lineEnd.bytes + "end");
    FileObject file;
    BindFileName(file, "IN.TXT");
    OpenTextForReading(file);
    CountedString<255> text;
    ReadTextLine(file, text);
    EXPECT_EQ(Str(text), std::string(255, 'q')) << lineEnd.name;
    ReadTextLine(file, text);
    EXPECT_EQ(Str(text), "end") << lineEnd.name;
    EXPECT_TRUE(AtTextEnd(file)) << lineEnd.name;
    CloseFileObject(file);
  }
}

TEST_P(TextFileTest, WritesBytesUnchangedWithCrLfAndNoEndMark) {
  FileObject file;
  BindFileName(file, "OUT.TXT");
  CreateTextFile(file);
  WriteText(file, "line");
  WriteNumber(file, -5);
  WriteNumber(file, 0);
  WriteNumber(file, 32767);
  EndLine(file);
  CountedString<4> odd;
  StoreText(odd, TextView(reinterpret_cast<const std::uint8_t*>("\x1a\0\n\r"), 4));
  WriteText(file, odd);
  CloseFileObject(file);
  EXPECT_EQ(ReadFile("OUT.TXT"), std::string("line-5032767\r\n\x1a\0\n\r", 18));
}

// Every number of digits, each side of a power of ten, both signs and both
// ends of the range: the digits are put two at a time from the last.
TEST_P(TextFileTest, NumbersAreWrittenInDecimalWithNoLeadingZeros) {
  std::vector<std::int64_t> values = {0,
                                      1,
                                      -1,
                                      9,
                                      -9,
                                      10,
                                      -10,
                                      99,
                                      100,
                                      101,
                                      1000000,
                                      4294967295,
                                      std::numeric_limits<std::int64_t>::max(),
                                      std::numeric_limits<std::int64_t>::min()};
  std::int64_t power = 1;
  for (int zeros = 1; zeros <= 18; ++zeros) {
    power *= 10;
    for (std::int64_t value : {power - 1, power, power + 1, power * 5 + 7}) {
      values.push_back(value);
      values.push_back(-value);
    }
  }
  FileObject file;
  BindFileName(file, "OUT.TXT");
  CreateTextFile(file);
  std::string expected;
  for (std::int64_t value : values) {
    WriteNumber(file, value);
    EndLine(file);
    expected += std::to_string(value) + "\r\n";
  }
  CloseFileObject(file);
  EXPECT_EQ(ReadFile("OUT.TXT"), expected);
}

TEST_P(TextFileTest, TextIsHandedOverIn128ByteBlocksAndOnClose) {
  FileObject file;
  BindFileName(file, "OUT.TXT");
  CreateTextFile(file);
  WriteText(file, "x");
  EXPECT_EQ(ReadFile("OUT.TXT"), "");
  for (int i = 0; i < 127; ++i) WriteText(file, "y");
  EXPECT_EQ(ReadFile("OUT.TXT").size(), 128u);
  WriteText(file, "z");
  EXPECT_EQ(ReadFile("OUT.TXT").size(), 128u);
  CloseFileObject(file);
  EXPECT_EQ(ReadFile("OUT.TXT"), "x" + std::string(127, 'y') + "z");
}

TEST_P(TextFileTest, CreateEmptiesAnExistingFileAndReopeningClosesFirst) {
  WriteFile("OUT.TXT", "old contents that must go");
  FileObject file;
  BindFileName(file, "OUT.TXT");
  CreateTextFile(file);
  WriteText(file, "new");
  // Opening an open file object closes it first, handing over its text.
  OpenTextForReading(file);
  CountedString<20> text;
  ReadTextLine(file, text);
  EXPECT_EQ(Str(text), "new");
  CloseFileObject(file);
  EXPECT_EQ(ReadFile("OUT.TXT"), "new");
}

}  // namespace
