/*
 * Parses a JSON text once into a cJSON tree, then answers typed getters by walking a dotted path
 * from the root on each call. A getter goes through Find, which turns down an invalid text before
 * FindItem walks the path; the item found is then converted or copied out. Failures end in Failed,
 * which returns false and points the caller at the text held by the ErrorHandler base. The getters
 * share that one text, so a new failure replaces the last.
 */
#include "base/JsonInterpreter.h"
#include "base/TextUtils.h"

#include "base/ErrorHandler.h"
#include "base/sTokens.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Both texts must end together: "ab" against "abc" stops at 'c' and does not match.
bool SameNoCase(const char *a, const char *b) {
  for (; *a && FoldAsciiCase(*a) == FoldAsciiCase(*b); ++a, ++b) {
  }
  return *a == 0 && *b == 0;
}

// The position a "[n]" part selects: the digits after '[' up to the first
// other character, held at INT_MAX (which no list reaches).
int PartIndex(const char *part) {
  long long index = 0;
  for (const char *c = part + 1; *c >= '0' && *c <= '9'; ++c) {
    index = index * 10 + (*c - '0');
    // Tested after each digit, so index is at most INT_MAX before the next multiplication and
    // cannot overflow, however many digits follow.
    if (index > INT_MAX)
      return INT_MAX;
  }
  return static_cast<int>(index);
}

// The length test keeps "[]" out, so that part is looked up as a member name.
bool IsIndexPart(const char *part) {
  size_t n = std::strlen(part);
  return n > 2 && part[0] == '[' && part[n - 1] == ']';
}

double FloatingValue(const cJSON *item) { return cJSON_IsNumber(item) ? item->valuedouble : 0.0; }

int32_t IntegerValue(const cJSON *item) {
  if (cJSON_IsTrue(item))
    return 1;
  if (!cJSON_IsNumber(item))
    return 0;
  double v = item->valuedouble;
  // NaN would pass both range tests below, and casting it or a value outside the int range is
  // undefined. With these handled first, 2.7 becomes 2 and 1e12 becomes INT_MAX.
  if (std::isnan(v))
    return 0;
  if (v >= static_cast<double>(INT_MAX))
    return INT_MAX;
  if (v <= static_cast<double>(INT_MIN))
    return INT_MIN;
  return static_cast<int32_t>(v);
}

class JsonInterpreterImpl : public JsonInterpreter, public ErrorHandler {
public:
  explicit JsonInterpreterImpl(const char *text) {
    // The last argument makes cJSON refuse a text that goes on after its first value; root_ stays
    // null for a refused or null text.
    if (text)
      root_ = cJSON_ParseWithOpts(text, nullptr, 1);
    valid_ = root_ != nullptr;
  }
  ~JsonInterpreterImpl() override { cJSON_Delete(root_); }
  // Two owners of root_ would delete the same tree twice.
  JsonInterpreterImpl(const JsonInterpreterImpl &) = delete;
  JsonInterpreterImpl &operator=(const JsonInterpreterImpl &) = delete;

  bool GetString(const char *path, char *buffer, int32_t size, const char **error) override {
    const cJSON *item = Find(path, " GetString Error ", error);
    if (!item)
      return false;
    if (!cJSON_IsString(item) || !item->valuestring)
      return Fail(error, " GetString Error ");
    size_t length = std::strlen(item->valuestring);
    // A negative size must be caught before the cast, which would make it huge. "ten chars!" needs
    // 11 bytes with its terminator.
    if (!buffer || size < 0 || length + 1 > static_cast<size_t>(size)) {
      SetError("buffer too small, requires %d bytes", static_cast<int>(length + 1));
      return Failed(error);
    }
    std::memcpy(buffer, item->valuestring, length + 1);
    return true;
  }

  bool GetBool(const char *path, bool &value, const char **error) override {
    const cJSON *item = Find(path, " GetBool Error ", error);
    if (!item)
      return false;
    value = IntegerValue(item) != 0;
    return true;
  }

  bool GetInteger(const char *path, int32_t &value, const char **error) override {
    const cJSON *item = Find(path, " GetInteger Error ", error);
    if (!item)
      return false;
    value = IntegerValue(item);
    return true;
  }

  bool GetFloat(const char *path, float &value, const char **error) override {
    const cJSON *item = Find(path, " GetFloat Error ", error);
    if (!item)
      return false;
    double v = FloatingValue(item);
    // Beyond the float range the nearest float is infinity.
    value = v > FLT_MAX ? HUGE_VALF : v < -FLT_MAX ? -HUGE_VALF : static_cast<float>(v);
    return true;
  }

  bool GetNumber(const char *path, double &value, const char **error) override {
    const cJSON *item = Find(path, " GetNumber Error ", error);
    if (!item)
      return false;
    if (!cJSON_IsNumber(item))
      return Fail(error, " GetNumber Error ");
    value = item->valuedouble;
    return true;
  }

  bool GetFloat(const char *path, double &value, const char **error) override {
    const cJSON *item = Find(path, " GetFloat Error ", error);
    if (!item)
      return false;
    value = FloatingValue(item);
    return true;
  }

  bool GetStrings(const char *path, int32_t count, int32_t size, std::vector<std::string> &values,
                  const char **error) override {
    values.clear();
    // Zero GetString calls cannot fail, so this succeeds even for an invalid text or a missing
    // path.
    if (count <= 0)
      return true;
    const cJSON *list = Find(path, " GetString Error ", error);
    if (!list)
      return false;
    if (!cJSON_IsObject(list) && !cJSON_IsArray(list))
      return Fail(error, " GetString Error ");
    // The count comes with the text: room is made for no more strings
    // than the item holds.
    values.reserve(static_cast<size_t>(std::min(count, cJSON_GetArraySize(list))));
    const cJSON *item = list->child;
    // item->next is reached only after the body has found item non-null; a list shorter than count
    // fails on the pass after its last child.
    for (int32_t i = 0; i < count; ++i, item = item->next) {
      if (!item)
        return Fail(error, " GetString Error ");
      if (!cJSON_IsString(item) || !item->valuestring)
        return Fail(error, " GetString Error ");
      size_t length = std::strlen(item->valuestring);
      if (size < 0 || length + 1 > static_cast<size_t>(size)) {
        SetError("buffer too small, requires %d bytes", static_cast<int>(length + 1));
        return Failed(error);
      }
      values.emplace_back(item->valuestring, length);
    }
    return true;
  }

private:
  // The item the path leads to; null (with the error set) when there is none.
  const cJSON *Find(const char *path, const char *notFound, const char **error) {
    if (!valid_) {
      Fail(error, kJsonNotValid);
      return nullptr;
    }
    const cJSON *item = FindItem(path);
    if (!item)
      Fail(error, notFound);
    return item;
  }

  const cJSON *FindItem(const char *path) const {
    if (!path)
      return nullptr;
    sTokens parts(path, ".");
    // A path without parts, such as "" or ".", counts as not found and does not select the root.
    if (parts.Count() == 0)
      return nullptr;
    const cJSON *item = root_;
    for (int32_t i = 0; i < parts.Count() && item; ++i) {
      if (!cJSON_IsObject(item) && !cJSON_IsArray(item))
        return nullptr;
      const char *part = parts.Token(i);
      if (IsIndexPart(part)) {
        int index = PartIndex(part);
        const cJSON *child = item->child;
        // A position past the end leaves child null, which ends the outer loop as not found.
        for (; child && index > 0; --index)
          child = child->next;
        item = child;
      } else {
        const cJSON *child = item->child;
        // Array elements carry no name, so the null test must come before the comparison.
        while (child && !(child->string && SameNoCase(child->string, part)))
          child = child->next;
        item = child;
      }
    }
    return item;
  }

  bool Fail(const char **error, const char *text) {
    SetError("%s", text);
    return Failed(error);
  }
  bool Failed(const char **error) const {
    if (error)
      *error = ErrorText();
    return false;
  }

  cJSON *root_ = nullptr;
  bool valid_ = false;
};

} // namespace

// The caller owns the result and must delete it.
JsonInterpreter *CreateJsonInterpreter(const char *text) { return new JsonInterpreterImpl(text); }
