#include "common/counted_string.h"

#include <gtest/gtest.h>

#include <string>

using namespace qlt;

namespace {

template <int N>
std::string Str(const CountedString<N>& s) {
  return std::string(reinterpret_cast<const char*>(s.chars), s.length);
}

template <int N>
CountedString<N> Make(const std::string& text) {
  CountedString<N> s;
  StoreText(s, TextView(reinterpret_cast<const std::uint8_t*>(text.data()),
                        static_cast<int>(text.size())));
  return s;
}

TEST(StoreText, KeepsTheFirstNCharactersAndLeavesTheBytesBehind) {
  CountedString<5> s;
  StoreText(s, "ABCDEFGH");
  EXPECT_EQ(s.length, 5);
  EXPECT_EQ(Str(s), "ABCDE");
  StoreText(s, "");
  EXPECT_EQ(s.length, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.chars), 5), "ABCDE");
  StoreText(s, "xy");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.chars), 5), "xyCDE");
}

TEST(JoinText, StopsAt255Characters) {
  auto a = Make<255>(std::string(200, 'a'));
  auto b = Make<255>(std::string(100, 'b'));
  Text255 joined = JoinText(a, b);
  EXPECT_EQ(Str(joined), std::string(200, 'a') + std::string(55, 'b'));
  EXPECT_EQ(Str(JoinText("C:\\DOOR", "\\", "GATEBAR.LOK")), "C:\\DOOR\\GATEBAR.LOK");
  CountedString<10> cut;
  StoreText(cut, JoinText("0123456", "789AB"));
  EXPECT_EQ(Str(cut), "0123456789");
}

TEST(SliceText, FollowsTheIndexAndCountRules) {
  struct Case {
    std::int16_t index;
    std::int16_t count;
    const char* expected;
  } cases[] = {
      {1, 3, "abc"}, {0, 3, "abc"}, {-7, 2, "ab"},  {4, 2, "de"}, {5, 1, "e"},
      {6, 1, ""},    {300, 5, ""},  {3, 99, "cde"}, {2, -1, ""},  {2, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(SliceText("abcde", c.index, c.count)), c.expected)
        << "index " << c.index << " count " << c.count;
  }
}

TEST(TextEquals, ComparesLengthAndBytesOnly) {
  EXPECT_TRUE(TextEquals("JOHN", "JOHN"));
  EXPECT_FALSE(TextEquals("John", "JOHN"));
  EXPECT_FALSE(TextEquals("JOHN", "JOHN "));
  EXPECT_TRUE(TextEquals("", ""));
  // The bytes behind the text play no part.
  CountedString<8> a = Make<8>("ABCDEFGH");
  CountedString<8> b = Make<8>("ABCxxxxx");
  StoreText(a, "ABC");
  StoreText(b, "ABC");
  EXPECT_TRUE(TextEquals(a, b));
}

TEST(CountedString, ALengthByteAboveTheCapacityGivesTheWholeCapacity) {
  // As a record read from a damaged file may hold.
  CountedString<5> s = Make<5>("abcde");
  s.length = 200;
  EXPECT_EQ(TextView(s).length, 5);
  EXPECT_TRUE(TextEquals(s, "abcde"));
  UpperCaseText(s);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.chars), 5), "ABCDE");
  EXPECT_EQ(Str(JoinText(s, "!")), "ABCDE!");
}

TEST(UpperCaseChar, ChangesOnlyTheLettersAToZ) {
  for (int c = 0; c < 256; ++c) {
    int expected = (c >= 'a' && c <= 'z') ? c - 32 : c;
    EXPECT_EQ(UpperCaseChar(static_cast<std::uint8_t>(c)), expected) << c;
  }
}

}  // namespace
