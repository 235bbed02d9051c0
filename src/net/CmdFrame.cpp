/*
 * Turns a command and its payload into the bytes sent to a device, and received bytes back into
 * both, in one buffer reused from call to call. Build takes the checksum over the plain bytes and
 * enciphers last; Parse deciphers first and then checks length and checksum. The first 16 bytes
 * stay in clear, so flags, length and checksum are readable without the password. After an
 * enciphered Build the buffer holds cipher text where the command and payload were.
 */
#include "net/CmdFrame.h"

#include "base/Blob.h"
#include "base/BlobCipher.h"
#include "base/TextUtils.h"
#include "net/ModbusCRC.h"
#include "net/voTime.h"

#include <cstring>

namespace {
constexpr int kVersionAt = 0;
constexpr int kFlagsAt = 4;
constexpr int kLengthAt = 8;
constexpr int kChecksumAt = 12;
constexpr int kCommandAt = 16;
constexpr int kTimeAt = 20;
constexpr int32_t kInitialCapacity = 1532;
constexpr int32_t kSpare = 16;

// The devices pad with zeros to the next whole block and add a whole block
// of zeros when the bytes already fill their last one (an empty payload
// makes 32 bytes of cipher text).
int32_t CipherLength(int32_t plain) { return (plain / 16 + 1) * 16; }
} // namespace

CmdFrame::CmdFrame() : buffer_(kInitialCapacity + kSpare, 0) {
  SetField(kVersionAt, kVersion);
  size_ = kHeaderSize;
}

// Growing discards the contents and invalidates pointers from Data and Payload, so callers reserve
// before they write anything. The buffer never shrinks.
void CmdFrame::Reserve(int32_t bytes) {
  if (static_cast<size_t>(bytes) > buffer_.size())
    buffer_.assign(static_cast<size_t>(bytes) + kSpare, 0);
}

// Puts the value together byte by byte, lowest first, so the result depends neither on the host's
// byte order nor on alignment.
uint32_t CmdFrame::Field(int offset) const {
  const uint8_t *p = buffer_.data() + offset;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void CmdFrame::SetField(int offset, uint32_t value) {
  uint8_t *p = buffer_.data() + offset;
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t CmdFrame::Command() const { return Field(kCommandAt); }

int32_t CmdFrame::PayloadLength() const { return static_cast<int32_t>(Field(kLengthAt)); }

bool CmdFrame::Fail(const char **error) {
  if (error)
    *error = ErrorText();
  return false;
}

// The payload must not lie in this frame's own buffer, which may be reallocated before the copy.
void CmdFrame::Build(uint32_t command, const char *password, const uint8_t *payload, int32_t length) {
  if (length < 0 || !payload)
    length = 0;
  const bool encipher = !IsBlank(password);
  // Room for the plain frame and for the cipher text of its zero-padded tail.
  Reserve(kClearSize + CipherLength(length + kHeaderSize - kClearSize));
  SetField(kVersionAt, kVersion);
  SetField(kFlagsAt, 0);
  SetField(kLengthAt, static_cast<uint32_t>(length));
  SetField(kChecksumAt, 0);
  SetField(kCommandAt, command);
  const uint64_t now = voUtcMicroseconds() * 10; // FILETIME: 100 ns units since 1601
  SetField(kTimeAt, static_cast<uint32_t>(now));
  SetField(kTimeAt + 4, static_cast<uint32_t>(now >> 32));
  if (length > 0)
    std::memcpy(buffer_.data() + kHeaderSize, payload, static_cast<size_t>(length));
  // Command, time stamp and the rest of the header's second half count too: a payload of 17 bytes
  // gives 33 covered bytes.
  const int32_t covered = length + kHeaderSize - kClearSize;
  SetField(kChecksumAt, ModbusCRC16(buffer_.data() + kClearSize, covered));
  size_ = length + kHeaderSize;
  if (!encipher)
    return;
  const int32_t padded = CipherLength(covered);
  // Clears what an earlier, longer frame may have left there. 33 covered bytes are padded to 48,
  // which makes a frame of 64.
  std::memset(buffer_.data() + kClearSize + covered, 0, static_cast<size_t>(padded - covered));
  BlobWrapper plain(buffer_.data() + kClearSize, padded);
  BlobSelfDel cipher = EncryptBlobWithPassword(&plain, password);
  if (cipher.Size() != padded)
    return; // cannot happen with a password that is not blank
  std::memcpy(buffer_.data() + kClearSize, cipher.Data(), static_cast<size_t>(padded));
  SetField(kFlagsAt, kFlagEnciphered);
  size_ = kClearSize + padded;
}

bool CmdFrame::Parse(const uint8_t *bytes, int32_t length, const char *password, const char **error) {
  if (!bytes || length < kHeaderSize) {
    SetError("Frame len=%d", bytes ? length : 0);
    return Fail(error);
  }
  // The deciphered tail may be longer than what came (a cut block).
  Reserve(kClearSize + RoundUp16(length - kClearSize));
  std::memcpy(buffer_.data(), bytes, static_cast<size_t>(length));
  size_ = length;
  const bool havePassword = !IsBlank(password);
  const bool enciphered = Field(kFlagsAt) == kFlagEnciphered;
  if (enciphered) {
    if (!havePassword) {
      SetError("Device has no password");
      return Fail(error);
    }
    // A cut last block is filled with zeros to give the cipher whole blocks: 60 bytes received
    // leave a tail of 44, padded to 48.
    const int32_t tail = length - kClearSize;
    const int32_t padded = RoundUp16(tail);
    std::memset(buffer_.data() + length, 0, static_cast<size_t>(padded - tail));
    BlobWrapper cipher(buffer_.data() + kClearSize, padded);
    BlobSelfDel plain = DecryptBlobWithPassword(&cipher, password);
    if (plain.Size() == padded)
      std::memcpy(buffer_.data() + kClearSize, plain.Data(), static_cast<size_t>(padded));
    SetField(kFlagsAt, 0);
  } else if (havePassword && Command() != kCmdIdentity && Command() != kCmdModbusPassThrough) {
    // A frame in clear is refused when a password is set, except for the two commands tested
    // above, whose code can be read because nothing is enciphered.
    SetError("Wrong Password");
    return Fail(error);
  }
  // The checksum covers the payload the header announces: never more than
  // what was received.
  const uint32_t announced = Field(kLengthAt);
  // The unsigned comparison also catches lengths that would be negative as int32_t. Fewer bytes
  // than received are fine, since cipher padding follows the payload.
  if (announced > static_cast<uint32_t>(length - kHeaderSize)) {
    SetError("Frame payload len=%u exceeds the %d bytes received", announced, length - kHeaderSize);
    return Fail(error);
  }
  const int32_t covered = static_cast<int32_t>(announced) + kHeaderSize - kClearSize;
  const uint32_t computed = ModbusCRC16(buffer_.data() + kClearSize, covered);
  const uint32_t stored = Field(kChecksumAt);
  if (computed == stored)
    return true;
  // A wrong password deciphers to garbage and shows only as a checksum mismatch, hence the
  // different text.
  if (enciphered)
    SetError("Password Error");
  else
    SetError("Cmd Frame CRC(%d) missmatch, expected(%d)", static_cast<int>(computed), static_cast<int>(stored));
  return Fail(error);
}
