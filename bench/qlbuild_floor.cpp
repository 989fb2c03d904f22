// The floor for QLBUILD's benchmark: a plain loop that does the system calls
// QLBUILD does for each record and nothing else. CREATE reads the source in
// blocks of 128 bytes (pread) and writes one 121-byte record per line
// (pwrite); REVERSE reads one record per pread and writes the text in blocks
// of 128 bytes (pwrite).
//   qlbuild_floor CREATE compiled source
//   qlbuild_floor REVERSE compiled source
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr int kBlock = 128;
constexpr int kRecord = 121;
constexpr int kTextLimit = 120;
constexpr int kFill = 119;

struct Reader {
  explicit Reader(int handle) : fd(handle) {}

  int fd;
  std::int64_t offset = 0;
  std::uint8_t block[kBlock] = {};
  int fill = 0;
  int taken = 0;
  bool atEnd = false;

  // The next byte, or 26 at the end of the file.
  std::uint8_t Peek() {
    if (taken == fill && !atEnd) {
      ssize_t got = pread(fd, block, kBlock, offset);
      fill = got > 0 ? static_cast<int>(got) : 0;
      offset += fill;
      taken = 0;
      atEnd = fill == 0;
    }
    return taken < fill ? block[taken] : 26;
  }
};

int Create(const char* compiledName, const char* sourceName) {
  Reader source(open(sourceName, O_RDONLY));
  int compiled = open(compiledName, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (source.fd < 0 || compiled < 0) return 1;
  std::uint8_t record[kRecord] = {};
  std::int64_t position = 0;
  do {
    int length = 0;
    for (std::uint8_t c = source.Peek(); length < kTextLimit && c != 13 && c != 26;
         c = source.Peek()) {
      record[1 + length++] = c;
      ++source.taken;
    }
    for (std::uint8_t c = source.Peek(); c != 26; c = source.Peek()) {
      ++source.taken;
      if (c == 13) {
        if (source.Peek() == 10) ++source.taken;
        break;
      }
    }
    while (length < kFill) record[1 + length++] = ' ';
    record[0] = static_cast<std::uint8_t>(length);
    if (pwrite(compiled, record, kRecord, position) != kRecord) return 101;
    position += kRecord;
  } while (source.Peek() != 26);
  close(compiled);
  close(source.fd);
  return 0;
}

int Reverse(const char* compiledName, const char* sourceName) {
  int compiled = open(compiledName, O_RDWR);
  struct stat info;
  if (compiled < 0 || fstat(compiled, &info) != 0) return 1;
  const std::int64_t count = info.st_size / kRecord;
  int source = open(sourceName, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (source < 0) return 1;
  std::uint8_t record[kRecord];
  std::uint8_t block[kBlock];
  int fill = 0;
  std::int64_t written = 0;
  auto put = [&](const std::uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i) {
      block[fill++] = bytes[i];
      if (fill == kBlock) {
        if (pwrite(source, block, kBlock, written) != kBlock) return false;
        written += kBlock;
        fill = 0;
      }
    }
    return true;
  };
  static const std::uint8_t kLineEnd[] = {13, 10};
  for (std::int64_t index = 0; index < count; ++index) {
    if (pread(compiled, record, kRecord, index * kRecord) != kRecord) return 100;
    const int length = record[0] < kTextLimit ? record[0] : kTextLimit;
    if (!put(record + 1, length) || !put(kLineEnd, 2)) return 101;
  }
  if (fill > 0 && pwrite(source, block, static_cast<std::size_t>(fill), written) != fill) return 101;
  close(compiled);
  close(source);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  if (std::strcmp(argv[1], "CREATE") == 0) return Create(argv[2], argv[3]);
  if (std::strcmp(argv[1], "REVERSE") == 0) return Reverse(argv[2], argv[3]);
  return 2;
}
