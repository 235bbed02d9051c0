// SHA-256 (FIPS 180-4): the one-call digest, its hexadecimal text and the
// incremental form, computed by libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kSha256Size = 32;

struct evp_md_ctx_st;

/// The state of an incremental digest: a libcrypto digest context, ready to
/// take bytes from construction on. A copy continues from the same bytes.
/// Each context belongs to one thread at a time.
class Sha256Context {
public:
  Sha256Context();
  ~Sha256Context();
  Sha256Context(const Sha256Context &other);
  Sha256Context &operator=(const Sha256Context &other);

private:
  friend void Sha256Init(Sha256Context &context);
  friend void Sha256Update(Sha256Context &context, const void *data, size_t length);
  friend void Sha256Final(Sha256Context &context, uint8_t out[kSha256Size]);

  evp_md_ctx_st *evp_;
};

/// Starts (or restarts) a digest.
void Sha256Init(Sha256Context &context);
/// Adds length bytes (null data with length 0 adds nothing).
void Sha256Update(Sha256Context &context, const void *data, size_t length);
/// Writes the 32-byte digest of everything added and starts the context over.
void Sha256Final(Sha256Context &context, uint8_t out[kSha256Size]);

/// The digest of length bytes.
void Sha256(uint8_t out[kSha256Size], const void *data, size_t length);
/// The digest as 64 upper-case hexadecimal digits into out (outSize bytes);
/// a smaller out keeps the whole digit pairs that fit with the terminator.
/// Returns out.
char *Sha256Hex(char *out, int outSize, const void *data, size_t length);
