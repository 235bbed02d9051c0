/*
 * Checks the AES routines, the blob cipher built on them and the nibble text codec. The AES part
 * is held against published vectors and the openssl program, and the blob cipher against both
 * openssl and the AES routines, so an error made alike in both directions would still show. Bytes
 * are compared as hexadecimal text, which keeps failures readable. The shared key pair belongs to
 * the whole process, so tests that change it must reset it before they end.
 */
#include "base/Aes128.h"
#include "base/BlobCipher.h"
#include "base/NumberText.h"
#include "base/RegKey.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// HexText also writes a terminator, so the string gets one place more than the digits and drops it
// afterwards. The digits come out in upper case, as the expected texts have them.
std::string ToHex(const uint8_t *bytes, int count) {
  std::string out(static_cast<size_t>(2 * count + 1), 0);
  HexText(out.data(), static_cast<int>(out.size()), bytes, count);
  out.pop_back();
  return out;
}
std::string ToHex(const std::string &bytes) {
  return ToHex(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<int>(bytes.size()));
}
// The size is passed along because deciphered blobs may hold zero bytes, at which a plain C string
// would end.
std::string Bytes(BlobSelfDel &blob) { return std::string(reinterpret_cast<char *>(blob.Data()), blob.Size()); }

// Takes plain by value because the AES routine may use its input as working space; the caller's
// text stays whole. Nothing is padded here, so callers pass whole 16-byte blocks.
std::string Encrypt(const std::string &hexKey, const std::string &hexIv, std::string plain) {
  const std::string key = FromHex(hexKey), iv = FromHex(hexIv);
  std::string out(plain.size(), 0);
  Aes128CbcEncrypt(reinterpret_cast<uint8_t *>(out.data()), reinterpret_cast<uint8_t *>(plain.data()), plain.size(),
                   reinterpret_cast<const uint8_t *>(key.data()), reinterpret_cast<const uint8_t *>(iv.data()));
  return out;
}
std::string Decrypt(const std::string &hexKey, const std::string &hexIv, const std::string &cipher) {
  const std::string key = FromHex(hexKey), iv = FromHex(hexIv);
  std::string out(cipher.size(), 0);
  Aes128CbcDecrypt(reinterpret_cast<uint8_t *>(out.data()), reinterpret_cast<const uint8_t *>(cipher.data()),
                   cipher.size(), reinterpret_cast<const uint8_t *>(key.data()),
                   reinterpret_cast<const uint8_t *>(iv.data()));
  return out;
}

TEST(Aes128, StandardVectors) {
  struct Case {
    const char *key, *iv, *plain, *cipher;
  };
  const Case cases[] = {
      // FIPS 197 appendix C.1 (one block; a zero IV makes CBC the bare cipher)
      {"009e604a6e419cd6a010ed980eea3d8a", "00000000000000000000000000000000", "00112233445566778899aabbccddeeff",
       "69C4E0D86A7B0430D8CDB78070B4C55A"},
      // FIPS 197 appendix B
      {"2b7e151628aed2a6abf7158809cf4f3c", "00000000000000000000000000000000", "3243f6a8885a308d313198a2e0370734",
       "3925841D02DC09FBDC118597196A0B32"},
      // SP 800-38A F.2.1 CBC-AES128
      {"2b7e151628aed2a6abf7158809cf4f3c", "009e604a6e419cd6a010ed980eea3d8a",
       "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
       "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
       "7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2"
       "73BED6B8E3C1743B7116E69E222295163FF1CAA1681FAC09120ECA307586E1A7"},
  };
  // Each vector runs in both directions, so the decipher side is tested against the published
  // ciphertext and not just against our own.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cipher);
    EXPECT_EQ(ToHex(Encrypt(c.key, c.iv, FromHex(c.plain))), c.cipher);
    // Going through FromHex and ToHex turns the table's lower-case digits into upper case, so
    // letter case cannot fail the comparison.
    EXPECT_EQ(ToHex(Decrypt(c.key, c.iv, FromHex(c.cipher))), ToHex(FromHex(c.plain)));
  }
}

TEST(Aes128, EncryptUsesTheInputAsScratchAndMayWorkInPlace) {
  std::string data = FromHex("6bc1bee22e409f96e93d7e117393172a");
  const std::string key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::string iv = FromHex("009e604a6e419cd6a010ed980eea3d8a");
  auto *p = reinterpret_cast<uint8_t *>(data.data());
  // Output and input are the same buffer. The expected text is the first block of the three-part
  // table's CBC vector, so working in place must not change the result.
  Aes128CbcEncrypt(p, p, 16, reinterpret_cast<const uint8_t *>(key.data()),
                   reinterpret_cast<const uint8_t *>(iv.data()));
  EXPECT_EQ(ToHex(data), "7649ABAC8119B246CEE98E9B12E9197D");
  Aes128CbcDecrypt(p, p, 16, reinterpret_cast<const uint8_t *>(key.data()),
                   reinterpret_cast<const uint8_t *>(iv.data()));
  EXPECT_EQ(ToHex(data), "6BC1BEE22E409F96E93D7E117393172A");
}

// A file that exists as long as the object does; it carries binary data to the openssl program.
class TempFile {
public:
  TempFile() {
    // mkstemp writes the chosen name over the X's, so path_ has to be a writable array. The
    // descriptor is closed at once, since Write opens the file by name.
    int fd = mkstemp(path_);
    if (fd >= 0)
      close(fd);
  }
  ~TempFile() { std::remove(path_); }
  const char *Path() const { return path_; }
  void Write(const std::string &bytes) const {
    FILE *f = std::fopen(path_, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the data, which must be on file before openssl reads it.
    std::fclose(f);
  }

private:
  char path_[32] = "/tmp/aes_peer_XXXXXX";
};

// Runs openssl on the data with -nopad, because our routine adds no padding; without it openssl
// would append a whole block to data that already fills its blocks. The data must therefore be a
// multiple of 16 bytes long.
std::string OpensslCbc(bool decrypt, const std::string &key, const std::string &iv, const std::string &data) {
  TempFile file;
  file.Write(data);
  auto out = RunPeer(std::string("openssl enc -aes-128-cbc -nopad") + (decrypt ? " -d" : "") + " -K " + ToHex(key) +
                     " -iv " + ToHex(iv) + " -in " + file.Path());
  // A failed run gives a text that matches no expected bytes, so the test fails instead of passing
  // unnoticed.
  return out.value_or("<openssl failed>");
}

TEST(Aes128, AgreesWithOpenssl) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(3);
  auto randomBytes = [&](size_t n) {
    std::string s(n, 0);
    for (char &c : s)
      c = static_cast<char>(random());
    return s;
  };
  // One block tests the start from the chaining value; the longer runs, up to 1024 bytes, test the
  // chaining from block to block.
  for (size_t blocks : {1u, 2u, 7u, 64u}) {
    SCOPED_TRACE(blocks);
    const std::string key = randomBytes(16), iv = randomBytes(16), plain = randomBytes(16 * blocks);
    const std::string ours = Encrypt(ToHex(key), ToHex(iv), plain);
    EXPECT_EQ(ToHex(ours), ToHex(OpensslCbc(false, key, iv, plain)));
    // openssl deciphers our output, which shows that a foreign reader gets the plaintext back.
    EXPECT_EQ(ToHex(OpensslCbc(true, key, iv, ours)), ToHex(plain));
  }
}

TEST(BlobCipher, PadsWithZerosToWholeBlocks) {
  struct Case {
    int32_t size, cipherSize;
  };
  // Sizes on both sides of a block edge: 16 stays 16 with no extra block, 17 grows to 32, and 100
  // to 112.
  for (Case c : {Case{1, 16}, Case{5, 16}, Case{16, 16}, Case{17, 32}, Case{100, 112}}) {
    SCOPED_TRACE(c.size);
    std::string plain(static_cast<size_t>(c.size), 'p');
    BlobWrapper in(plain.data(), c.size);
    BlobSelfDel cipher = EncryptBlob(&in);
    ASSERT_EQ(cipher.Size(), c.cipherSize);
    BlobSelfDel back = DecryptBlob(&cipher);
    ASSERT_EQ(back.Size(), c.cipherSize);
    // The padding zeros come back with the data, since the cipher does not record the true length.
    EXPECT_EQ(Bytes(back), plain + std::string(static_cast<size_t>(c.cipherSize - c.size), '\0'));
  }
}

TEST(BlobCipher, NullAndEmptyGiveEmptyResults) {
  // This blob has a non-null pointer and size 0, so the size alone must lead to the empty result.
  BlobWrapper empty("", 0);
  EXPECT_EQ(EncryptBlob(nullptr).Size(), 0);
  EXPECT_EQ(EncryptBlob(&empty).Data(), nullptr);
  EXPECT_EQ(DecryptBlob(&empty).Size(), 0);
  EXPECT_EQ(EncryptBlobWithPassword(nullptr, "pw").Size(), 0);
  EXPECT_EQ(DecryptBlobWithPassword(&empty, "pw").Size(), 0);
}

TEST(BlobCipher, DefaultPairMatchesOpensslWithTheDocumentedValues) {
  // Other tests share the process-wide pair, so the default is set explicitly before it is read.
  ResetBlobCipherKey();
  uint8_t key[16], iv[16];
  GetBlobCipherKey(key, iv);
  EXPECT_EQ(ToHex(key, 16), "6AE6BDE7C41BCD2602CEBD57463F4C7B");
  EXPECT_EQ(ToHex(iv, 16), "F881AFEFB4E0DF25E231C5FC8F9F18E5");
  const std::string plain = "status record";
  BlobWrapper in(plain.data(), static_cast<int32_t>(plain.size()));
  BlobSelfDel cipher = EncryptBlob(&in);
  // The text has 13 characters; three zeros fill the block by hand, as EncryptBlob does itself.
  const std::string padded = plain + std::string(3, '\0');
  EXPECT_EQ(ToHex(Bytes(cipher)),
            ToHex(OpensslCbc(false, std::string(key, key + 16), std::string(iv, iv + 16), padded)));
}

TEST(BlobCipher, SettingTheKeyChangesBothDirectionsAndResetRestoresIt) {
  // Exactly one block, so no padding zeros get in the way when the result is compared with plain.
  const std::string plain = "0123456789abcdef";
  BlobWrapper in(plain.data(), 16);
  BlobSelfDel byDefault = EncryptBlob(&in);

  std::string error;
  EXPECT_FALSE(SetBlobCipherKeyText("00", "11", &error));
  EXPECT_FALSE(error.empty());
  // Right in length, but the key ends in 'g', so the digit check must refuse it.
  EXPECT_FALSE(SetBlobCipherKeyText("000102030405060708090a0b0c0d0e0g", "009e604a6e419cd6a010ed980eea3d8a"));
  ASSERT_TRUE(SetBlobCipherKeyText("2b7e151628aed2a6abf7158809cf4f3c", "009e604a6e419cd6a010ed980eea3d8a"));
  BlobSelfDel other = EncryptBlob(&in);
  EXPECT_NE(Bytes(other), Bytes(byDefault));
  // Compares with the AES routine called directly, which shows that the texts were converted to
  // the right bytes in the right order.
  EXPECT_EQ(Bytes(other), Encrypt("2b7e151628aed2a6abf7158809cf4f3c", "009e604a6e419cd6a010ed980eea3d8a", plain));
  BlobSelfDel back = DecryptBlob(&other);
  EXPECT_EQ(Bytes(back), plain);

  ResetBlobCipherKey();
  BlobSelfDel again = EncryptBlob(&in);
  EXPECT_EQ(Bytes(again), Bytes(byDefault));
}

TEST(BlobCipher, PairFromTheSettingsStore) {
  TempFolder temp;
  // The store is looked up under this temporary folder, so the test starts without stored values
  // and leaves the user's settings alone.
  ScopedEnv home("QUILLON_HOME", temp.Path());
  uint8_t key[16], iv[16];
  std::string error;
  // Nothing stored: the default stays.
  ASSERT_TRUE(LoadBlobCipherKey(&error)) << error;
  GetBlobCipherKey(key, iv);
  EXPECT_EQ(ToHex(key, 16), "6AE6BDE7C41BCD2602CEBD57463F4C7B");

  RegKey settings(RegKey::kCurrentUser, "SOFTWARE\\Talvora");
  settings.PutString("BlobCipherKey", "009e604a6e419cd6a010ed980eea3d8a");
  EXPECT_FALSE(LoadBlobCipherKey(&error)); // one of the two only
  // Now both values are there but one is malformed; the pair must stay as it was, although the key
  // text is good.
  settings.PutString("BlobCipherIV", "not hexadecimal");
  EXPECT_FALSE(LoadBlobCipherKey(&error));
  GetBlobCipherKey(key, iv);
  EXPECT_EQ(ToHex(key, 16), "6AE6BDE7C41BCD2602CEBD57463F4C7B"); // unchanged by a bad setting
  // Upper-case digits are accepted as well as the lower-case ones of the key.
  settings.PutString("BlobCipherIV", "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF");
  ASSERT_TRUE(LoadBlobCipherKey(&error)) << error;
  GetBlobCipherKey(key, iv);
  EXPECT_EQ(ToHex(key, 16), "000102030405060708090A0B0C0D0E0F");
  EXPECT_EQ(ToHex(iv, 16), "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF");
  // Puts the default back for the tests that follow in this process.
  ResetBlobCipherKey();
}

TEST(BlobCipher, PasswordIsRepeatedCyclicallyAsKeyAndIv) {
  const std::string plain = "a message of some length";
  BlobWrapper in(plain.data(), static_cast<int32_t>(plain.size()));
  BlobSelfDel cipher = EncryptBlobWithPassword(&in, "abc");
  const std::string keyIv = "abcabcabcabcabca";
  // The text has 24 characters, so eight zeros bring it to 32, two blocks.
  std::string padded = plain + std::string(8, '\0');
  EXPECT_EQ(ToHex(Bytes(cipher)), ToHex(OpensslCbc(false, keyIv, keyIv, padded)));
  BlobSelfDel back = DecryptBlobWithPassword(&cipher, "abc");
  EXPECT_EQ(Bytes(back), padded);
  // A password longer than 16 characters uses its first 16.
  BlobSelfDel longer = EncryptBlobWithPassword(&in, "0123456789ABCDEFxyz");
  // The first 16 characters are the same in both passwords, so "xyz" must make no difference.
  BlobSelfDel sixteen = EncryptBlobWithPassword(&in, "0123456789ABCDEF");
  EXPECT_EQ(Bytes(longer), Bytes(sixteen));
}

TEST(BlobCipher, EmptyPasswordIsRefusedWithAnError) {
  const std::string plain = "secret";
  BlobWrapper in(plain.data(), 6);
  // The cast gives both entries the type const char *, which the braced list needs in order to
  // have one element type.
  for (const char *password : {static_cast<const char *>(nullptr), ""}) {
    std::string error;
    BlobSelfDel e = EncryptBlobWithPassword(&in, password, &error);
    EXPECT_EQ(e.Data(), nullptr);
    EXPECT_EQ(e.Size(), 0);
    EXPECT_EQ(error, "The password is empty");
    // Cleared so that the second check proves that deciphering sets the text itself.
    error.clear();
    EXPECT_EQ(DecryptBlobWithPassword(&in, password, &error).Size(), 0);
    EXPECT_EQ(error, "The password is empty");
  }
}

TEST(BlobCipher, ThreadsCipherAtOnce) {
  std::vector<std::thread> threads;
  // One counter per thread: each thread writes its own element, so no lock is needed.
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &good] {
      // Sizes of 100 to 107 bytes pad to 112, and each thread has its own letter, so data mixed
      // between threads would show.
      std::string plain(100 + t, static_cast<char>('a' + t));
      BlobWrapper in(plain.data(), static_cast<int32_t>(plain.size()));
      for (int i = 0; i < 200; ++i) {
        // Odd threads use the shared pair and even ones a password, so both ways run at the same
        // time.
        BlobSelfDel c = t % 2 ? EncryptBlob(&in) : EncryptBlobWithPassword(&in, "pw");
        BlobSelfDel p = t % 2 ? DecryptBlob(&c) : DecryptBlobWithPassword(&c, "pw");
        // Compares just the first plain.size() bytes, because the deciphered blob still has its
        // padding zeros.
        good[static_cast<size_t>(t)] += Bytes(p).compare(0, plain.size(), plain) == 0;
      }
    });
  // The counters are read after the joins, when no thread writes them any more.
  for (auto &t : threads)
    t.join();
  for (int g : good)
    EXPECT_EQ(g, 200);
}

TEST(NibbleText, RoundTripAndLetters) {
  char encoded[64], decoded[64];
  EncodeNibbleText(encoded, sizeof encoded, "Az~");
  // 'A' = 0x41: low 1, high 4; 'z' = 0x7A; '~' = 0x7E.
  EXPECT_STREQ(encoded, "BEKHOH");
  DecodeNibbleText(decoded, sizeof decoded, encoded);
  EXPECT_STREQ(decoded, "Az~");

  std::string all;
  // Starts at 1 because a zero byte would end the text. Values from 128 up check that bytes are
  // not treated as negative numbers.
  for (int b = 1; b < 256; ++b)
    all += static_cast<char>(b);
  // The smallest sizes that hold everything: 511 for 510 letters and the terminator, 256 for 255
  // bytes and theirs.
  std::vector<char> big(2 * all.size() + 1), back(all.size() + 1);
  EncodeNibbleText(big.data(), static_cast<int>(big.size()), all.c_str());
  EXPECT_EQ(std::strlen(big.data()), 2 * all.size());
  DecodeNibbleText(back.data(), static_cast<int>(back.size()), big.data());
  EXPECT_EQ(std::string(back.data()), all);
}

TEST(NibbleText, DecodingRules) {
  struct Case {
    const char *text, *decoded;
  };
  const Case cases[] = {
      {"bekhoh", "Az~"},  // lower-case letters are accepted
      {"BEK", "A\x0A"},   // a single last letter is one byte with a high half of 0
      {"B?", "\x01"},     // a character outside the alphabet counts as 0
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    char out[16];
    DecodeNibbleText(out, sizeof out, c.text);
    EXPECT_STREQ(out, c.decoded);
  }
}

TEST(NibbleText, SmallDestinationsAreNeverOverrun) {
  char out[6];
  // The fill shows any write past the given size, since an untouched place still holds 'x'.
  std::memset(out, 'x', sizeof out);
  EncodeNibbleText(out, 4, "AB"); // room for one pair and the terminator
  EXPECT_STREQ(out, "BE");
  EXPECT_EQ(out[4], 'x');
  // Size 3 takes two bytes and the terminator, so the third pair is left out.
  DecodeNibbleText(out, 3, "BEBEBE");
  EXPECT_STREQ(out, "AA");
  EXPECT_EQ(out[4], 'x');
}

} // namespace
