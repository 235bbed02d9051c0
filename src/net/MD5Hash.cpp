// MD5 through libcrypto's EVP digests.
#include "net/MD5Hash.h"

#include "base/ToolsException.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr const char *kHashErrorText = " *** Error *** ";

// The constructor does the whole hash, so the result is settled before an accessor is called and
// the input isn't kept. A ToolsException from Compute stops there, and callers learn of a failure
// only through the zero digest and the error text.
class MD5HashImpl : public Hash {
public:
  MD5HashImpl(const void *data, int64_t length) {
    try {
      Compute(data, length);
    } catch (const ToolsException &) {
      std::memset(digest_, 0, sizeof digest_);
      std::snprintf(hex_, sizeof hex_, "%s", kHashErrorText);
    }
  }
  int32_t Size() override { return 16; }
  const uint8_t *Digest() override { return digest_; }
  const char *HexDigest() override {
    // An empty first character means the digits aren't written yet. The error text begins with a
    // space, so a failed hash keeps it.
    if (!hex_[0]) {
      static const char kDigits[] = "0123456789abcdef";
      for (int i = 0; i < 16; ++i) {
        hex_[2 * i] = kDigits[digest_[i] >> 4];
        hex_[2 * i + 1] = kDigits[digest_[i] & 15];
      }
      hex_[32] = 0;
    }
    return hex_;
  }

private:
  static void Fail(const char *what) {
    char reason[256];
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    throw ToolsException("%s failed: %s\n", what, reason);
  }

  void Compute(const void *data, int64_t length) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context)
      Fail("EVP_MD_CTX_new");
    if (EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
      Fail("EVP_DigestInit_ex");
    // Tested before the cast, which would turn -1 into a huge size_t.
    if (length < 0)
      throw ToolsException("EVP_DigestUpdate failed: negative length %lld\n", static_cast<long long>(length));
    // With no bytes the update is skipped, so a null pointer never reaches it.
    if (length > 0 && EVP_DigestUpdate(context.get(), data, static_cast<size_t>(length)) != 1)
      Fail("EVP_DigestUpdate");
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest_, &size) != 1 || size != 16)
      Fail("EVP_DigestFinal_ex");
  }

  uint8_t digest_[16] = {};
  char hex_[36] = {};
};

} // namespace

Hash *CreateMD5Hash(const char *text) { return new MD5HashImpl(text, text ? static_cast<int64_t>(std::strlen(text)) : 0); }

// Null data forces the length to 0, even a negative one, and yields the digest of empty input.
Hash *CreateMD5HashOf(const void *data, int64_t length) { return new MD5HashImpl(data, data ? length : 0); }
