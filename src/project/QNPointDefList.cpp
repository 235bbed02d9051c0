// The point-list implementations and the point-list layout.
#include "project/QNPointDefList.h"

#include "base/Blob.h"
#include "base/ByteOrder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

// Keeps named point formats in two forms: an editable vector of entries, and one flat block of
// bytes that is read in place. Merging and subsetting both build the editable form through its
// Add, so a repeated name is dropped there. A snapshot writes any list into its own block and
// answers through a view over it. PointListBlockSize and WritePointListBlock follow the same
// arithmetic and must change together, since buffers are sized by the one and filled by the other.
// The view checks indexes but not offsets, so bytes from elsewhere need IsValidPointListBlock
// first.
constexpr int32_t kLayoutVersion = 100;
constexpr int32_t kNameBlockOffset = 12;

// Entries are only appended, so an index keeps its meaning for the life of the list. A pointer
// from Name does not: the next Add may move the strings.
class MutableQNPointDefListImpl final : public MutableQNPointDefList {
public:
  int32_t Count() const override { return static_cast<int32_t>(entries_.size()); }
  const char *Name(int32_t index) const override {
    return InRange(index) ? entries_[static_cast<size_t>(index)].name.c_str() : "";
  }
  void Format(PointValueFormat &out, int32_t index) const override {
    if (InRange(index))
      out = entries_[static_cast<size_t>(index)].format;
    else
      out.Clear();
  }
  void AddAll(const QNPointDefList &list) override {
    PointValueFormat format;
    for (int32_t i = 0; i < list.Count(); ++i) {
      list.Format(format, i);
      Add(list.Name(i), format);
    }
  }
  void Add(const char *name, const PointValueFormat &format) override {
    const char *text = name ? name : "";
    // The first entry of a name wins; adding it again with another format leaves the stored format
    // as it was. The search is linear, so building a list of n names takes on the order of n x n
    // comparisons.
    for (const auto &entry : entries_)
      if (entry.name == text)
        return;
    entries_.push_back({text, format});
  }

private:
  struct Entry {
    std::string name;
    PointValueFormat format;
  };
  bool InRange(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < entries_.size(); }
  std::vector<Entry> entries_;
};

/// A snapshot owning its layout.
class QNPointDefListCopy final : public QNPointDefList {
public:
  explicit QNPointDefListCopy(const QNPointDefList &list)
      : layout_(static_cast<size_t>(PointListBlockSize(list))), view_(nullptr) {
    WritePointListBlock(list, layout_.data());
    // The view reads the count when it is constructed, so it can be made only after the block is
    // written; until then it stands on null. It points into layout_, which must not be resized
    // afterwards.
    view_ = QNPointDefListWraper(layout_.data());
  }
  int32_t Count() const override { return view_.Count(); }
  const char *Name(int32_t index) const override { return view_.Name(index); }
  void Format(PointValueFormat &out, int32_t index) const override { view_.Format(out, index); }

private:
  std::vector<uint8_t> layout_;
  QNPointDefListWraper view_;
};

} // namespace

// A null layout gets count 0, so the index checks in Name and Format return before layout_ is
// touched.
QNPointDefListWraper::QNPointDefListWraper(const uint8_t *layout)
    : layout_(layout), count_(layout ? LoadInt32(layout + 4) : 0) {
  if (count_ < 0)
    count_ = 0;
}

const char *QNPointDefListWraper::Name(int32_t index) const {
  if (index < 0 || index >= count_)
    return "";
  const uint8_t *block = layout_ + kNameBlockOffset;
  // Name offsets count from the name block, not from the layout's start, whereas the format
  // table's offset counts from the layout's start.
  return reinterpret_cast<const char *>(block + LoadInt32(block + 4 + 4 * int64_t{index}));
}

void QNPointDefListWraper::Format(PointValueFormat &out, int32_t index) const {
  if (index < 0 || index >= count_) {
    out.Clear();
    return;
  }
  const uint8_t *table = layout_ + LoadInt32(layout_ + 8);
  // Names have any length, so the table may start at an odd offset; memcpy avoids a misaligned
  // read.
  std::memcpy(&out, table + int64_t{72} * index, sizeof out);
}

MutableQNPointDefList *CreateMutableQNPointDefList() { return new MutableQNPointDefListImpl; }

MutableQNPointDefList *MergeQNPointDefLists(const QNPointDefList &a, const QNPointDefList &b) {
  auto *list = new MutableQNPointDefListImpl;
  // a goes in first, so its format is kept for a name found in both lists.
  list->AddAll(a);
  list->AddAll(b);
  return list;
}

// Positions in the subset can differ from positions in indexes: with three differently named
// entries, {2, 9, 0, 2} yields entries 2 and 0, as 9 is skipped and the second 2 is a duplicate.
MutableQNPointDefList *CreateQNPointDefListSubset(const QNPointDefList &list, const std::vector<int32_t> &indexes) {
  auto *subset = new MutableQNPointDefListImpl;
  PointValueFormat format;
  for (int32_t index : indexes) {
    if (index < 0 || index >= list.Count())
      continue;
    list.Format(format, index);
    subset->Add(list.Name(index), format);
  }
  return subset;
}

QNPointDefList *CreateQNPointDefListCopy(const QNPointDefList &list) { return new QNPointDefListCopy(list); }

QNPointDefList *CreateQNPointDefListWraper(const uint8_t *layout) { return new QNPointDefListWraper(layout); }

// For names "A" and "BC" the name block is 4 + 8 + 2 + 3 = 17 bytes, and the total is 12 + 17 +
// 144 = 173.
int64_t PointListBlockSize(const QNPointDefList &list) {
  const int64_t n = list.Count();
  int64_t names = 4 + 4 * n;
  for (int32_t i = 0; i < n; ++i)
    names += static_cast<int64_t>(std::strlen(list.Name(i))) + 1;
  return kNameBlockOffset + names + int64_t{sizeof(PointValueFormat)} * n;
}

int64_t WritePointListBlock(const QNPointDefList &list, uint8_t *destination) {
  const int32_t n = list.Count();
  uint8_t *block = destination + kNameBlockOffset;
  StoreInt32(block, n);
  // The first name follows the count and the n offsets. With "A" and "BC" the offsets are 12 and
  // 14, at ends as 17, and the format table starts at 12 + 17 = 29.
  int64_t at = 4 + 4 * int64_t{n};
  for (int32_t i = 0; i < n; ++i) {
    const char *name = list.Name(i);
    const size_t length = std::strlen(name) + 1;
    StoreInt32(block + 4 + 4 * int64_t{i}, static_cast<int32_t>(at));
    std::memcpy(block + at, name, length);
    at += static_cast<int64_t>(length);
  }
  const int64_t table = kNameBlockOffset + at;
  StoreInt32(destination, kLayoutVersion);
  StoreInt32(destination + 4, n);
  StoreInt32(destination + 8, static_cast<int32_t>(table));
  PointValueFormat format;
  for (int32_t i = 0; i < n; ++i) {
    list.Format(format, i);
    std::memcpy(destination + table + int64_t{72} * i, &format, sizeof format);
  }
  return table + int64_t{72} * n;
}

Blob *PointListToBlob(const QNPointDefList &list) {
  Blob *blob = CreateBlob(static_cast<int32_t>(PointListBlockSize(list)));
  WritePointListBlock(list, blob->Data());
  return blob;
}

bool IsValidPointListBlock(const uint8_t *layout, int64_t size) {
  // Sixteen bytes cover the three header fields and the name block's count, the fixed positions
  // read below.
  if (!layout || size < kNameBlockOffset + 4)
    return false;
  const int64_t n = LoadInt32(layout + 4);
  const int64_t table = LoadInt32(layout + 8);
  if (LoadInt32(layout) != kLayoutVersion || n < 0)
    return false;
  // The range test comes first so that size - table is not negative. With size 173 and table 29,
  // 144 / 72 = 2 formats fit; bytes left over after the table are accepted.
  if (table < kNameBlockOffset || table > size || (size - table) / 72 < n)
    return false;
  BlobWrapper names(layout + kNameBlockOffset, static_cast<int32_t>(std::min<int64_t>(size - kNameBlockOffset, INT32_MAX)));
  // The count is stored twice and must agree: the view bounds indexes by the header's count but
  // looks up offsets in a table sized by the block's own.
  return IsNameListBlob(&names) && LoadInt32(layout + kNameBlockOffset) == n;
}
