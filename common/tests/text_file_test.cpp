#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file_object.h"
#include "common/tests/layer_fixture.h"

namespace {

class TextFileTest : public LayerTest {};

template <int N>
std::string Str(const CountedString<N>& s) {
  return std::string(reinterpret_cast<const char*>(s.chars), s.length);
}

// Reads a file line by line with capacity 10 until the end test holds,
// checking the end test before each read, as the tools' loops do.
std::vector<std::string> ReadAllLines(const char* name) {
  FileObject file;
  BindFileName(file, TextView(reinterpret_cast<const std::uint8_t*>(name),
                              static_cast<int>(std::char_traits<char>::length(name))));
  OpenTextForReading(file);
  std::vector<std::string> lines;
  do {
    CountedString<10> line;
    ReadTextLine(file, line);
    lines.push_back(Str(line));
  } while (!AtTextEnd(file) && lines.size() < 100);
  CloseFileObject(file);
  return lines;
}

TEST_F(TextFileTest, ReadsLinesAsDosDoes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty file", "", {""}},
      {"two lines", "one\r\ntwo\r\n", {"one", "two"}},
      {"last line without line end", "one\r\ntwo", {"one", "two"}},
      {"empty line at the end", "one\r\n\r\n", {"one", ""}},
      {"carriage return alone ends a line", "a\rb\r", {"a", "b"}},
      {"line feeds only are one line", "ab\ncd\nef\n", {"ab\ncd\nef\n"}},
      {"line feed only, cut at capacity", "abcd\nefgh\nijkl\n", {"abcd\nefgh\n"}},
      {"CR LF LF: the second LF starts the next line", "a\r\n\nb\r\n", {"a", "\nb"}},
      {"long line keeps its first 10", "0123456789ABCDEF\r\nnext\r\n", {"0123456789", "next"}},
      {"Ctrl-Z in the middle ends the text", "ab\x1a" "cd\r\nmore\r\n", {"ab"}},
      {"Ctrl-Z at the start", "\x1aignored\r\n", {""}},
      {"NUL and high bytes are characters", std::string("a\0\xff\x80", 4) + "\r\n",
       {std::string("a\0\xff\x80", 4)}},
  };
  for (const Case& c : cases) {
    WriteFile("IN.TXT", c.bytes);
    EXPECT_EQ(ReadAllLines("IN.TXT"), c.lines) << c.name;
  }
}

TEST_F(TextFileTest, EndTestAndReadTextConsumeNothingBeyondTheirText) {
  WriteFile("IN.TXT", "0123456789ABCDEFGHIJ-tail\r\nx");
  FileObject file;
  BindFileName(file, "IN.TXT");
  OpenTextForReading(file);
  CountedString<10> part;
  ReadText(file, part);
  EXPECT_EQ(Str(part), "0123456789");
  ReadText(file, part);
  EXPECT_EQ(Str(part), "ABCDEFGHIJ");
  ReadText(file, part);
  EXPECT_EQ(Str(part), "-tail");
  // Stopped at the carriage return: it is not taken.
  ReadText(file, part);
  EXPECT_EQ(Str(part), "");
  EXPECT_FALSE(AtTextEnd(file));
  SkipLine(file);
  EXPECT_FALSE(AtTextEnd(file));
  ReadText(file, part);
  EXPECT_EQ(Str(part), "x");
  EXPECT_TRUE(AtTextEnd(file));
  // At the end every read gives the empty text and the end test stays true.
  ReadTextLine(file, part);
  EXPECT_EQ(part.length, 0);
  EXPECT_TRUE(AtTextEnd(file));
  CloseFileObject(file);
}

TEST_F(TextFileTest, LinesLongerThanTheBufferAreReadWhole) {
  std::string line(300, 'q');
  WriteFile("IN.TXT", line + "\r\n" + "end");
  FileObject file;
  BindFileName(file, "IN.TXT");
  OpenTextForReading(file);
  CountedString<255> text;
  ReadTextLine(file, text);
  EXPECT_EQ(Str(text), std::string(255, 'q'));
  ReadTextLine(file, text);
  EXPECT_EQ(Str(text), "end");
  EXPECT_TRUE(AtTextEnd(file));
}

TEST_F(TextFileTest, WritesBytesUnchangedWithCrLfAndNoEndMark) {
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

TEST_F(TextFileTest, TextIsHandedOverIn128ByteBlocksAndOnClose) {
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

TEST_F(TextFileTest, CreateEmptiesAnExistingFileAndReopeningClosesFirst) {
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
