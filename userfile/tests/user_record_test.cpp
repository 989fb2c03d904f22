#include "userfile/user_record.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qlt::userfile;

namespace {

UserRecord Patterned(std::uint8_t firstByte) {
  UserRecord record;
  record.bytes[0] = firstByte;
  for (int i = 1; i < UserRecord::kSize; ++i) record.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  return record;
}

TEST(UserRecordTest, OnlyAFullHeadTextLengthIsSound) {
  for (int first = 0; first <= 255; ++first) {
    EXPECT_EQ(IsSoundRecord(Patterned(static_cast<std::uint8_t>(first))), first == 25)
        << "first byte " << first;
  }
}

TEST(UserRecordTest, SoundnessLooksAtTheFirstByteAlone) {
  UserRecord zeros{};
  zeros.bytes[0] = 25;
  EXPECT_TRUE(IsSoundRecord(zeros));
  UserRecord ones;
  std::memset(ones.bytes, 0xFF, sizeof ones.bytes);
  ones.bytes[0] = 25;
  EXPECT_TRUE(IsSoundRecord(ones));
}

TEST(UserRecordTest, ClearingZeroesTheSixResetBytesAndKeepsTheRest) {
  const UserRecord before = Patterned(25);
  UserRecord after = before;
  ClearResetFields(after);
  for (int i = 0; i < UserRecord::kSize; ++i) {
    const bool resetByte = i == 26 || i == 27 || (i >= 41 && i <= 44);
    EXPECT_EQ(after.bytes[i], resetByte ? 0 : before.bytes[i]) << "offset " << i;
  }
  UserRecord twice = after;
  ClearResetFields(twice);
  EXPECT_EQ(std::memcmp(twice.bytes, after.bytes, UserRecord::kSize), 0);
}

}  // namespace
