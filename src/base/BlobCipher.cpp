/*
 * Enciphers and deciphers blobs with a process-wide key pair or with one made from a password, and
 * codes text as pairs of letters. The public cipher functions choose a pair and pass it to one
 * common routine, which pads a copy of the input and returns a result that owns its bytes. The
 * shared pair is read and replaced under a lock, and each operation works on its own copy of it.
 * Settings are checked in full before the pair is touched.
 */
#include "base/BlobCipher.h"

#include "base/Aes128.h"
#include "base/NumberText.h"
#include "base/RegKey.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The default pair; peers that exchange blobs with the system rely on it.
constexpr uint8_t kDefaultKey[16] = {0x6A, 0xE6, 0xBD, 0xE7, 0xC4, 0x1B, 0xCD, 0x26,
                                     0x02, 0xCE, 0xBD, 0x57, 0x46, 0x3F, 0x4C, 0x7B};
constexpr uint8_t kDefaultIv[16] = {0xF8, 0x81, 0xAF, 0xEF, 0xB4, 0xE0, 0xDF, 0x25,
                                    0xE2, 0x31, 0xC5, 0xFC, 0x8F, 0x9F, 0x18, 0xE5};

struct KeyPair {
  uint8_t key[16];
  uint8_t iv[16];
};

std::mutex &KeyLock() {
  static std::mutex lock;
  return lock;
}

KeyPair &SharedPair() {
  static KeyPair pair = [] {
    KeyPair p;
    std::memcpy(p.key, kDefaultKey, 16);
    std::memcpy(p.iv, kDefaultIv, 16);
    return p;
  }();
  return pair;
}

// Copies key and chaining value under one lock. A cipher run then uses a matching pair to its end,
// even if SetBlobCipherKey is called meanwhile.
KeyPair CurrentPair() {
  std::lock_guard<std::mutex> guard(KeyLock());
  return SharedPair();
}

// The password must not be empty, since the remainder by length would divide by zero; callers ask
// UsablePassword first. "abc" becomes "abcabcabcabcabca" for both halves.
KeyPair PasswordPair(const char *password) {
  KeyPair p;
  const size_t length = std::strlen(password);
  for (size_t i = 0; i < 16; ++i)
    p.key[i] = p.iv[i] = static_cast<uint8_t>(password[i % length]);
  return p;
}

BlobSelfDel Cipher(Blob *blob, const KeyPair &pair, bool encrypt) {
  // The upper limit keeps the + 15 in RoundUp16 from overflowing.
  if (!blob || blob->Size() <= 0 || !blob->Data() || blob->Size() > INT32_MAX - 15)
    return BlobSelfDel(nullptr, 0);
  const int32_t size = blob->Size();
  const int32_t n = RoundUp16(size);
  // Padding needs room behind the data, and the caller's blob must stay unchanged, so the cipher
  // reads from a copy. A size of 17 gives n = 32 with 15 zero bytes at the end.
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[n]);
  std::memcpy(scratch.get(), blob->Data(), static_cast<size_t>(size));
  std::memset(scratch.get() + size, 0, static_cast<size_t>(n - size));
  auto *result = new uint8_t[n];
  if (encrypt)
    Aes128CbcEncrypt(result, scratch.get(), static_cast<size_t>(n), pair.key, pair.iv);
  else
    Aes128CbcDecrypt(result, scratch.get(), static_cast<size_t>(n), pair.key, pair.iv);
  return BlobSelfDel(result, n);
}

bool UsablePassword(const char *password, std::string *error) {
  if (password && *password)
    return true;
  if (error)
    *error = "The password is empty";
  return false;
}

int NibbleValue(char c) {
  const char *at = std::strchr(kNibbleLetters, std::toupper(static_cast<unsigned char>(c)));
  // strchr also finds the terminator when c is 0; testing *at keeps that from counting as a
  // letter.
  return (at && *at) ? static_cast<int>(at - kNibbleLetters) : 0;
}

bool IsHex32(const char *text) {
  if (!text || std::strlen(text) != 32)
    return false;
  for (const char *p = text; *p; ++p)
    if (!std::isxdigit(static_cast<unsigned char>(*p)))
      return false;
  return true;
}

} // namespace

BlobSelfDel EncryptBlob(Blob *blob) { return Cipher(blob, CurrentPair(), true); }

BlobSelfDel DecryptBlob(Blob *blob) { return Cipher(blob, CurrentPair(), false); }

BlobSelfDel EncryptBlobWithPassword(Blob *blob, const char *password, std::string *error) {
  if (!UsablePassword(password, error))
    return BlobSelfDel(nullptr, 0);
  return Cipher(blob, PasswordPair(password), true);
}

BlobSelfDel DecryptBlobWithPassword(Blob *blob, const char *password, std::string *error) {
  if (!UsablePassword(password, error))
    return BlobSelfDel(nullptr, 0);
  return Cipher(blob, PasswordPair(password), false);
}

void SetBlobCipherKey(const uint8_t key[16], const uint8_t iv[16]) {
  // Both halves change under one lock, so no reader gets the new key with the old chaining value.
  std::lock_guard<std::mutex> guard(KeyLock());
  std::memcpy(SharedPair().key, key, 16);
  std::memcpy(SharedPair().iv, iv, 16);
}

bool SetBlobCipherKeyText(const char *keyHex, const char *ivHex, std::string *error) {
  // Both texts are checked before either is converted, so a bad one leaves the pair unchanged.
  if (!IsHex32(keyHex) || !IsHex32(ivHex)) {
    if (error)
      *error = "The blob cipher key and IV must be 32 hexadecimal digits each";
    return false;
  }
  uint8_t key[16], iv[16];
  HexToBytes(key, 16, keyHex, 32);
  HexToBytes(iv, 16, ivHex, 32);
  SetBlobCipherKey(key, iv);
  return true;
}

bool LoadBlobCipherKey(std::string *error) {
  std::string key, iv;
  bool hasKey = false, hasIv = false;
  // Opening or reading the store may throw; callers get false and the reason instead.
  try {
    RegKey settings(RegKey::kCurrentUser, "SOFTWARE\\Talvora");
    hasKey = settings.GetString("BlobCipherKey", key);
    hasIv = settings.GetString("BlobCipherIV", iv);
  } catch (const RegistryError &failure) {
    if (error)
      *error = failure.Text();
    return false;
  }
  // With one value missing, the call below refuses the pair, because the absent text is not 32
  // digits long.
  if (!hasKey && !hasIv)
    return true;
  return SetBlobCipherKeyText(key.c_str(), iv.c_str(), error);
}

void ResetBlobCipherKey() { SetBlobCipherKey(kDefaultKey, kDefaultIv); }

void GetBlobCipherKey(uint8_t key[16], uint8_t iv[16]) {
  KeyPair pair = CurrentPair();
  std::memcpy(key, pair.key, 16);
  std::memcpy(iv, pair.iv, 16);
}

char *EncodeNibbleText(char *destination, int size, const char *text) {
  if (!destination || size < 1)
    return destination;
  int at = 0;
  // Goes on while two letters and the terminator fit. With size 4, "AB" gives "BE" and stops, as
  // the second pair would need size 5.
  for (const char *p = text ? text : ""; *p && at + 2 < size; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    // 'A' is 0x41: the low half 1 gives 'B', then the high half 4 gives 'E'.
    destination[at++] = kNibbleLetters[b & 0x0F];
    destination[at++] = kNibbleLetters[b >> 4];
  }
  destination[at] = 0;
  return destination;
}

char *DecodeNibbleText(char *destination, int size, const char *text) {
  if (!destination || size < 1)
    return destination;
  int at = 0;
  for (const char *p = text ? text : ""; *p && at + 1 < size;) {
    const int low = NibbleValue(*p++);
    // An odd last letter has no partner, so it becomes a byte with a high half of 0. Reading on
    // would pass the terminator.
    if (!*p) {
      destination[at++] = static_cast<char>(low);
      break;
    }
    destination[at++] = static_cast<char>(low + 16 * NibbleValue(*p++));
  }
  destination[at] = 0;
  return destination;
}
