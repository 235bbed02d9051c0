/*
 * Supplies the time for new stamps from a replaceable clock, copies stamp pairs to and from 16 raw
 * bytes, and renews the halves that a change's flag bits select.
 */
#include "defs/DefStamps.h"

#include "base/FileTime.h"

#include <cstring>

namespace {
int64_t (*theStampClock)() = nullptr;
} // namespace

int64_t DefStampNow() { return theStampClock ? theStampClock() : static_cast<int64_t>(LocalFileTimeNow()); }

void SetDefStampClock(int64_t (*clock)()) { theStampClock = clock; }

void DefStamps::ToBytes(uint8_t out[kSize]) const {
  std::memcpy(out, &first_, 8);
  std::memcpy(out + 8, &second_, 8);
}

DefStamps DefStamps::FromBytes(const uint8_t in[kSize]) {
  DefStamps s;
  std::memcpy(&s.first_, in, 8);
  std::memcpy(&s.second_, in + 8, 8);
  return s;
}

void DefStamps::TakeCommChange(int32_t flags, int64_t now) {
  if (flags & kChangePortSettings)
    first_ = now;
  if (flags & kChangeDeviceList)
    second_ = now;
}

void DefStamps::TakeControllerChange(int32_t flags, bool runModeTwo, int64_t now) {
  // The comparison takes the whole word, not one bit: 0x01 alone leaves the stamp, while 0x02 or
  // 0x11 renews it.
  if ((flags & kChangeNetService) || (runModeTwo && flags > 1))
    first_ = now;
  if (flags & kChangeCommList)
    second_ = now;
}
