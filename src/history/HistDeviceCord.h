// HistDeviceCord: the device a history belongs to (controller, comm and
// device address as three 48-byte texts), and lists of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class NameList;

struct HistDeviceCord {
  static constexpr int kNameSize = 48;

  char controller[kNameSize] = {};
  char comm[kNameSize] = {};
  char device[kNameSize] = {};

  void Clear();
  /// Copies at most 47 characters of each text.
  void Set(const char *controllerName, const char *commName, const char *deviceText);
  /// The device address written "%d".
  void Set(const char *controllerName, const char *commName, int32_t deviceAddress);
  /// Clears, then takes the first three pieces of text split at "." (runs of
  /// dots give no empty piece).
  void Parse(const char *text);
  /// "%s.%s.%s", cut to the buffer. Returns buffer.
  char *ToText(char *buffer, int size) const;
  bool Equals(const HistDeviceCord &other) const;
  /// Byte-wise order of controller, then comm, then device.
  bool Less(const HistDeviceCord &other) const;
  bool operator<(const HistDeviceCord &other) const { return Less(other); }
  /// Every text forced to end inside its field (for cords read from outside).
  void Terminate();
};
static_assert(sizeof(HistDeviceCord) == 144);

class HistDeviceCordList {
public:
  virtual ~HistDeviceCordList() = default;
  virtual int32_t Count() const = 0;
  /// The cord at index; null outside the list.
  virtual const HistDeviceCord *Cord(int32_t index) const = 0;
};

class HistDeviceCordListImpl final : public HistDeviceCordList {
public:
  int32_t Count() const override { return static_cast<int32_t>(cords_.size()); }
  const HistDeviceCord *Cord(int32_t index) const override {
    return index >= 0 && static_cast<size_t>(index) < cords_.size() ? &cords_[static_cast<size_t>(index)] : nullptr;
  }
  void Add(const HistDeviceCord &cord) { cords_.push_back(cord); }

private:
  std::vector<HistDeviceCord> cords_;
};

/// One cord per name of texts, each parsed, in list order.
HistDeviceCordList *CreateHistDeviceCordList(const NameList *texts);
