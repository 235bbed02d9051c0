// The MD5 digest of a text, as the gateway logins send it (lower-case hex).
#pragma once

#include <cstdint>

class Hash {
public:
  virtual ~Hash() = default;
  /// The digest's size in bytes: 16.
  virtual int32_t Size() = 0;
  /// The digest bytes (zero when hashing failed).
  virtual const uint8_t *Digest() = 0;
  /// 32 lower-case hex digits, or " *** Error *** " when hashing failed.
  virtual const char *HexDigest() = 0;
};

/// The digest of the text's bytes (without its terminating zero), computed at
/// once. The caller deletes it.
Hash *CreateMD5Hash(const char *text);
/// The digest of length bytes; a negative length is a failed hash.
Hash *CreateMD5HashOf(const void *data, int64_t length);
