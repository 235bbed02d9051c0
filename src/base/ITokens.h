// ITokens: the read-only view of a list of texts that tokenizers and name
// lists share.
#pragma once

#include <cstdint>

class ITokens {
public:
  virtual ~ITokens() = default;
  /// Number of tokens.
  virtual int32_t Count() const = 0;
  /// The text of token index (0-based), zero-terminated and owned by the
  /// list; valid while the list lives and is not changed.
  virtual const char *Token(int32_t index) const = 0;
};
