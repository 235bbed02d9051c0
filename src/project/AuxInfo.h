// AuxInfo: a device's list of named byte values (its notes among them) and
// its record (4001 with one 4002 per entry).
#pragma once

#include "base/RefHolder.h"

#include <cstdint>
#include <memory>
#include <vector>

class pStreamW;
class pStreamReader;

/// One named value.
struct AuxEntry {
  static constexpr int kNameSize = 252;
  char name[kNameSize] = {};
  int32_t size = 0;
  std::unique_ptr<uint8_t[]> data; ///< size bytes; non-null once set
};

/// The answer of Get: a view into the entry, {null, 0} for an absent name.
struct AuxValue {
  const uint8_t *data = nullptr;
  int32_t size = 0;
  /// Equal sizes and, for a non-zero size, equal bytes.
  bool operator==(const AuxValue &other) const;
};

class AuxInfo {
public:
  static constexpr uint32_t kRecordType = 4001;
  static constexpr uint32_t kRecordVersion = 101;
  static constexpr uint32_t kEntryRecordType = 4002;
  static constexpr uint32_t kEntryRecordVersion = 101;

  virtual ~AuxInfo() = default;
  /// Record 4001 nested in the parent, entries in list order.
  virtual void Write(pStreamW &parent) const = 0;
  /// The first entry whose name equals name exactly (both cut to 251
  /// characters); {null, 0} when none does.
  virtual void Get(AuxValue &out, const char *name) const = 0;
  /// Removes every entry of that name, then appends a copy of size bytes
  /// (a negative size counts as 0) under it: setting a name moves it last.
  virtual void Set(const char *name, const uint8_t *bytes, int32_t size) = 0;
};

class AuxInfoImpl : public AuxInfo {
public:
  void Write(pStreamW &parent) const override;
  void Get(AuxValue &out, const char *name) const override;
  void Set(const char *name, const uint8_t *bytes, int32_t size) override;

  /// Reads the parent's next nested record (type not checked).
  void Read(pStreamReader &parent);
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }

private:
  std::vector<RefHolder<AuxEntry>> entries_;
};

/// An empty list.
AuxInfoImpl *CreateAuxInfo();
/// A list read from the parent's next nested record (record 4001). An entry
/// whose stated size is negative or larger than the bytes its record holds
/// keeps no data (size 0).
AuxInfoImpl *ReadAuxInfo(pStreamReader &parent);
