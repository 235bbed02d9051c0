/*
 * Keeps the list of icon templates and converts it to and from the bytes of its file. Loading
 * splits the bytes into outer records, checks the nested record of each one and replaces the list
 * with those that passed, even when others were refused. Saving writes the list in the current
 * layout whatever version it was read from. A program-wide list starts with the built-in templates
 * and stays that way until a load or an edit changes it.
 */
#include "nodepagescore/IconTemplates.h"

#include "base/FileServices.h"
#include "base/ProgramFolders.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kTemplateNameBuffer = static_cast<int32_t>(kIconTemplateNameChars) + 1;

// The caller must pass at most 64 pairs, because count indexes the fixed arrays directly.
IconTemplate MakeBuiltIn(const char *name, std::initializer_list<std::pair<float, int32_t>> pairs) {
  IconTemplate t;
  t.name = name;
  for (const auto &[value, icon] : pairs) {
    t.value[static_cast<size_t>(t.count)] = value;
    t.icon[static_cast<size_t>(t.count)] = icon;
    ++t.count;
  }
  return t;
}

// One template from its content record, or false with the reason.
bool ReadOneIconTemplate(pStreamReader &content, IconTemplate &out, std::string &why) {
  // The version alone sets the array length: version 100 reads 20 floats and 20 integers (160
  // bytes), version 101 reads 64 of each (512 bytes).
  const int pairs = content.Version() <= kOldIconTemplateVersion ? kOldIconTemplatePairs : kIconTemplatePairs;
  int32_t count = 0;
  char name[kTemplateNameBuffer];
  float values[kIconTemplatePairs] = {};
  int32_t icons[kIconTemplatePairs] = {};
  if (!content.GetInt32(&count) || !content.GetString(name, kTemplateNameBuffer) ||
      !content.Read(values, pairs * 4) || !content.Read(icons, pairs * 4)) {
    why = "its record is cut short";
    return false;
  }
  // The limit is the version's own, so a count of 21 is refused in a version 100 record although
  // the arrays in memory have room for 64.
  if (count < 0 || count > pairs) {
    why = "\"" + std::string(name) + "\" claims " + std::to_string(count) + " pairs where " +
          std::to_string(pairs) + " fit";
    return false;
  }
  // Nothing reaches out before the checks have passed. Entries beyond an old record's 20 pairs
  // stay zero.
  out = IconTemplate();
  out.count = count;
  out.name = name;
  std::copy(values, values + pairs, out.value.begin());
  std::copy(icons, icons + pairs, out.icon.begin());
  return true;
}

} // namespace

IconTemplatesRead ReadIconTemplates(const uint8_t *bytes, size_t size) {
  IconTemplatesRead read;
  if (!bytes || size < 4) {
    read.error = "the file is too short to hold its template count";
    return read;
  }
  uint32_t claimed = 0;
  std::memcpy(&claimed, bytes, 4);
  size_t offset = 4;
  uint32_t refused = 0;
  std::string first;
  // The count is never used to size anything: each template must be in the
  // bytes, and the reading stops at the first record that is not.
  for (uint32_t i = 0; i < claimed; ++i) {
    pStreamReader record = TopLevelRecord(bytes + offset, static_cast<int64_t>(size - offset));
    // Without a whole record there is no length to find the next one by, so the rest count as
    // refused. With 3 claimed and 1 present, the loop stops at i = 1 and adds 2.
    if (record.IsEmpty()) {
      const uint32_t missing = claimed - i;
      if (first.empty())
        first = "template " + std::to_string(i + 1) + " is not whole in the file";
      refused += missing;
      break;
    }
    // The offset moves on before the content is judged, so a bad nested record costs only its own
    // template and the next one is still found.
    offset += kRecordHeaderSize + static_cast<size_t>(record.Length());
    pStreamReader content(&record);
    IconTemplate t;
    std::string why;
    if (content.IsEmpty()) {
      why = "its record holds no template";
    } else if (ReadOneIconTemplate(content, t, why)) {
      read.templates.push_back(std::move(t));
      continue;
    }
    // Only the first reason is kept for the message; later refusals just raise the number.
    if (first.empty())
      first = "template " + std::to_string(i + 1) + ": " + why;
    ++refused;
  }
  if (refused)
    read.error = std::to_string(refused) + " of the " + std::to_string(claimed) +
                 " templates the file announces could not be read (" + first + ")";
  return read;
}

std::vector<uint8_t> IconTemplateBytes(const std::vector<IconTemplate> &templates) {
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(4096));
  const auto n = static_cast<uint32_t>(templates.size());
  stream->Write(&n, 4);
  for (const IconTemplate &t : templates) {
    pStreamWriter outer(stream.get(), 0, 0);
    {
      // The inner block closes the nested record while its parent is still open.
      pStreamWChild content(outer, 0, kIconTemplateVersion);
      const int32_t count = std::clamp(t.count, 0, kIconTemplatePairs);
      // Starting from zeros and copying only count entries keeps leftovers past the count out of
      // the file.
      float values[kIconTemplatePairs] = {};
      int32_t icons[kIconTemplatePairs] = {};
      std::copy(t.value.begin(), t.value.begin() + count, values);
      std::copy(t.icon.begin(), t.icon.begin() + count, icons);
      content.PutInt32(count);
      content.PutString(t.name.substr(0, kIconTemplateNameChars).c_str());
      content.Write(values, sizeof values);
      content.Write(icons, sizeof icons);
    }
  }
  const uint8_t *data = stream->Data();
  return {data, data + stream->StreamSize()};
}

std::vector<IconTemplate> BuiltInIconTemplates() {
  return {
      MakeBuiltIn("Weather Icons", {{0, 26}, {1, 27}, {2, 28}, {3, 29}, {4, 30}, {5, 31}, {6, 32}, {7, 33}, {8, 34}}),
      MakeBuiltIn("High Low Icons", {{10, 9}, {20, 10}, {40, 11}, {60, 12}, {80, 13}}),
      MakeBuiltIn("ON/OFF Icons", {{0, 7}, {1, 8}}),
  };
}

IconTemplateList::IconTemplateList() : templates_(BuiltInIconTemplates()) {}

IconTemplateList::LoadResult IconTemplateList::LoadFile(const std::string &path, std::string *error) {
  std::vector<uint8_t> bytes;
  // Returning here leaves templates_ untouched, which is how the built-ins survive when there is
  // no file.
  if (!ReadFileBytes(path.c_str(), bytes))
    return LoadResult::kMissing;
  IconTemplatesRead read = ReadIconTemplates(bytes.data(), bytes.size());
  templates_ = std::move(read.templates);
  if (read.error.empty())
    return LoadResult::kLoaded;
  if (error)
    *error = read.error;
  return LoadResult::kDamaged;
}

bool IconTemplateList::SaveFile(const std::string &path, std::string *error) const {
  const std::vector<uint8_t> bytes = IconTemplateBytes(templates_);
  return WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), error);
}

bool IconTemplateList::Remove(size_t index) {
  if (index >= templates_.size())
    return false;
  // Later templates move down by one, so indexes held by a caller past this point no longer fit.
  templates_.erase(templates_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

IconTemplateList &TheIconTemplates() {
  // Constructed once, on the first call; callers share and change this same object.
  static IconTemplateList list;
  return list;
}

std::string IconTemplatesFilePath() { return DataFolder() + kIconTemplatesFileName; }
