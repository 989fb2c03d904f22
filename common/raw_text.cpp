#include "common/raw_text.h"

#include "common/checked.h"
#include "common/error_numbers.h"
#include "common/installed_host.h"

namespace qlt {

void ReadRawTextBytes(FileObject& file, std::uint8_t* chars, std::uint8_t& length, int capacity,
                      const CallSite& site) {
  Check(BeginChecked("ReadRawText", site), site);
  Check(TakeRawTextBytes(file, chars, length, capacity), site);
}

}  // namespace qlt
