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
//             for the job.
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
constexpr Style kBuffered = {1 << 20, 1 << 20, false};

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
      if (!source.Put(record + 1, static_cast<std::size_t>(length)) ||
          !source.Put(kLineEnd, 2)) {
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
    if (pread(userFd, records.data(), bytes, index * kUserRecord) !=
        static_cast<ssize_t>(bytes)) {
      return 100;
    }
    for (std::int64_t i = 0; i < n; ++i) {
      const std::uint8_t* record = records.data() + i * kUserRecord;
      const bool kept = record[0] == 25 ? copy.Put(record, kUserRecord)
                                        : lines.Put(kDeletedLine, sizeof kDeletedLine - 1);
      if (!kept) return 101;
    }
  }
  if (!copy.Flush() || fsync(tempFd) != 0 || fchmod(tempFd, info.st_mode & 07777) != 0) {
    return 101;
  }
  close(temp.fd);
  temp.fd = -1;
  close(user.fd);
  user.fd = -1;
  if (rename(kTemporary, userName) != 0) return 5;
  const Fd directory(open(DirectoryOf(userName).c_str(), O_RDONLY | O_DIRECTORY));
  if (directory.fd < 0 || fsync(directory.fd) != 0) return 101;
  if (!lines.Put(kCompletedLine, sizeof kCompletedLine - 1) || !lines.Flush()) return 101;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const bool calls = std::strcmp(argv[1], "calls") == 0;
  if (!calls && std::strcmp(argv[1], "buffered") != 0) return 2;
  const Style& style = calls ? kCalls : kBuffered;
  const std::string job = argv[2];
  if (job == "CREATE" && argc == 5) return Create(style, argv[3], argv[4]);
  if (job == "REVERSE" && argc == 5) return Reverse(style, argv[3], argv[4]);
  if (job == "QLZERO" && argc == 4) return Qlzero(style, argv[3]);
  if (job == "RECMEND" && argc == 4) return Recmend(style, argv[3]);
  return 2;
}
