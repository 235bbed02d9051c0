// RtDeviceScanBuffer: the latest block values of one scanned device, laid
// out as the device's scan reply fills them. Little-endian:
//
//   0                   status word: 0 valid, 15 failed
//   4                   digital values, one bit per digital block, in
//                       32-bit words (bit k of byte k/8)
//   4 + digitalBytes    analog values, one float per analog block
//   size - overrideBytes manual-override flags, one bit per block that
//                       allows manual override, in 32-bit words
//
// The buffer keeps no lock: its owner guards it.
#pragma once

#include <cstdint>
#include <vector>

class DeviceDef;

/// The value of a point that is not available (bits FCF0BDC2).
inline constexpr float kScanFailedValue = -1e37f;

class RtDeviceScanBuffer {
public:
  /// The per-block tables hold this many blocks.
  static constexpr int kMaxBlocks = 256;
  static constexpr uint32_t kStatusValid = 0;
  static constexpr uint32_t kStatusFailed = 15;

  /// One block as the buffer sees it.
  struct Block {
    bool digital = false;
    bool manualOverride = false;
  };

  /// The layout of the blocks (at most kMaxBlocks are taken), zero-filled;
  /// time is the buffer's time.
  RtDeviceScanBuffer(const std::vector<Block> &blocks, int64_t time);
  /// The blocks of the device definition.
  static std::vector<Block> BlocksOf(DeviceDef &device);

  int BlockCount() const { return blockCount_; }
  int DigitalCount() const { return digitalCount_; }
  int AnalogCount() const { return analogCount_; }
  int DigitalBytes() const { return digitalBytes_; }
  int OverrideCount() const { return overrideCount_; }
  int OverrideBytes() const { return overrideBytes_; }
  int Size() const { return static_cast<int>(data_.size()); }
  uint8_t *Data() { return data_.data(); }
  const uint8_t *Data() const { return data_.data(); }
  /// The offset of the manual-override flags.
  int OverrideOffset() const { return Size() - overrideBytes_; }
  int64_t Time() const { return time_; }
  void SetTime(int64_t time) { time_ = time; }

  uint32_t Status() const;
  void SetStatus(uint32_t status);
  bool IsValid() const { return Status() == kStatusValid; }

  /// The failed value when the buffer is not valid or the position names no
  /// block; a digital block gives 1.0 or 0.0.
  float GetValue(int position) const;
  /// Nothing when the buffer is not valid or the position names no block.
  void SetValue(int position, float value);
  /// flags[position] = the block's manual flag for every block that allows
  /// manual override; other entries are left alone. flags holds BlockCount().
  void GetOverrides(uint8_t *flags) const;
  void SetOverride(int position, bool manual);
  /// Status 15, every digital bit 0, every analog value the failed value,
  /// the time; the manual flags stay.
  void MarkFailed(int64_t time);

private:
  bool Bit(int offset, int bit) const;
  void SetBit(int offset, int bit, bool on);

  int blockCount_ = 0;
  int digitalCount_ = 0;
  int analogCount_ = 0;
  int digitalBytes_ = 0;
  int overrideCount_ = 0;
  int overrideBytes_ = 0;
  std::vector<uint8_t> isDigital_;
  std::vector<int16_t> index_;
  std::vector<int16_t> overrideList_;
  std::vector<uint8_t> data_;
  int64_t time_ = 0;
};
