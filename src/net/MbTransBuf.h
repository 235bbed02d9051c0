// Modbus RTU frames: the buffers through which an address and a PDU are
// passed around, and the one place where a frame is built and checked.
//
// RTU frame: address (1 byte), PDU (function code first), CRC-16/MODBUS of
// every byte before it, low byte first. Frames accepted are 4 to 256 bytes
// long; frames built carry a PDU of 1 to 250 bytes (at most 253 bytes).
#pragma once

#include <cstdint>

inline constexpr int kRTUFrameMinLength = 4;
inline constexpr int kRTUFrameMaxLength = 256;
inline constexpr int kRTUBuildMaxPDU = 250;
/// Room of the PDU and frame buffers.
inline constexpr int kMbBufferSize = 259;

/// Anything that holds a device address and a PDU.
class MbTransBuf {
public:
  virtual ~MbTransBuf() = default;
  virtual uint8_t GetAddress() = 0;
  /// The PDU bytes, function code first.
  virtual const uint8_t *GetPDU() = 0;
  virtual int GetPDULength() = 0;
};

/// A view of a PDU in the caller's memory.
class MbTransBufWrapper : public MbTransBuf {
public:
  MbTransBufWrapper(uint8_t address, const uint8_t *pdu, int length)
      : address_(address), pdu_(pdu), length_(length) {}
  uint8_t GetAddress() override { return address_; }
  const uint8_t *GetPDU() override { return pdu_; }
  int GetPDULength() override { return length_; }

private:
  uint8_t address_;
  const uint8_t *pdu_;
  int length_;
};

/// An address and a PDU of its own: what ParseRTUFrame fills.
class MBTransBuffer : public MbTransBuf {
public:
  uint8_t GetAddress() override { return address_; }
  const uint8_t *GetPDU() override { return pdu_; }
  int GetPDULength() override { return length_; }
  /// The PDU's first byte (0 while the PDU is empty).
  virtual uint8_t GetFunctionCode() { return length_ > 0 ? pdu_[0] : 0; }

private:
  friend bool ParseRTUFrame(const uint8_t *, int, MBTransBuffer *, const char **);
  uint8_t address_ = 0;
  uint8_t pdu_[kMbBufferSize] = {};
  int length_ = 0;
};

/// A complete RTU frame: what BuildRTUFrame fills, ready to send.
class MBTransRTUBuffer : public MbTransBuf {
public:
  uint8_t GetAddress() override { return frame_[0]; }
  const uint8_t *GetPDU() override { return frame_ + 1; }
  /// The frame length minus address and CRC (0 for a frame under 3 bytes).
  int GetPDULength() override { return length_ < 3 ? 0 : length_ - 3; }

  /// Fills the buffer with the frame of the source's address and PDU. False
  /// with a constant text in *error (when given) for a PDU of more than 250
  /// bytes ("PDU Buffer too long") or of none ("PDU Buffer zero length");
  /// the buffer is then unchanged.
  bool BuildRTUFrame(MbTransBuf *source, const char **error);

  const uint8_t *FrameBytes() const { return frame_; }
  int FrameLength() const { return length_; }

private:
  uint8_t length_ = 0;
  uint8_t frame_[kMbBufferSize] = {};
};

/// Checks one received frame and copies its address and PDU into target.
/// False with a constant text in *error (when given), target unchanged, for
/// a negative length ("Modbus Frame negative len"), fewer than 4 bytes
/// ("Modbus Frame too short"), more than 256 ("Modbus Frame too long") or a
/// CRC that does not match ("Modbus Frame CRC error").
bool ParseRTUFrame(const uint8_t *frame, int length, MBTransBuffer *target, const char **error);

/// The length, address and CRC included, that a reply frame of a standard
/// Modbus function has by its function code and, where the reply carries
/// one, its byte count: an exception reply 5; functions 1-4, 12, 17, 20, 21
/// and 23 5 plus the byte count; 5, 6, 11, 15 and 16 8; 7 5; 22 10; 24 6
/// plus its 16-bit byte count. 0 while too few bytes are in to tell; -1 for
/// any other function, whose reply ends only at the line's silence.
int RTUReplyLength(const uint8_t *frame, int length);

/// Whether a reply PDU can be the answer to a request PDU (function code
/// first in both): the request's function with the length the request
/// implies, or its exception (function code with bit 7 set, one exception
/// code). A read of N coils or inputs (1, 2) carries a byte count of
/// (N + 7) / 8 and that many bytes, a read of N registers (3, 4, and the
/// read half of 23) 2N; a write (5, 6, 15, 16) is answered by an echo of 4
/// bytes, a mask write (22) of 6. Any other function (the device commands
/// among them) is checked by its code alone, and so is a read too short to
/// give its count.
bool ReplyAnswersRequest(const uint8_t *request, int requestLength, const uint8_t *reply, int replyLength);
