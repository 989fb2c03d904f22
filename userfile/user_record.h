// The Quizlot game's user file: a plain sequence of 45-byte user records, no
// header, no trailer, no count stored anywhere. The game owns every byte of a
// record; the tools only test its first byte and zero its three reset fields,
// and carry everything else over byte for byte.
#pragma once

#include <cstdint>

namespace qlt::userfile {

// The game's user file, in the directory the sysop names.
inline constexpr char kUserFileName[] = "QUIZLOT.USR";

// One record, held as its 45 bytes, the same in memory as on disk. The 16-bit
// fields are little-endian and two of them start at odd offsets, so they are
// reached by offset, never through a structure of their own.
struct UserRecord {
  static constexpr int kSize = 45;

  // The head text: a counted string of 25 characters, its length byte first.
  static constexpr int kHeadTextOffset = 0;
  static constexpr int kHeadTextCapacity = 25;
  static constexpr int kResetField1Offset = 26;
  // 13 bytes of the game's between the first reset field and the other two.
  static constexpr int kKeptBytesOffset = 28;
  static constexpr int kKeptBytesSize = 13;
  static constexpr int kResetField2Offset = 41;
  static constexpr int kResetField3Offset = 43;
  static constexpr int kResetFieldSize = 2;

  std::uint8_t bytes[kSize];
};

static_assert(sizeof(UserRecord) == UserRecord::kSize);
static_assert(UserRecord::kKeptBytesOffset + UserRecord::kKeptBytesSize ==
              UserRecord::kResetField2Offset);
static_assert(UserRecord::kResetField3Offset + UserRecord::kResetFieldSize == UserRecord::kSize);

// A record is sound when the length byte of its head text is exactly 25, the
// text filling its whole capacity. Nothing else in the record is tested.
constexpr bool IsSoundRecord(const std::uint8_t* bytes) {
  return bytes[UserRecord::kHeadTextOffset] == UserRecord::kHeadTextCapacity;
}
constexpr bool IsSoundRecord(const UserRecord& record) { return IsSoundRecord(record.bytes); }

// Sets the three reset fields to zero; the other 39 bytes stay as they were.
constexpr void ClearResetFields(std::uint8_t* bytes) {
  constexpr int kOffsets[] = {UserRecord::kResetField1Offset, UserRecord::kResetField2Offset,
                              UserRecord::kResetField3Offset};
  for (int offset : kOffsets) {
    for (int i = 0; i < UserRecord::kResetFieldSize; ++i) bytes[offset + i] = 0;
  }
}
constexpr void ClearResetFields(UserRecord& record) { ClearResetFields(record.bytes); }

}  // namespace qlt::userfile
