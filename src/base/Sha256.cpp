/*
 * Computes SHA-256 digests through libcrypto's EVP interface, in one call or step by step. Each
 * context owns one EVP_MD_CTX, which is started on construction and restarted by Sha256Final, so
 * it can take bytes without a separate Sha256Init. A libcrypto failure ends in Fail, which throws,
 * so callers have no return code to check.
 */
#include "base/Sha256.h"

#include "base/NumberText.h"
#include "base/ToolsException.h"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace {

[[noreturn]] void Fail(const char *what) {
  char reason[256];
  // Takes the oldest error off the thread's queue; the text is cut to fit the buffer.
  ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
  throw ToolsException("SHA-256: %s failed (%s)", what, reason);
}

/// The digest implementation, fetched once and shared by every thread.
const EVP_MD *Digest() {
  static EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!md)
    Fail("fetching the digest");
  return md;
}

} // namespace

Sha256Context::Sha256Context() : evp_(EVP_MD_CTX_new()) {
  if (!evp_)
    Fail("allocating a context");
  Sha256Init(*this);
}

Sha256Context::~Sha256Context() { EVP_MD_CTX_free(evp_); }

Sha256Context::Sha256Context(const Sha256Context &other) : evp_(EVP_MD_CTX_new()) {
  if (!evp_ || !EVP_MD_CTX_copy_ex(evp_, other.evp_)) {
    // A constructor that throws gets no destructor call, so the new context must be freed here;
    // freeing null does nothing.
    EVP_MD_CTX_free(evp_);
    Fail("copying a context");
  }
}

Sha256Context &Sha256Context::operator=(const Sha256Context &other) {
  if (this != &other && !EVP_MD_CTX_copy_ex(evp_, other.evp_))
    Fail("copying a context");
  return *this;
}

void Sha256Init(Sha256Context &context) {
  if (!EVP_DigestInit_ex2(context.evp_, Digest(), nullptr))
    Fail("starting a digest");
}

void Sha256Update(Sha256Context &context, const void *data, size_t length) {
  if (!data || length == 0)
    return;
  if (!EVP_DigestUpdate(context.evp_, data, length))
    Fail("adding bytes");
}

void Sha256Final(Sha256Context &context, uint8_t out[kSha256Size]) {
  if (!EVP_DigestFinal_ex(context.evp_, out, nullptr))
    Fail("finishing a digest");
  Sha256Init(context);
}

void Sha256(uint8_t out[kSha256Size], const void *data, size_t length) {
  // Gives EVP_Digest a readable address for empty input. Null data counts as length 0 whatever
  // length says.
  static const uint8_t kNone = 0;
  if (!EVP_Digest(data && length ? data : &kNone, data ? length : 0, out, nullptr, Digest(), nullptr))
    Fail("digesting bytes");
}

char *Sha256Hex(char *out, int outSize, const void *data, size_t length) {
  uint8_t digest[kSha256Size];
  Sha256(digest, data, length);
  return HexText(out, outSize, digest, kSha256Size);
}
