// Small text helpers used program-wide: blank tests, trimming, bounded copies.
#pragma once

#include <cstddef>

/// The separators of blank tests, trimming and the simple tokenizer.
inline constexpr const char kTextSeparators[] = " ,\t\n\r";

/// True when the text is null, empty or made only of separators.
bool IsBlankText(const char *text);

/// Removes separators, and characters of extra when given, from both ends in
/// place: the kept characters move to the start and every byte from the new
/// end up to the old length becomes 0. Returns the buffer (null stays null).
char *TrimText(char *text, const char *extra = nullptr);

/// Copies at most size - 1 characters of source and always terminates
/// destination (when size is at least 1); a null source gives "". Returns
/// destination. The copy is CopyText's (TextUtils.h), which returns where in
/// source the copying stopped instead.
char *SafeStrCopy(char *destination, const char *source, int size);
