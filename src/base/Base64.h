// Base64 with the standard alphabet (A-Z, a-z, 0-9, '+', '/') and '='
// padding, no line breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

/// 4 x ceil(count / 3).
int64_t Base64EncodedLength(int64_t count);
/// (length / 4) x 3, less one per '=' at the end of the text (never below 0).
int64_t Base64DecodedLength(const char *text);
/// Letters, digits, '+', '/' and '='.
bool IsBase64Char(char c);

/// A new zero-terminated text; null when bytes is null or count is 0.
std::unique_ptr<char[]> Base64Encode(const void *bytes, size_t count);
/// Decodes text into buffer (bufferSize bytes). False when text or buffer is
/// null, the buffer is smaller than the decoded length, the text's length is
/// not a multiple of 4, a character is outside the alphabet, or '=' appears
/// anywhere but as the last one or two characters. An empty text succeeds
/// with nothing written.
bool Base64Decode(const char *text, void *buffer, size_t bufferSize);
