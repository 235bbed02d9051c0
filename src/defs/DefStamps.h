// DefStamps: the change stamps that controllers, comms and devices keep and
// that every definition address carries, and the change-notification flag
// word whose bits say which stamp moves.
#pragma once

#include <cstdint>

/// Bits of the flag word a definition passes up to its owner on a change.
enum DefChangeFlag : int32_t {
  kChangeDefinition = 0x01,   ///< a device's name or definition; a controller's name
  kChangeBlocks = 0x02,       ///< a device's blocks
  kChangeDeviceData = 0x04,   ///< other device data (the display editors)
  kChangeDeviceOther = 0x08,  ///< other device data
  kChangeDeviceList = 0x10,   ///< a comm's device list, or a device's address or scan mode
  kChangePortSettings = 0x20, ///< a comm's port settings
  kChangeNetService = 0x80,   ///< a controller's network services or published points
  kChangeCommList = 0x400,    ///< a controller's comm list
};
/// The bits with which a device on "InternalComm" touches its controller.
inline constexpr int32_t kChangeInternalDeviceMask = kChangeBlocks | kChangeDeviceData | kChangeDeviceOther;

/// The current local time as a 64-bit FILETIME: the value of every new stamp.
int64_t DefStampNow();
/// Replaces the clock behind DefStampNow (null puts the system clock back),
/// so that tests can tell which stamps a change moves.
void SetDefStampClock(int64_t (*clock)());

/// 16 bytes, zero when made. Comms and controllers keep two local FILETIMEs
/// (first, second); a device keeps its own layout in the same 16 bytes.
class DefStamps {
public:
  static constexpr int kSize = 16;

  DefStamps() = default;
  DefStamps(int64_t first, int64_t second) : first_(first), second_(second) {}

  void Clear() { first_ = second_ = 0; }
  int64_t First() const { return first_; }
  int64_t Second() const { return second_; }
  void SetFirst(int64_t v) { first_ = v; }
  void SetSecond(int64_t v) { second_ = v; }

  /// All 16 bytes equal.
  bool Equals(const DefStamps &o) const { return first_ == o.first_ && second_ == o.second_; }
  /// Bytes 0-7 equal.
  bool FirstEquals(const DefStamps &o) const { return first_ == o.first_; }
  /// Bytes 8-15 equal.
  bool SecondEquals(const DefStamps &o) const { return second_ == o.second_; }
  /// Either half differs.
  static bool Differs(const DefStamps &a, const DefStamps &b) { return !a.Equals(b); }
  bool operator==(const DefStamps &o) const { return Equals(o); }

  /// The 16 bytes in stored order (first, then second, little-endian).
  void ToBytes(uint8_t out[kSize]) const;
  static DefStamps FromBytes(const uint8_t in[kSize]);

  /// A comm's stamps after a change report: 0x20 renews the first stamp,
  /// 0x10 the second.
  void TakeCommChange(int32_t flags, int64_t now);
  /// A controller's stamps after a change report: 0x80 renews the first
  /// stamp, 0x400 the second; with runModeTwo (the controller's run mode is 2)
  /// any flag word above 1 also renews the first.
  void TakeControllerChange(int32_t flags, bool runModeTwo, int64_t now);

private:
  int64_t first_ = 0;
  int64_t second_ = 0;
};
