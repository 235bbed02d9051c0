#include "base/Aes128.h"

#include "base/ToolsException.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace {

[[noreturn]] void Fail(const char *what) {
  char reason[256];
  ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
  throw ToolsException("AES-128-CBC: %s failed (%s)", what, reason);
}

/// The cipher implementation, fetched once and shared by every thread.
const EVP_CIPHER *Cipher() {
  static EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  if (!cipher)
    Fail("fetching the cipher");
  return cipher;
}

struct ContextFree {
  void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

/// One call's work: a context of its own, so calls share no state. Without
/// padding, whole blocks in give the same number of bytes out.
void Run(bool encrypt, uint8_t *out, const uint8_t *in, size_t length, const uint8_t key[16],
         const uint8_t iv[16]) {
  length -= length % kAesBlockSize;
  if (length == 0)
    return;
  std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
  if (!context)
    Fail("allocating a context");
  if (!EVP_CipherInit_ex2(context.get(), Cipher(), key, iv, encrypt ? 1 : 0, nullptr) ||
      !EVP_CIPHER_CTX_set_padding(context.get(), 0))
    Fail("setting the key");
  // The library counts in int: the longest step is the largest whole number
  // of blocks an int holds; the chaining value carries over between steps.
  constexpr size_t kStep = INT_MAX - INT_MAX % kAesBlockSize;
  for (size_t at = 0; at < length;) {
    const size_t step = length - at < kStep ? length - at : kStep;
    int written = 0;
    if (!EVP_CipherUpdate(context.get(), out + at, &written, in + at, static_cast<int>(step)) ||
        static_cast<size_t>(written) != step)
      Fail(encrypt ? "encrypting" : "decrypting");
    at += step;
  }
  int rest = 0;
  if (!EVP_CipherFinal_ex(context.get(), out + length, &rest) || rest != 0)
    Fail(encrypt ? "encrypting" : "decrypting");
}

} // namespace

void Aes128CbcEncrypt(uint8_t *out, uint8_t *in, size_t length, const uint8_t key[16], const uint8_t iv[16]) {
  Run(true, out, in, length, key, iv);
}

void Aes128CbcDecrypt(uint8_t *out, const uint8_t *in, size_t length, const uint8_t key[16],
                      const uint8_t iv[16]) {
  Run(false, out, in, length, key, iv);
}
