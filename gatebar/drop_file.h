// PCBOARD.SYS, the drop file the host writes for each node, as the door lock
// reads it: a binary record whose first 125 bytes are taken by position, so
// that bytes 13 and 26 in its binary fields (record number, minutes left,
// conference bitmaps) are data like any other.
#pragma once

#include "common/counted_string.h"
#include "gatebar/lock_steps.h"

namespace qlt::gatebar {

namespace drop_file {
constexpr int kLineCapacity = 125;
constexpr int kNamePosition = 85;  // 25 bytes, the filling after the name included
constexpr int kNameWidth = 25;
constexpr int kNodePosition = 112;  // one byte whose value is the node number
}  // namespace drop_file

using DropFileLine = CountedString<drop_file::kLineCapacity>;

// Opens the drop file at `path`, takes its first 125 bytes (fewer when the file
// is shorter) and closes it. Only a regular file is read: a named pipe or a
// device would hold the door's turn while the run waits on it. False when the
// file changed while it was read (the host on that node writing it): the line
// may then hold parts of two callers.
bool ReadDropFileLine(TextView path, DropFileLine& line);

// The user's name and the node byte; shorter or empty only where the file
// ends before them.
UserName UserNameOf(const DropFileLine& line);
NodeByte NodeOf(const DropFileLine& line);

}  // namespace qlt::gatebar
