// The screen console's drawing steps as the POSIX host writes them to a
// terminal: each step's exact bytes, the length the console measures its
// drawings by, and a whole drawing handed over through a descriptor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/host/posix/posix_host.h"

namespace qlt {
namespace {

using Kind = TerminalStep::Kind;

std::string Bytes(const std::uint8_t* bytes, int count) {
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
}

// The drawing's text: an "A", a full block (code page 437's 0xDB) and a
// "z", as the console hands a cell's glyph over, in UTF-8.
const std::uint8_t kText[] = {'A', 0xE2, 0x96, 0x88, 'z'};

TerminalStep Place(int column, int row) {
  return TerminalStep{Kind::kPlaceCursor,
                      0,
                      static_cast<std::uint16_t>(column),
                      static_cast<std::uint16_t>(row),
                      0,
                      0};
}
TerminalStep Back(int count) {
  return TerminalStep{Kind::kCursorBack, static_cast<std::uint16_t>(count), 0, 0, 0, 0};
}
TerminalStep Cells(int count, int text, int bytes) {
  return TerminalStep{Kind::kCells,
                      static_cast<std::uint16_t>(count),
                      0,
                      0,
                      static_cast<std::uint16_t>(text),
                      static_cast<std::uint16_t>(bytes)};
}
TerminalStep Plain(Kind kind) { return TerminalStep{kind, 0, 0, 0, 0, 0}; }

TEST(TerminalStepsTest, EachStepIsWrittenAsItsControlSequenceOrGlyphs) {
  struct Case {
    const char* name;
    TerminalStep step;
    std::string bytes;
  };
  const Case cases[] = {
      {"home", Place(1, 1), "\x1b[1;1H"},
      {"row before column", Place(80, 25), "\x1b[25;80H"},
      {"largest window", Place(1000, 999), "\x1b[999;1000H"},
      {"one back", Back(1), "\b"},
      {"three back are backspaces", Back(3), "\b\b\b"},
      {"four back is CUB", Back(4), "\x1b[4D"},
      {"nine back", Back(9), "\x1b[9D"},
      {"more back", Back(12), "\x1b[12D"},
      {"a cell from the text's start", Cells(1, 0, 1), "A"},
      {"cells from within the text", Cells(2, 1, 4), "\xe2\x96\x88z"},
      {"scroll by IND", Plain(Kind::kScrollUp),
       "\x1b"
       "D"},
      {"clear: home, then ED 2", Plain(Kind::kClearWindow), "\x1b[H\x1b[2J"},
      {"beep", Plain(Kind::kBeep), "\a"},
      {"line end", Plain(Kind::kLineEnd), "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> out(posix::kLongestEncodedStep);
    const int length = posix::EncodeStep(c.step, kText, out.data());
    EXPECT_EQ(Bytes(out.data(), length), c.bytes);
    EXPECT_EQ(EncodedLength(c.step), length);
  }
}

// Everything a drawing holds reaches the descriptor, in the steps' order, a
// drawing larger than one write among them.
TEST(TerminalStepsTest, ADrawingReachesTheTerminalWholeAndInOrder) {
  struct Case {
    const char* name;
    std::vector<TerminalStep> steps;
    std::string bytes;
  };
  std::vector<TerminalStep> large;
  std::string largeBytes;
  for (int i = 0; i < 3000; ++i) {
    large.push_back(Place(80, 25));
    large.push_back(Cells(1, 1, 3));
    largeBytes += "\x1b[25;80H\xe2\x96\x88";
  }
  const Case cases[] = {
      {"nothing", {}, ""},
      {"a progress count", {Back(1), Cells(1, 4, 1)}, "\bz"},
      {"clear, text, scroll",
       {Plain(Kind::kClearWindow), Cells(2, 0, 4), Place(1, 25), Plain(Kind::kScrollUp),
        Plain(Kind::kBeep)},
       "\x1b[H\x1b[2JA\xe2\x96\x88\x1b[25;1H\x1b"
       "D\a"},
      {"larger than a write", large, largeBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The pipe takes the whole drawing (64 KiB) before it is read.
    ASSERT_LT(c.bytes.size(), 65536u);
    std::string got;
    PosixHost host;
    const TerminalDrawing drawing{c.steps.data(), static_cast<int>(c.steps.size()), kText};
    EXPECT_EQ(host.drawTerminal(static_cast<TerminalHandle>(ends[1]), drawing), 0);
    close(ends[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    if (c.bytes.size() < 256) {
      EXPECT_EQ(got, c.bytes);
    } else {
      EXPECT_TRUE(got == c.bytes) << got.size() << " bytes, not the " << c.bytes.size() << " drawn";
    }
  }
}

}  // namespace
}  // namespace qlt
