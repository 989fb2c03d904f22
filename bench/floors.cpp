// The floors the benchmarks hold the tools against: each job done by a plain
// loop, with the tools' own results byte for byte, in one of two ways.
//
//   calls     the system calls the tools made for each record before they read
//             and wrote through large buffers: CREATE reads the source in
//             blocks of 128 bytes and writes one 121-byte record per line;
//             REVERSE reads one record at a time and writes the text in blocks
//             of 128 bytes; QLZERO reads and writes back each record; RECMEND
//             reads each record, writes each sound one, and writes standard
//             output in blocks of 128 bytes.
//   buffered  the same work through 1 MiB buffers: the limit of the machine
//             for the job. These are plain loops over the buffers, a memcpy
//             a record and nothing between them and the system calls, so
//             that they are as fast as the yardstick (../shared/perf/bigbuf.c
//             of the project's shared tree) on the same input: a slower floor
//             would make the tools' ratios look better than they are.
//
// Both end RECMEND as the tool does: the copy handed to stable storage, put
// in the user file's place, the directory flushed.
//
//   qlt_floors calls|buffered CREATE compiled source
//   qlt_floors calls|buffered REVERSE compiled source
//   qlt_floors calls|buffered QLZERO user-file
//   qlt_floors calls|buffered RECMEND user-file
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRecord = 121;
constexpr int kTextLimit = 120;
constexpr int kFill = 119;
constexpr std::uint8_t kTextEnd = 26;
constexpr int kUserRecord = 45;
constexpr char kTemporary[] = "$$TEMP$$.$T$";
constexpr char kDeletedLine[] = "*** User Record Deleted ***\r\n";
constexpr char kCompletedLine[] = "-*- RECMEND completed -*-\r\n";

// A source read through a buffer of `size` bytes (pread at its own offset).
class Reader {
 public:
  Reader(int fd, std::size_t size) : fd_(fd), block_(size) {}

  // The next byte, or Ctrl-Z at the end of the file.
  std::uint8_t Peek() {
    if (taken_ == fill_ && !atEnd_) {
      const ssize_t got = pread(fd_, block_.data(), block_.size(), offset_);
      fill_ = got > 0 ? static_cast<std::size_t>(got) : 0;
      offset_ += static_cast<off_t>(fill_);
      taken_ = 0;
      atEnd_ = fill_ == 0;
    }
    return taken_ < fill_ ? block_[taken_] : kTextEnd;
  }
  void Take() { ++taken_; }

 private:
  int fd_;
  std::vector<std::uint8_t> block_;
  off_t offset_ = 0;
  std::size_t fill_ = 0;
  std::size_t taken_ = 0;
  bool atEnd_ = false;
};

// Output gathered in a buffer of `size` bytes and written (pwrite at its own
// offset, or write where there is none) whenever the next piece would not fit.
class Writer {
 public:
  Writer(int fd, std::size_t size, bool positioned) : fd_(fd), positioned_(positioned) {
    block_.reserve(size);
  }

  bool Put(const void* bytes, std::size_t count) {
    if (block_.size() + count > block_.capacity() && !Flush()) return false;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    block_.insert(block_.end(), p, p + count);
    return true;
  }
  bool Flush() {
    if (block_.empty()) return true;
    const ssize_t put = positioned_ ? pwrite(fd_, block_.data(), block_.size(), offset_)
                                    : write(fd_, block_.data(), block_.size());
    if (put != static_cast<ssize_t>(block_.size())) return false;
    offset_ += put;
    block_.clear();
    return true;
  }

 private:
  int fd_;
  bool positioned_;
  std::vector<std::uint8_t> block_;
  off_t offset_ = 0;
};

// A descriptor, closed when it goes.
struct Fd {
  explicit Fd(int descriptor) : fd(descriptor) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

struct Style {
  std::size_t readBlock;   // text read ahead, or records read at once
  std::size_t writeBlock;  // text or records gathered before a write
  bool perRecord;          // one read (and write) per record
};

constexpr Style kCalls = {128, 128, true};

// Records gathered for one write: per record with `calls`, else the buffer.
std::size_t RecordWriteBlock(const Style& style, int recordSize) {
  return style.perRecord ? static_cast<std::size_t>(recordSize) : style.writeBlock;
}

int Create(const Style& style, const char* compiledName, const char* sourceName) {
  const Fd sourceFd(open(sourceName, O_RDONLY));
  const Fd compiledFd(open(compiledName, O_RDWR | O_CREAT | O_TRUNC, 0666));
  if (sourceFd.fd < 0 || compiledFd.fd < 0) return 1;
  Reader source(sourceFd.fd, style.readBlock);
  Writer compiled(compiledFd.fd, RecordWriteBlock(style, kRecord), true);
  std::uint8_t record[kRecord] = {};
  do {
    int length = 0;
    for (std::uint8_t c = source.Peek(); length < kTextLimit && c != 13 && c != 10 && c != 26;
         c = source.Peek()) {
      record[1 + length++] = c;
      source.Take();
    }
    for (std::uint8_t c = source.Peek(); c != 26; c = source.Peek()) {
      source.Take();
      if (c == 13 || c == 10) {
        if (c == 13 && source.Peek() == 10) source.Take();
        break;
      }
    }
    while (length < kFill) record[1 + length++] = ' ';
    record[0] = static_cast<std::uint8_t>(length);
    if (!compiled.Put(record, kRecord)) return 101;
  } while (source.Peek() != 26);
  return compiled.Flush() ? 0 : 101;
}

int Reverse(const Style& style, const char* compiledName, const char* sourceName) {
  const Fd compiledFd(open(compiledName, O_RDWR));
  struct stat info;
  if (compiledFd.fd < 0 || fstat(compiledFd.fd, &info) != 0) return 1;
  const std::int64_t count = info.st_size / kRecord;
  const Fd sourceFd(open(sourceName, O_RDWR | O_CREAT | O_EXCL, 0666));
  if (sourceFd.fd < 0) return 1;
  Writer source(sourceFd.fd, style.writeBlock, true);
  const std::int64_t perRead =
      style.perRecord ? 1 : static_cast<std::int64_t>(style.readBlock / kRecord);
  std::vector<std::uint8_t> records(static_cast<std::size_t>(perRead * kRecord));
  static const std::uint8_t kLineEnd[] = {13, 10};
  for (std::int64_t index = 0; index < count; index += perRead) {
    const std::int64_t n = count - index < perRead ? count - index : perRead;
    if (pread(compiledFd.fd, records.data(), static_cast<std::size_t>(n * kRecord),
              index * kRecord) != n * kRecord) {
      return 100;
    }
    for (std::int64_t i = 0; i < n; ++i) {
      const std::uint8_t* record = records.data() + i * kRecord;
      const int length = record[0] < kTextLimit ? record[0] : kTextLimit;
      if (!source.Put(record + 1, static_cast<std::size_t>(length)) || !source.Put(kLineEnd, 2)) {
        return 101;
      }
    }
  }
  return source.Flush() ? 0 : 101;
}

// The records read at once: one, or as many as fill the buffer.
std::int64_t UserRecordsPerRead(const Style& style) {
  return style.perRecord ? 1 : static_cast<std::int64_t>(style.readBlock / kUserRecord);
}

int Qlzero(const Style& style, const char* userName) {
  const Fd file(open(userName, O_RDWR));
  const int fd = file.fd;
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return 1;
  const std::int64_t count = info.st_size / kUserRecord;
  const std::int64_t perRead = UserRecordsPerRead(style);
  std::vector<std::uint8_t> records(static_cast<std::size_t>(perRead * kUserRecord));
  for (std::int64_t index = 0; index < count; index += perRead) {
    const std::int64_t n = count - index < perRead ? count - index : perRead;
    const auto bytes = static_cast<std::size_t>(n * kUserRecord);
    if (pread(fd, records.data(), bytes, index * kUserRecord) != static_cast<ssize_t>(bytes)) {
      return 100;
    }
    for (std::int64_t i = 0; i < n; ++i) {
      std::uint8_t* record = records.data() + i * kUserRecord;
      for (int offset : {26, 27, 41, 42, 43, 44}) record[offset] = 0;
    }
    if (pwrite(fd, records.data(), bytes, index * kUserRecord) != static_cast<ssize_t>(bytes)) {
      return 101;
    }
  }
  return 0;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The repaired file, its records written, to stable storage with the user
// file's mode, then into the user file's place, and the directory to stable
// storage after the step, as the tool does it: 0, or the tool's exit code.
int TakeThePlace(Fd& temp, Fd& user, mode_t mode, const char* userName) {
  if (fsync(temp.fd) != 0 || fchmod(temp.fd, mode & 07777) != 0) return 101;
  close(temp.fd);
  temp.fd = -1;
  close(user.fd);
  user.fd = -1;
  if (rename(kTemporary, userName) != 0) return 5;
  const Fd directory(open(DirectoryOf(userName).c_str(), O_RDONLY | O_DIRECTORY));
  return directory.fd >= 0 && fsync(directory.fd) == 0 ? 0 : 101;
}

int Recmend(const Style& style, const char* userName) {
  Fd user(open(userName, O_RDONLY));
  Fd temp(open(kTemporary, O_RDWR | O_CREAT | O_TRUNC, 0600));
  const int userFd = user.fd;
  const int tempFd = temp.fd;
  struct stat info;
  if (userFd < 0 || tempFd < 0 || fstat(userFd, &info) != 0) return 1;
  const std::int64_t count = info.st_size / kUserRecord;
  const std::int64_t perRead = UserRecordsPerRead(style);
  std::vector<std::uint8_t> records(static_cast<std::size_t>(perRead * kUserRecord));
  Writer copy(tempFd, RecordWriteBlock(style, kUserRecord), true);
  Writer lines(STDOUT_FILENO, style.writeBlock, false);
  for (std::int64_t index = 0; index < count; index += perRead) {
    const std::int64_t n = count - index < perRead ? count - index : perRead;
    const auto bytes = static_cast<std::size_t>(n * kUserRecord);
    if (pread(userFd, records.data(), bytes, index * kUserRecord) != static_cast<ssize_t>(bytes)) {
      return 100;
    }
    for (std::int64_t i = 0; i < n; ++i) {
      const std::uint8_t* record = records.data() + i * kUserRecord;
      const bool kept = record[0] == 25 ? copy.Put(record, kUserRecord)
                                        : lines.Put(kDeletedLine, sizeof kDeletedLine - 1);
      if (!kept) return 101;
    }
  }
  if (!copy.Flush()) return 101;
  if (const int code = TakeThePlace(temp, user, info.st_mode, userName); code != 0) return code;
  if (!lines.Put(kCompletedLine, sizeof kCompletedLine - 1) || !lines.Flush()) return 101;
  return 0;
}

// ---- The buffered floors: plain loops, each block read and written whole.

constexpr std::size_t kBlock = std::size_t{1} << 20;

// Output gathered in a block and written at its own offset when full.
class BlockOut {
 public:
  explicit BlockOut(int fd) : fd_(fd), bytes_(new std::uint8_t[kBlock + 256]) {}
  ~BlockOut() { delete[] bytes_; }
  BlockOut(const BlockOut&) = delete;
  BlockOut& operator=(const BlockOut&) = delete;

  // Room for `count` more bytes (at most 256), writing the block when full.
  std::uint8_t* Room(std::size_t count) {
    if (fill_ + count > kBlock && !Flush()) return nullptr;
    return bytes_ + fill_;
  }
  void Took(std::size_t count) { fill_ += count; }
  bool Flush() {
    if (fill_ == 0) return true;
    if (pwrite(fd_, bytes_, fill_, offset_) != static_cast<ssize_t>(fill_)) return false;
    offset_ += static_cast<off_t>(fill_);
    fill_ = 0;
    return true;
  }

 private:
  int fd_;
  std::uint8_t* bytes_;
  std::size_t fill_ = 0;
  off_t offset_ = 0;
};

// A block of input, read whole.
struct BlockIn {
  BlockIn() : bytes(new std::uint8_t[kBlock]) {}
  ~BlockIn() { delete[] bytes; }
  BlockIn(const BlockIn&) = delete;
  BlockIn& operator=(const BlockIn&) = delete;
  std::uint8_t* bytes;
};

// Lines as the tool reads them: a line ends at CR LF, CR or LF, the text at
// Ctrl-Z or the file's end; each line's first 120 characters, filled out with
// blanks to 119, make a record; an empty text still makes one.
int CreateBuffered(const char* compiledName, const char* sourceName) {
  const Fd sourceFd(open(sourceName, O_RDONLY));
  const Fd compiledFd(open(compiledName, O_RDWR | O_CREAT | O_TRUNC, 0666));
  if (sourceFd.fd < 0 || compiledFd.fd < 0) return 1;
  BlockIn in;
  BlockOut out(compiledFd.fd);
  std::uint8_t record[kRecord] = {};
  int length = 0;
  bool skipLineFeed = false;  // a CR ended the block before
  bool lineOpen = true;       // the text's end closes a line that is open
  bool ended = false;
  auto put = [&] {
    if (length < kFill)
      std::memset(record + 1 + length, ' ', static_cast<std::size_t>(kFill - length));
    if (length < kFill) length = kFill;
    record[0] = static_cast<std::uint8_t>(length);
    std::uint8_t* room = out.Room(kRecord);
    if (room == nullptr) return false;
    std::memcpy(room, record, kRecord);
    out.Took(kRecord);
    length = 0;
    return true;
  };
  off_t offset = 0;
  while (!ended) {
    const ssize_t got = pread(sourceFd.fd, in.bytes, kBlock, offset);
    if (got < 0) return 100;
    if (got == 0) break;
    offset += got;
    const std::uint8_t* const bytes = in.bytes;
    ssize_t i = 0;
    if (skipLineFeed && bytes[0] == 10) i = 1;
    skipLineFeed = false;
    while (i < got) {
      // A stretch of ordinary characters (every line end and Ctrl-Z is below
      // 27), of which the line keeps what fits.
      ssize_t end = i;
      while (end < got && bytes[end] > kTextEnd) ++end;
      if (end > i) {
        lineOpen = true;
        const ssize_t room = kTextLimit - length;
        const ssize_t n = end - i < room ? end - i : room;
        std::memcpy(record + 1 + length, bytes + i, static_cast<std::size_t>(n));
        length += static_cast<int>(n);
        i = end;
        if (i == got) break;
      }
      const std::uint8_t c = bytes[i++];
      if (c == kTextEnd) {
        ended = true;
        break;
      }
      if (c == 13 || c == 10) {
        if (!put()) return 101;
        lineOpen = false;
        if (c == 13) {
          if (i == got)
            skipLineFeed = true;
          else if (bytes[i] == 10)
            ++i;
        }
        continue;
      }
      lineOpen = true;
      if (length < kTextLimit) record[1 + length++] = c;
    }
  }
  if (lineOpen && !put()) return 101;
  return out.Flush() ? 0 : 101;
}

int ReverseBuffered(const char* compiledName, const char* sourceName) {
  const Fd compiledFd(open(compiledName, O_RDWR));
  struct stat info;
  if (compiledFd.fd < 0 || fstat(compiledFd.fd, &info) != 0) return 1;
  const std::int64_t count = info.st_size / kRecord;
  const Fd sourceFd(open(sourceName, O_RDWR | O_CREAT | O_EXCL, 0666));
  if (sourceFd.fd < 0) return 1;
  BlockIn in;
  BlockOut out(sourceFd.fd);
  constexpr std::int64_t kPerRead = kBlock / kRecord;
  for (std::int64_t index = 0; index < count; index += kPerRead) {
    const std::int64_t n = count - index < kPerRead ? count - index : kPerRead;
    if (pread(compiledFd.fd, in.bytes, static_cast<std::size_t>(n * kRecord), index * kRecord) !=
        n * kRecord) {
      return 100;
    }
    for (const std::uint8_t* record = in.bytes; record < in.bytes + n * kRecord;
         record += kRecord) {
      const std::size_t length = record[0] < kTextLimit ? record[0] : kTextLimit;
      std::uint8_t* room = out.Room(length + 2);
      if (room == nullptr) return 101;
      std::memcpy(room, record + 1, length);
      room[length] = 13;
      room[length + 1] = 10;
      out.Took(length + 2);
    }
  }
  return out.Flush() ? 0 : 101;
}

int QlzeroBuffered(const char* userName) {
  const Fd file(open(userName, O_RDWR));
  struct stat info;
  if (file.fd < 0 || fstat(file.fd, &info) != 0) return 1;
  const std::int64_t count = info.st_size / kUserRecord;
  BlockIn in;
  constexpr std::int64_t kPerRead = kBlock / kUserRecord;
  for (std::int64_t index = 0; index < count; index += kPerRead) {
    const std::int64_t n = count - index < kPerRead ? count - index : kPerRead;
    const auto bytes = static_cast<std::size_t>(n * kUserRecord);
    if (pread(file.fd, in.bytes, bytes, index * kUserRecord) != static_cast<ssize_t>(bytes)) {
      return 100;
    }
    for (std::uint8_t* record = in.bytes; record < in.bytes + bytes; record += kUserRecord) {
      std::memset(record + 26, 0, 2);
      std::memset(record + 41, 0, 4);
    }
    if (pwrite(file.fd, in.bytes, bytes, index * kUserRecord) != static_cast<ssize_t>(bytes)) {
      return 101;
    }
  }
  return 0;
}

int RecmendBuffered(const char* userName) {
  Fd user(open(userName, O_RDONLY));
  Fd temp(open(kTemporary, O_RDWR | O_CREAT | O_TRUNC, 0600));
  struct stat info;
  if (user.fd < 0 || temp.fd < 0 || fstat(user.fd, &info) != 0) return 1;
  const std::int64_t count = info.st_size / kUserRecord;
  BlockIn in;
  BlockOut copy(temp.fd);
  // Standard output through a buffer of its own, written when full.
  static char lines[1 << 16];
  std::size_t linesFill = 0;
  constexpr std::size_t kDeleted = sizeof kDeletedLine - 1;
  constexpr std::int64_t kPerRead = kBlock / kUserRecord;
  for (std::int64_t index = 0; index < count; index += kPerRead) {
    const std::int64_t n = count - index < kPerRead ? count - index : kPerRead;
    const auto bytes = static_cast<std::size_t>(n * kUserRecord);
    if (pread(user.fd, in.bytes, bytes, index * kUserRecord) != static_cast<ssize_t>(bytes)) {
      return 100;
    }
    for (const std::uint8_t* record = in.bytes; record < in.bytes + bytes; record += kUserRecord) {
      if (record[0] == 25) {
        std::uint8_t* room = copy.Room(kUserRecord);
        if (room == nullptr) return 101;
        std::memcpy(room, record, kUserRecord);
        copy.Took(kUserRecord);
        continue;
      }
      if (linesFill + kDeleted > sizeof lines) {
        if (write(STDOUT_FILENO, lines, linesFill) != static_cast<ssize_t>(linesFill)) return 101;
        linesFill = 0;
      }
      std::memcpy(lines + linesFill, kDeletedLine, kDeleted);
      linesFill += kDeleted;
    }
  }
  if (!copy.Flush()) return 101;
  if (const int code = TakeThePlace(temp, user, info.st_mode, userName); code != 0) return code;
  std::memcpy(lines + linesFill, kCompletedLine, sizeof kCompletedLine - 1);
  linesFill += sizeof kCompletedLine - 1;
  return write(STDOUT_FILENO, lines, linesFill) == static_cast<ssize_t>(linesFill) ? 0 : 101;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const bool calls = std::strcmp(argv[1], "calls") == 0;
  if (!calls && std::strcmp(argv[1], "buffered") != 0) return 2;
  const std::string job = argv[2];
  if (!calls) {
    if (job == "CREATE" && argc == 5) return CreateBuffered(argv[3], argv[4]);
    if (job == "REVERSE" && argc == 5) return ReverseBuffered(argv[3], argv[4]);
    if (job == "QLZERO" && argc == 4) return QlzeroBuffered(argv[3]);
    if (job == "RECMEND" && argc == 4) return RecmendBuffered(argv[3]);
    return 2;
  }
  const Style& style = kCalls;
  if (job == "CREATE" && argc == 5) return Create(style, argv[3], argv[4]);
  if (job == "REVERSE" && argc == 5) return Reverse(style, argv[3], argv[4]);
  if (job == "QLZERO" && argc == 4) return Qlzero(style, argv[3]);
  if (job == "RECMEND" && argc == 4) return Recmend(style, argv[3]);
  return 2;
}
