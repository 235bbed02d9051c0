// Base64, the blob cipher and the nibble text codec over arbitrary input:
// decoders never overrun, and encoding then decoding gives the input back.
#include "base/Base64.h"
#include "base/BlobCipher.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const size_t room = data[0] % 64;
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

  // Base64: arbitrary text into a buffer of arbitrary size.
  std::vector<uint8_t> decoded(room);
  (void)Base64Decode(text.c_str(), decoded.data(), decoded.size());
  (void)Base64DecodedLength(text.c_str());
  if (auto encoded = Base64Encode(text.data(), text.size())) {
    std::vector<uint8_t> back(text.size());
    if (!Base64Decode(encoded.get(), back.data(), back.size()) ||
        std::memcmp(back.data(), text.data(), text.size()) != 0)
      std::abort();
  }

  // Blob cipher: decrypting anything works; encrypting round-trips with padding.
  BlobWrapper in(text.data(), static_cast<int32_t>(text.size()));
  BlobSelfDel plain = DecryptBlob(&in);
  const std::string password = text.substr(0, room % 20);
  BlobSelfDel sealed = EncryptBlobWithPassword(&in, password.c_str());
  BlobSelfDel opened = DecryptBlobWithPassword(&sealed, password.c_str());
  if (password.c_str()[0] != 0 && !text.empty() &&
      (opened.Size() != RoundUp16(static_cast<int32_t>(text.size())) ||
       std::memcmp(opened.Data(), text.data(), text.size()) != 0))
    std::abort();

  // Nibble text into destinations of arbitrary size.
  std::vector<char> small(room + 1);
  DecodeNibbleText(small.data(), static_cast<int>(small.size()), text.c_str());
  EncodeNibbleText(small.data(), static_cast<int>(small.size()), text.c_str());
  return 0;
}
