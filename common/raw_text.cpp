#include "common/raw_text.h"

#include <cstddef>

#include "common/checked.h"
#include "common/error_numbers.h"
#include "common/installed_host.h"

namespace qlt {

namespace {

// Takes what the text buffer still holds, then reads the rest straight from
// the file at the position behind the buffer. A short read is the file's end,
// which later text reads then see as Ctrl-Z.
int TakeBytes(FileObject& file, std::uint8_t* chars, std::uint8_t& length, int capacity) {
  if (file.state != FileState::kTextReading) return error::kNotOpenForInput;
  int taken = 0;
  while (taken < capacity && file.bufferTaken < file.bufferFill) {
    chars[taken++] = file.buffer[file.bufferTaken++];
  }
  if (taken < capacity && !file.atEnd) {
    std::size_t got = 0;
    int error = TheHost().readAt(file.handle, file.position, chars + taken,
                                     static_cast<std::size_t>(capacity - taken), &got);
    file.position += static_cast<std::int64_t>(got);
    taken += static_cast<int>(got);
    if (error != 0) return error;
    file.atEnd = taken < capacity;
  }
  length = static_cast<std::uint8_t>(taken);
  return 0;
}

}  // namespace

void ReadRawTextBytes(FileObject& file, std::uint8_t* chars, std::uint8_t& length, int capacity,
                      const CallSite& site) {
  Check(BeginChecked("ReadRawText", site), site);
  Check(TakeBytes(file, chars, length, capacity), site);
}

}  // namespace qlt
