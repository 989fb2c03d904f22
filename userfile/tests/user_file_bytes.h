// User files as exact bytes, for the tests of the reset and the repair: records
// whose every byte is known and differs from its neighbours', so a byte that
// moves, goes missing or is zeroed where it should not be shows.
#pragma once

#include <cstdint>
#include <string>

#include "userfile/user_record.h"

namespace user_file_bytes {

using namespace qlt::userfile;

// Record `index` of a test file with the given first byte (25: sound). Every
// other byte is non-zero and depends on the index and the offset.
inline std::string Record(std::uint32_t index, std::uint8_t firstByte = 25) {
  std::string record(UserRecord::kSize, '\0');
  record[0] = static_cast<char>(firstByte);
  for (int offset = 1; offset < UserRecord::kSize; ++offset) {
    const std::uint32_t mixed = index * 131u + static_cast<std::uint32_t>(offset) * 7u;
    record[offset] = static_cast<char>(1 + mixed % 255);
  }
  return record;
}

// The same bytes with the three reset fields at zero.
inline std::string Cleared(std::string records) {
  for (std::size_t start = 0; start + UserRecord::kSize <= records.size();
       start += UserRecord::kSize) {
    UserRecord record;
    records.copy(reinterpret_cast<char*>(record.bytes), UserRecord::kSize, start);
    ClearResetFields(record);
    records.replace(start, UserRecord::kSize, reinterpret_cast<const char*>(record.bytes),
                    UserRecord::kSize);
  }
  return records;
}

// A file of `count` records in which every `damagedEvery`-th one (0: none) is
// damaged, its first byte cycling through values other than 25.
inline std::string Records(std::uint32_t count, std::uint32_t damagedEvery = 0) {
  static constexpr std::uint8_t kDamagedMarks[] = {0, 24, 26, 255, 1, 200};
  std::string file;
  file.reserve(static_cast<std::size_t>(count) * UserRecord::kSize);
  for (std::uint32_t i = 0; i < count; ++i) {
    const bool damaged = damagedEvery != 0 && i % damagedEvery == damagedEvery - 1;
    file += Record(i, damaged ? kDamagedMarks[i % sizeof kDamagedMarks] : 25);
  }
  return file;
}

// The sound records of a file, in order, without a trailing fragment.
inline std::string SoundRecords(const std::string& file) {
  std::string kept;
  for (std::size_t start = 0; start + UserRecord::kSize <= file.size();
       start += UserRecord::kSize) {
    if (static_cast<std::uint8_t>(file[start]) == 25) kept += file.substr(start, UserRecord::kSize);
  }
  return kept;
}

// The number of damaged whole records of a file.
inline std::size_t DamagedCount(const std::string& file) {
  std::size_t damaged = 0;
  for (std::size_t start = 0; start + UserRecord::kSize <= file.size();
       start += UserRecord::kSize) {
    if (static_cast<std::uint8_t>(file[start]) != 25) ++damaged;
  }
  return damaged;
}

}  // namespace user_file_bytes
