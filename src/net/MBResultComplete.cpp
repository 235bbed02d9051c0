// The complete result of a network transport: a self-contained copy of the
// reply frame with its PDU inside it.
#include "net/MBResult.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

class MBResultCompleteCopy : public MBResult {
public:
  static constexpr int32_t kMaxFrame = 1024;

  MBResultCompleteCopy(const uint8_t *frame, int32_t length, int32_t address, int32_t pduOffset, int32_t pduLength)
      : address_(address) {
    // Later bounds use this shortened length, so a 1500-byte frame counts as 1024 bytes and its
    // PDU cannot reach past the copy.
    length_ = !frame || length < 0 ? 0 : std::min(length, kMaxFrame);
    if (length_ > 0)
      std::memcpy(frame_, frame, static_cast<size_t>(length_));
    // The offset is clamped first because the length's upper bound depends on it: with 0 <=
    // pduOffset_ <= length_, the bound is never negative, as std::clamp needs. A 9-byte frame with
    // offset 7 and PDU length 5 ends up with a PDU of 2 bytes.
    pduOffset_ = std::clamp(pduOffset, 0, length_);
    pduLength_ = std::clamp(pduLength, 0, length_ - pduOffset_);
  }
  const uint8_t *GetFrame() override { return frame_; }
  int32_t GetFrameLength() override { return length_; }
  int32_t IsComplete() override { return 1; }
  int32_t GetAddress() override { return address_; }
  const uint8_t *GetPDU() override { return frame_ + pduOffset_; }
  int32_t GetPDULength() override { return pduLength_; }
  int32_t GetStatus() override { return 1; }
  const char *GetErrorText() override { return ""; }

private:
  uint8_t frame_[kMaxFrame] = {};
  int32_t length_ = 0;
  int32_t address_;
  int32_t pduOffset_ = 0;
  int32_t pduLength_ = 0;
};

} // namespace

MBResult *CreateMBResultComplete(const uint8_t *frame, int32_t length, int32_t address, int32_t pduOffset,
                                 int32_t pduLength) {
  return new (std::nothrow) MBResultCompleteCopy(frame, length, address, pduOffset, pduLength);
}
