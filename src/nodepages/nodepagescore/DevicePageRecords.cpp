/*
 * Turns two stored device values into program data and back. The notes travel as zero-terminated
 * text, and the history selection as a tagged record around a name list. The two readers answer
 * null, empty or ill-formed input with an empty result, so callers get no separate error.
 */
#include "nodepagescore/DevicePageRecords.h"

#include "base/FieldText.h"
#include "base/NameList.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {
/// The selection's stream starts with room for a few dozen names.
constexpr int32_t kSelectionCapacity = 4096;
} // namespace

std::string ReadDeviceNotes(const uint8_t *bytes, int32_t length) {
  if (!bytes || length <= 0)
    return {};
  const auto *text = reinterpret_cast<const char *>(bytes);
  // The bounded scan lets a value without a terminator be taken whole.
  return std::string(text, strnlen(text, static_cast<size_t>(length)));
}

std::vector<uint8_t> DeviceNotesValue(std::string_view text) {
  // The notes end at a zero byte, and a long text is cut before the
  // character that does not fit whole.
  const std::string whole(text.substr(0, std::min(text.find('\0'), text.size())));
  std::vector<uint8_t> value(static_cast<size_t>(kDeviceNotesChars) + 1);
  CopyFieldText(reinterpret_cast<char *>(value.data()), whole.c_str(), kDeviceNotesChars + 1);
  // The buffer shrinks to the text and its zero: "Valve" leaves 6 bytes, an empty text 1.
  value.resize(std::strlen(reinterpret_cast<const char *>(value.data())) + 1);
  return value;
}

std::vector<std::string> ReadHistSelection(const uint8_t *bytes, int32_t length) {
  if (!bytes || length <= 0)
    return {};
  pStreamReader record = TopLevelRecord(bytes, length);
  if (record.IsEmpty() || !record.Check(kHistSelectionType, kHistSelectionVersion))
    return {};
  std::unique_ptr<NameList> names(CreateNameListFromReader(&record));
  std::vector<std::string> out;
  if (!names)
    return out;
  out.reserve(static_cast<size_t>(names->Count()));
  // A null name becomes "", so positions in out still match the list.
  for (int32_t i = 0; i < names->Count(); ++i)
    out.emplace_back(names->Name(i) ? names->Name(i) : "");
  return out;
}

std::vector<uint8_t> HistSelectionValue(const NameList &names) {
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(kSelectionCapacity));
  {
    // The writer's scope ends before the stream's data and size are read.
    pStreamWriter writer(stream.get(), kHistSelectionType, kHistSelectionVersion);
    names.Write(writer);
  }
  const auto *data = static_cast<const uint8_t *>(stream->Data());
  return std::vector<uint8_t>(data, data + stream->StreamSize());
}
