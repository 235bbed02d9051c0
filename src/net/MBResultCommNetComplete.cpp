/*
 * Keeps a finished serial RTU reply as a result of its own: the frame is copied in, and the PDU is
 * worked out from that copy when asked for.
 */
#include "net/MBResult.h"

#include <cstring>
#include <new>

namespace {

class MBResultCommNetComplete : public MBResult {
public:
  static constexpr int32_t kMaxFrame = 1024;

  MBResultCommNetComplete(const uint8_t *frame, int32_t length, int32_t address) : address_(address) {
    length_ = length < 0 || !frame ? 0 : length > kMaxFrame ? kMaxFrame : length;
    if (length_ > 0)
      std::memcpy(frame_, frame, static_cast<size_t>(length_));
  }
  const uint8_t *GetFrame() override { return frame_; }
  int32_t GetFrameLength() override { return length_; }
  int32_t IsComplete() override { return 1; }
  int32_t GetAddress() override { return address_; }
  const uint8_t *GetPDU() override { return frame_ + 1; }
  // A 7-byte frame has a PDU of 7 - 3 = 4 bytes; without the test, a frame of 2 bytes would give
  // -1.
  int32_t GetPDULength() override { return length_ < 3 ? 0 : length_ - 3; }
  int32_t GetStatus() override { return 1; }
  const char *GetErrorText() override { return ""; }

private:
  uint8_t frame_[kMaxFrame] = {};
  int32_t length_ = 0;
  int32_t address_;
};

} // namespace

MBResult *CreateMBResultCommNetComplete(const uint8_t *frame, int32_t length, int32_t address) {
  return new (std::nothrow) MBResultCommNetComplete(frame, length, address);
}
