// JsonInterpreter: typed values out of a JSON text by dotted path, as in
// data.items.[2].name. The text is parsed once (cJSON); each getter walks the
// path from the root:
//   - the path is split at '.', double quotes grouping a part that holds dots;
//   - a part longer than two characters written "[...]" selects the child at
//     the position given by the digits after '[' (none: 0), in an array or
//     an object;
//   - any other part selects the first object member whose name matches
//     without regard to ASCII letter case;
//   - every item passed through must be an object or an array.
//
// Values: numbers keep their value, true counts as 1, everything else as 0;
// the integer of a number is truncated toward zero and held inside the int
// range. On failure a getter returns false, leaves its output alone and
// points *error (when given) at the object's error text, which stays valid
// until the next failing call on the same object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class JsonInterpreter {
public:
  /// Frees the parsed tree.
  virtual ~JsonInterpreter() = default;

  /// Copies a string item with its terminator when it fits in size bytes.
  virtual bool GetString(const char *path, char *buffer, int32_t size, const char **error) = 0;
  /// True when the item's integer value is not 0.
  virtual bool GetBool(const char *path, bool &value, const char **error) = 0;
  virtual bool GetInteger(const char *path, int32_t &value, const char **error) = 0;
  virtual bool GetFloat(const char *path, float &value, const char **error) = 0;
  virtual bool GetFloat(const char *path, double &value, const char **error) = 0;
  /// The value of a number item; any other item fails as a missing one.
  virtual bool GetNumber(const char *path, double &value, const char **error) = 0;
  /// The strings of the first count children of the item at path (an array
  /// or an object), in one walk: the same as GetString of "path.[0]" ...
  /// "path.[count - 1]" into buffers of size bytes, and it fails as the
  /// first of those calls that fails would (values then holds the ones read).
  virtual bool GetStrings(const char *path, int32_t count, int32_t size, std::vector<std::string> &values,
                          const char **error) = 0;
};

/// The error text of every getter of a text that is not valid JSON.
inline constexpr const char *kJsonNotValid = "Parse error:: not valid json";

/// Parses the text (null counts as invalid). A text that is not valid JSON,
/// or holds more than one value, still gives an interpreter; its every
/// getter fails with kJsonNotValid.
JsonInterpreter *CreateJsonInterpreter(const char *text);
