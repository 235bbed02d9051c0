/*
 * Builds RTU frames, takes them apart and judges replies. BuildRTUFrame appends the CRC that
 * ParseRTUFrame checks, both through ModbusCRC16. RTUReplyLength reads a frame with its address,
 * so the function code is at index 1, while ReplyAnswersRequest takes bare PDUs with the code at
 * index 0.
 */
#include "net/MbTransBuf.h"

#include "base/ErrorHandler.h"
#include "net/ModbusCRC.h"

#include <cstring>

bool ParseRTUFrame(const uint8_t *frame, int length, MBTransBuffer *target, const char **error) {
  if (length < 0)
    return FailWithText(error, "Modbus Frame negative len");
  if (length < kRTUFrameMinLength || !frame)
    return FailWithText(error, "Modbus Frame too short");
  if (length > kRTUFrameMaxLength)
    return FailWithText(error, "Modbus Frame too long");
  // Low byte first: closing bytes 84 0A give 0x0A84.
  uint16_t carried = static_cast<uint16_t>(frame[length - 2] | frame[length - 1] << 8);
  if (ModbusCRC16(frame, length - 2) != carried)
    return FailWithText(error, "Modbus Frame CRC error");
  // Without a target the call only checks the frame.
  if (!target)
    return true;
  target->address_ = frame[0];
  // Address and CRC take 3 bytes, so the longest frame, 256, leaves 253 for the PDU, which fits
  // pdu_.
  target->length_ = length - 3;
  std::memcpy(target->pdu_, frame + 1, static_cast<size_t>(target->length_));
  return true;
}

bool MBTransRTUBuffer::BuildRTUFrame(MbTransBuf *source, const char **error) {
  int length = source ? source->GetPDULength() : 0;
  if (length > kRTUBuildMaxPDU)
    return FailWithText(error, "PDU Buffer too long");
  const uint8_t *pdu = source ? source->GetPDU() : nullptr;
  // A negative length or a missing PDU counts as no PDU, never as a copy.
  if (length < 1 || !pdu)
    return FailWithText(error, "PDU Buffer zero length");
  // Assembled aside, so a source that views this buffer's own bytes is read before they are
  // overwritten.
  uint8_t frame[kMbBufferSize];
  frame[0] = source->GetAddress();
  std::memcpy(frame + 1, pdu, static_cast<size_t>(length));
  uint16_t crc = ModbusCRC16(frame, length + 1);
  frame[length + 1] = static_cast<uint8_t>(crc & 0xFF);
  frame[length + 2] = static_cast<uint8_t>(crc >> 8);
  std::memcpy(frame_, frame, static_cast<size_t>(length + 3));
  // At most 250 + 3 = 253, which fits the 8-bit length.
  length_ = static_cast<uint8_t>(length + 3);
  return true;
}

int RTUReplyLength(const uint8_t *frame, int length) {
  if (!frame || length < 2)
    return 0;
  const uint8_t function = frame[1];
  if (function & 0x80)
    return 5;
  switch (function) {
  case 1:
  case 2:
  case 3:
  case 4:
  case 12:
  case 17:
  case 20:
  case 21:
  case 23:
    // Address, function, count and two CRC bytes make 5; a count of 4 gives 9.
    return length < 3 ? 0 : 5 + frame[2];
  case 5:
  case 6:
  case 11:
  case 15:
  case 16:
    return 8;
  case 7:
    return 5;
  case 22:
    return 10;
  case 24:
    return length < 4 ? 0 : 6 + (frame[2] << 8 | frame[3]);
  default:
    return -1;
  }
}

bool ReplyAnswersRequest(const uint8_t *request, int requestLength, const uint8_t *reply, int replyLength) {
  if (!request || !reply || requestLength < 1 || replyLength < 1)
    return false;
  const uint8_t function = request[0];
  if (reply[0] == (function | 0x80))
    return replyLength == 2;
  if (reply[0] != function)
    return false;
  // The 16-bit word at offset i of the request.
  auto word = [request](int i) { return request[i] << 8 | request[i + 1]; };
  // A read's byte count and the bytes it counts.
  auto counted = [reply, replyLength](int bytes) {
    // The length is compared first, so reply[1] is read only when it exists.
    return replyLength == 2 + bytes && reply[1] == static_cast<uint8_t>(bytes);
  };
  switch (function) {
  case 1:
  case 2:
    // The quantity is the word at offset 3, read only if 5 bytes are there. Ten coils need (10 +
    // 7) / 8 = 2 bytes.
    return requestLength < 5 || counted((word(3) + 7) / 8);
  case 3:
  case 4:
  case 23:
    return requestLength < 5 || counted(2 * word(3));
  case 5:
  case 6:
  case 15:
  case 16:
    return replyLength == 5;
  case 22:
    return replyLength == 7;
  default:
    return true;
  }
}
