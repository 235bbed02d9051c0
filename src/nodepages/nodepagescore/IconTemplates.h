// IconTemplates: the ready-made value-to-icon tables of the thermostat's
// icon editor, the three built in, and the file that keeps them between
// runs, "prefabs.dat" in the data folder. The file (little-endian):
//
//   u32 template count N (plain, outside any record)
//   N times a tagged record {type 0, version 0, length} holding one nested
//   record {type 0, version 101, length} with
//     i32     count of pairs in use
//     string  name (i32 length with the terminator, then the characters)
//     64 x f32 values, then 64 x i32 icon indexes (20 of each when the
//     nested record's version is 100 or lower)
//
// The file is outside input: its template count is never trusted, a record
// that does not fit the bytes ends the reading, and a template whose count
// does not fit its arrays is refused. Icon indexes are kept as read; only
// 0-37 name a picture (IsThermostatIconIndex).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// Pairs a template holds, as written; files of version 100 or lower hold 20.
inline constexpr int kIconTemplatePairs = 64;
inline constexpr int kOldIconTemplatePairs = 20;
inline constexpr uint32_t kIconTemplateVersion = 101;
inline constexpr uint32_t kOldIconTemplateVersion = 100;
/// The longest template name kept.
inline constexpr size_t kIconTemplateNameChars = 63;
/// The thermostat's pictures: icon indexes 0 to 37.
inline constexpr int32_t kThermostatIconCount = 38;
inline constexpr const char *kIconTemplatesFileName = "prefabs.dat";

inline bool IsThermostatIconIndex(int32_t icon) { return icon >= 0 && icon < kThermostatIconCount; }

struct IconTemplate {
  /// Pairs in use, 0 to 64.
  int32_t count = 0;
  std::string name;
  std::array<float, kIconTemplatePairs> value{};
  std::array<int32_t, kIconTemplatePairs> icon{};
};

/// The templates of a file's bytes and, when some could not be read, what
/// was wrong (empty when the file was whole).
struct IconTemplatesRead {
  std::vector<IconTemplate> templates;
  std::string error;
};

/// Reads the file's bytes: every template that is whole, in file order.
IconTemplatesRead ReadIconTemplates(const uint8_t *bytes, size_t size);
/// The file's bytes for the templates: names cut to 63 characters, counts
/// kept within 0 to 64, the entries past the count written as zeros.
std::vector<uint8_t> IconTemplateBytes(const std::vector<IconTemplate> &templates);

/// "Weather Icons", "High Low Icons" and "ON/OFF Icons".
std::vector<IconTemplate> BuiltInIconTemplates();

/// The list of templates the icon editor offers; the program keeps one for
/// the run (TheIconTemplates).
class IconTemplateList {
public:
  /// Starts with the built-in templates.
  IconTemplateList();

  enum class LoadResult { kMissing, kLoaded, kDamaged };
  /// Reads the file at path. A file that cannot be opened leaves the list as
  /// it is (kMissing). Otherwise the list becomes the file's whole templates
  /// (none for a file that holds none); kDamaged, with the reason in error,
  /// when some of the file could not be read.
  LoadResult LoadFile(const std::string &path, std::string *error = nullptr);
  /// Writes the file whole or not at all: a failed write keeps the old one.
  bool SaveFile(const std::string &path, std::string *error = nullptr) const;

  const std::vector<IconTemplate> &Templates() const { return templates_; }
  size_t Count() const { return templates_.size(); }
  void Add(IconTemplate t) { templates_.push_back(std::move(t)); }
  /// False when the index names no template.
  bool Remove(size_t index);
  void Replace(std::vector<IconTemplate> templates) { templates_ = std::move(templates); }

private:
  std::vector<IconTemplate> templates_;
};

/// The program's list, made with the built-in templates on first use.
IconTemplateList &TheIconTemplates();
/// The file's path in the data folder (read anew on every call).
std::string IconTemplatesFilePath();
