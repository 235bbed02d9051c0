// The blob cipher: AES-128-CBC over a blob zero-padded to whole 16-byte
// blocks, with the system's shared key and chaining value or with a pair
// derived from a password; and the two-letters-per-byte nibble text codec.
//
// The cipher adds no length and no padding marker: a decrypted blob keeps
// the zero bytes that padded the plaintext, and the caller's own format tells
// where the data ends.
#pragma once

#include "base/Blob.h"

#include <cstdint>
#include <string>

/// n rounded up to a multiple of 16 (n >= 0).
inline int32_t RoundUp16(int32_t n) { return (n + 15) & ~15; }

/// Enciphers the blob with the shared key and chaining value (see
/// SetBlobCipherKey). A null or empty blob gives an empty result; otherwise
/// the result holds RoundUp16(size) bytes.
BlobSelfDel EncryptBlob(Blob *blob);
/// Inverse of EncryptBlob.
BlobSelfDel DecryptBlob(Blob *blob);

/// The same with key = chaining value = the password's bytes repeated to 16
/// bytes. An empty (or null) password is refused: the result is empty and
/// error, when given, says why.
BlobSelfDel EncryptBlobWithPassword(Blob *blob, const char *password, std::string *error = nullptr);
BlobSelfDel DecryptBlobWithPassword(Blob *blob, const char *password, std::string *error = nullptr);

// The shared key and chaining value. Every program of the system and every
// peer that exchanges these blobs must use the same pair; until start-up sets
// another, the built-in default pair is used.

/// Sets the pair for the whole process (any thread may cipher meanwhile).
void SetBlobCipherKey(const uint8_t key[16], const uint8_t iv[16]);
/// Sets the pair from two texts of 32 hexadecimal digits each; false (and
/// the pair unchanged) when either text is not exactly that.
bool SetBlobCipherKeyText(const char *keyHex, const char *ivHex, std::string *error = nullptr);
/// Sets the pair from the settings store: the values "BlobCipherKey" and
/// "BlobCipherIV" (32 hexadecimal digits each) of the key
/// HKEY_CURRENT_USER\SOFTWARE\Talvora. When neither is there the pair stays
/// as it is; false with the reason when only one is there, either is
/// malformed, or the store cannot be read. Meant for start-up.
bool LoadBlobCipherKey(std::string *error = nullptr);
/// Back to the built-in default pair.
void ResetBlobCipherKey();
/// The pair in use.
void GetBlobCipherKey(uint8_t key[16], uint8_t iv[16]);

/// The nibble alphabet: letter i stands for the four-bit value i. Other
/// formats of the system take fixed texts from it as well.
inline constexpr char kNibbleLetters[] = "ABCDEFGHIJKLMNOP";

/// Writes two alphabet letters per byte of text, low four bits first, into
/// destination (size bytes); the letters that fit with the terminator are
/// written and the result is always terminated. Returns destination.
char *EncodeNibbleText(char *destination, int size, const char *text);
/// One byte per pair of letters (either case; a character outside the
/// alphabet counts as 0), the first letter the low four bits; a single last
/// letter gives one byte. Stops when the next byte and the terminator would
/// not fit in size bytes. Returns destination.
char *DecodeNibbleText(char *destination, int size, const char *text);
