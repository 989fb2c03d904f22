// Reading a text file by position: the next bytes of a file open for reading as
// text, whatever their values. A host that writes a record into a file that is
// also read as text (a BBS drop file) puts carriage returns and Ctrl-Z bytes
// inside its binary fields; this read takes them as data.
#pragma once

#include <cstdint>

#include "common/counted_string.h"
#include "common/file_object.h"
#include "common/location.h"

namespace qlt {

void ReadRawTextBytes(FileObject& file, std::uint8_t* chars, std::uint8_t& length, int capacity,
                      const CallSite& site);

// Takes the next N bytes of a text file open for reading, 13 and 26 included;
// fewer only where the file itself ends. A checked operation: a file not open
// for reading fails with 104.
template <int N>
void ReadRawText(FileObject& file, CountedString<N>& target,
                 const CallSite& site = CallSite::current()) {
  ReadRawTextBytes(file, target.chars, target.length, N, site);
}

}  // namespace qlt
