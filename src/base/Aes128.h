// AES-128 (FIPS 197) in CBC mode (NIST SP 800-38A) over whole 16-byte blocks,
// computed by libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kAesBlockSize = 16;

/// Encrypts length bytes (a multiple of 16; a partial last block is left
/// out) from in to out with the 16-byte key and initial chaining value iv.
/// in may serve as scratch: callers do not rely on its bytes afterwards.
/// out may be in.
void Aes128CbcEncrypt(uint8_t *out, uint8_t *in, size_t length, const uint8_t key[16], const uint8_t iv[16]);
/// Decrypts whole 16-byte blocks; in is left unchanged and out may be in.
void Aes128CbcDecrypt(uint8_t *out, const uint8_t *in, size_t length, const uint8_t key[16],
                      const uint8_t iv[16]);
