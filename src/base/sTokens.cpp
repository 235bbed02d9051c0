#include "base/sTokens.h"

#include "base/TextHelpers.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {

// Trims every token in place and packs the tokens together again; the
// buffer keeps its size, its unused tail becomes zero bytes.
void TrimAndPack(std::vector<char> &buffer, std::vector<size_t> &starts) {
  size_t write = 0;
  for (size_t &start : starts) {
    char *token = buffer.data() + start;
    TrimText(token);
    const size_t length = std::strlen(token);
    std::memmove(buffer.data() + write, token, length + 1);
    start = write;
    write += length + 1;
  }
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(write), buffer.end(), 0);
}

int32_t CountOf(const std::vector<size_t> &starts) {
  return static_cast<int32_t>(std::min<size_t>(starts.size(), INT32_MAX));
}

// The runtime's decimal conversion, without its undefined overflow: values
// beyond int are clamped.
int ToInt(const char *text) {
  long v = std::strtol(text, nullptr, 10);
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

} // namespace

bool CharInSet(char c, const char *set) { return c != 0 && set && std::strchr(set, c) != nullptr; }

// ---------------------------------------------------------------- sTokens

sTokens::sTokens(const char *text, const char *separators, bool trim) {
  if (!separators)
    separators = kTextSeparators;
  const size_t length = text ? std::strlen(text) : 0;
  buffer_.assign(length + 2, 0);
  size_t write = 0;
  bool tokenStart = true;
  bool quoted = false;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted || !CharInSet(c, separators)) {
      if (tokenStart) {
        starts_.push_back(write);
        tokenStart = false;
      }
      buffer_[write++] = c;
    } else if (!tokenStart) {
      buffer_[write++] = 0;
      tokenStart = true;
    }
  }
  // An open token ends with the zero byte already there; one more zero byte
  // closes the buffer (length + 2 bytes always suffice).
  if (trim)
    TrimAndPack(buffer_, starts_);
}

int32_t sTokens::Count() const { return CountOf(starts_); }

const char *sTokens::Token(int32_t index) const {
  if (starts_.empty())
    return "";
  if (index < 0)
    index = 0;
  if (static_cast<size_t>(index) >= starts_.size())
    return "";
  return buffer_.data() + starts_[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------- csvTokens

csvTokens::csvTokens(const char *line, bool trim) {
  if (IsBlankText(line))
    return;
  const size_t length = std::strlen(line);
  buffer_.assign(length + 2, 0);
  enum class State { Outside, Inside, AfterQuote } state = State::Outside;
  size_t write = 0;
  starts_.push_back(0);
  auto endField = [&] {
    buffer_[write++] = 0;
    starts_.push_back(write);
  };
  for (size_t i = 0; i < length; ++i) {
    const char c = line[i];
    switch (state) {
    case State::Outside:
      if (c == '"')
        state = State::Inside;
      else if (c == ',')
        endField();
      else
        buffer_[write++] = c;
      break;
    case State::Inside:
      if (c == '"')
        state = State::AfterQuote;
      else
        buffer_[write++] = c;
      break;
    case State::AfterQuote:
      if (c == '"') {
        buffer_[write++] = '"';
        state = State::Inside;
      } else if (c == ',') {
        endField();
        state = State::Outside;
      } else {
        state = State::Outside; // the character right after a closing quote is dropped
      }
      break;
    }
  }
  // The last field ends with the zero byte already at write; starts_ holds
  // one start per field.
  if (trim)
    TrimAndPack(buffer_, starts_);
}

int32_t csvTokens::Count() const { return CountOf(starts_); }

const char *csvTokens::Token(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= starts_.size())
    return "";
  return buffer_.data() + starts_[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------- number lists

void ParseNumberList(std::vector<int> &numbers, const char *text) {
  std::unordered_set<int> present(numbers.begin(), numbers.end());
  auto add = [&](int v) {
    if (v != 0 && present.insert(v).second)
      numbers.push_back(v);
  };
  csvTokens fields(text, true);
  for (int32_t f = 0; f < fields.Count(); ++f) {
    sTokens parts(fields.Token(f), ":-");
    if (parts.Count() == 1) {
      add(ToInt(parts.Token(0)));
    } else if (parts.Count() >= 2) {
      const int64_t first = ToInt(parts.Token(0));
      const int64_t last = ToInt(parts.Token(1));
      if (first == 0 || last == 0 || first > last || last - first + 1 > kMaxNumberRange)
        continue;
      for (int64_t v = first; v <= last; ++v)
        add(static_cast<int>(v));
    }
  }
}
