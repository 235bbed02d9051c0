/*
 * Implements read-only, growable and packed lists of names behind the NameList interface, plus the
 * comparisons, set operations and stored formats that work on them. OrEmpty and CountOf let the
 * shared code treat a null list as empty and a null name as an empty text. Two stored forms exist:
 * a stream record holds a count, a slot width and fixed-width slots, while a packed blob holds a
 * count, a table of offsets and the texts. Stored data that fails its check yields an empty list,
 * so the factories return a list object even for bad input.
 */
#include "base/NameList.h"

#include "base/Blob.h"
#include "base/pStreamRecord.h"
#include "base/sTokens.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {

const char *OrEmpty(const char *text) { return text ? text : ""; }

int32_t CountOf(const NameList *list) { return list ? std::max(list->Count(), 0) : 0; }

std::unique_ptr<char[]> DupText(const char *text) {
  text = OrEmpty(text);
  const size_t size = std::strlen(text) + 1;
  std::unique_ptr<char[]> copy(new char[size]);
  std::memcpy(copy.get(), text, size);
  return copy;
}

// Widening each byte to unsigned before shifting keeps the top byte out of the sign bit of an int.
// Bytes 05 01 00 00 give 261; a set top bit gives a negative value, which IsNameListBlob refuses
// for counts and offsets.
int32_t LoadLE32(const uint8_t *p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

void StoreLE32(uint8_t *p, int64_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

// ---------------------------------------------------------------- implementations

class EmptyNameList : public NameList {
public:
  int32_t Count() const override { return 0; }
  const char *Name(int32_t) const override { return nullptr; }
};

// Owned copies of texts; the texts stay where they are while others are
// added, so a name handed out survives later additions.
class OwnedTexts {
protected:
  void Append(const char *text) { texts_.push_back(DupText(text)); }
  int32_t Size() const { return static_cast<int32_t>(std::min<size_t>(texts_.size(), INT32_MAX)); }
  const char *At(int32_t index) const {
    return index >= 0 && index < Size() ? texts_[static_cast<size_t>(index)].get() : nullptr;
  }

  std::vector<std::unique_ptr<char[]>> texts_;
};

class NameListVector final : public NameList, private OwnedTexts {
public:
  template <typename Range> explicit NameListVector(const Range &names) {
    for (const auto &name : names)
      Append(name.c_str());
  }
  int32_t Count() const override { return Size(); }
  const char *Name(int32_t index) const override { return At(index); }
};

class MutableNameListImpl final : public MutableNameList, private OwnedTexts {
public:
  int32_t Count() const override { return Size(); }
  const char *Name(int32_t index) const override { return At(index); }

  void AddList(const NameList *list) override {
    if (!list)
      return;
    if (list == this) { // appending a list to itself doubles it once
      // The count is fixed before copying, since Append raises Count(); the loop further down asks
      // for it on each turn and would not end on this list.
      const int32_t n = Count();
      for (int32_t i = 0; i < n; ++i)
        Append(Name(i));
      return;
    }
    for (int32_t i = 0; i < list->Count(); ++i)
      Append(list->Name(i));
  }

  void Add(const char *text) override { Append(text); }

  void AddFromReader(pStreamReader *reader) override {
    std::unique_ptr<NameList> list(CreateNameListFromReader(reader));
    if (list->Count() > 0)
      AddList(list.get());
  }

  // Frees the text, so a pointer got from Name(index) ends here; the later names move down by one
  // index but keep their addresses.
  void Remove(int32_t index) override {
    if (index >= 0 && index < Count())
      texts_.erase(texts_.begin() + index);
  }
};

// A list over the bytes of a packed name blob accepted by IsNameListBlob.
class NameListBlobImpl : public NameList {
public:
  // Takes the bytes as already checked and does not own them; whoever builds this keeps them alive
  // and unchanged.
  explicit NameListBlobImpl(const uint8_t *bytes) : bytes_(bytes), count_(LoadLE32(bytes)) {}
  int32_t Count() const override { return count_; }
  const char *Name(int32_t index) const override {
    if (index < 0 || index >= count_)
      return nullptr;
    // Entry index of the offset table starts at byte 4 + 4 * index, so name 2 has its offset at
    // byte 12. Offsets count from the start of the blob.
    return reinterpret_cast<const char *>(bytes_ + LoadLE32(bytes_ + 4 + 4 * int64_t{index}));
  }

private:
  const uint8_t *bytes_;
  int32_t count_;
};

class NameListBlob final : public NameListBlobImpl {
public:
  // The base is initialized before the blob is moved into blob_, so blob->Data() is read while
  // blob is still set; blob_ then keeps those bytes alive.
  explicit NameListBlob(RefHolder<Blob> blob) : NameListBlobImpl(blob->Data()), blob_(std::move(blob)) {}

private:
  RefHolder<Blob> blob_;
};

class EmptyNameListBlob final : public EmptyNameList {
public:
  explicit EmptyNameListBlob(RefHolder<Blob> blob) : blob_(std::move(blob)) {}

private:
  RefHolder<Blob> blob_;
};

// The fixed-width slots of a name-list record as they were stored.
class NameListFrompStream final : public NameList {
public:
  // Copies the slots, so the list does not depend on the reader's buffer. With a positive count
  // the width must be at least 1, or the last byte of slot 0 would lie before the array;
  // CreateNameListFromReader checks that.
  NameListFrompStream(int32_t count, uint32_t width, const uint8_t *slots, size_t bytes)
      : count_(count), width_(width), slots_(new char[bytes ? bytes : 1]) {
    std::memcpy(slots_.get(), slots, bytes);
    // Every slot must end in a zero byte for its name to end inside it.
    for (int32_t i = 0; i < count_; ++i)
      slots_[static_cast<size_t>(i) * width_ + width_ - 1] = 0;
  }

  int32_t Count() const override { return count_; }
  /// The index is clamped to the list.
  const char *Name(int32_t index) const override {
    if (count_ == 0)
      return "";
    index = std::clamp(index, 0, count_ - 1);
    return slots_.get() + static_cast<size_t>(index) * width_;
  }

  void Write(pStreamW &writer) const override {
    pStreamWChild record(writer, kRecordType, kRecordVersion);
    record.PutInt32(count_);
    record.PutUInt32(width_);
    if (count_ > 0)
      record.Write(slots_.get(), static_cast<int32_t>(static_cast<size_t>(count_) * width_));
  }

private:
  int32_t count_;
  uint32_t width_;
  std::unique_ptr<char[]> slots_;
};

class NameListSubset final : public NameList {
public:
  NameListSubset(RefHolder<NameList> copy, std::vector<int32_t> indexes)
      : copy_(std::move(copy)), indexes_(std::move(indexes)) {}
  int32_t Count() const override { return static_cast<int32_t>(std::min<size_t>(indexes_.size(), INT32_MAX)); }
  const char *Name(int32_t index) const override {
    if (index < 0 || index >= Count())
      return nullptr;
    // With indexes {4, 1}, Name(0) is name 4 of the copy. An index the copy does not have gives
    // null, as the blob lists return null out of range.
    return copy_->Name(indexes_[static_cast<size_t>(index)]);
  }

private:
  RefHolder<NameList> copy_;
  std::vector<int32_t> indexes_;
};

class NameListFromITokens final : public NameList {
public:
  explicit NameListFromITokens(RefHolder<csvTokens> tokens) : tokens_(std::move(tokens)) {}
  int32_t Count() const override { return tokens_->Count(); }
  const char *Name(int32_t index) const override { return tokens_->Token(index); }

private:
  RefHolder<csvTokens> tokens_;
};

std::set<std::string> NameSet(const NameList *list) {
  std::set<std::string> names;
  for (int32_t i = 0; i < CountOf(list); ++i)
    names.insert(OrEmpty(list->Name(i)));
  return names;
}

} // namespace

// ---------------------------------------------------------------- NameList

void NameList::Write(pStreamW &writer) const {
  // Measures first, then writes slots of equal width, zero byte included: for "ab" and "c" the
  // width is 3 and the slots take 6 bytes. An empty list still gets width 1.
  pStreamWChild record(writer, kRecordType, kRecordVersion);
  const int32_t count = CountOf(this);
  size_t longest = 0;
  for (int32_t i = 0; i < count; ++i)
    longest = std::max(longest, std::strlen(OrEmpty(Name(i))));
  const size_t width = longest + 1;
  record.PutInt32(count);
  record.PutUInt32(static_cast<uint32_t>(width));
  std::vector<char> slot(width);
  for (int32_t i = 0; i < count; ++i) {
    const char *name = OrEmpty(Name(i));
    std::fill(slot.begin(), slot.end(), 0);
    std::memcpy(slot.data(), name, std::strlen(name));
    record.Write(slot.data(), static_cast<int32_t>(width));
  }
}

int32_t NameList::Find(const char *text) const {
  if (!text)
    return -1;
  const int32_t count = CountOf(this);
  for (int32_t i = 0; i < count; ++i)
    if (std::strcmp(OrEmpty(Name(i)), text) == 0)
      return i;
  return -1;
}

// Puts a space before each part, the first one too: prefix "run" with names a and b gives " run a
// b", and an empty list without a prefix gives an empty text.
RefHolder<char[]> NameList::Join(const char *prefix) const {
  std::string joined;
  if (prefix) {
    joined += ' ';
    joined += prefix;
  }
  const int32_t count = CountOf(this);
  for (int32_t i = 0; i < count; ++i) {
    joined += ' ';
    joined += OrEmpty(Name(i));
  }
  return RefHolder<char[]>(DupText(joined.c_str()).release());
}

// ---------------------------------------------------------------- factories

MutableNameList *CreateMutableNameList() { return new MutableNameListImpl; }

MutableNameList *CreateMutableNameListFrom(const NameList *list) {
  auto *copy = new MutableNameListImpl;
  copy->AddList(list);
  return copy;
}

MutableNameList *CreateMutableNameListFromReader(pStreamReader *reader) {
  auto *list = new MutableNameListImpl;
  list->AddFromReader(reader);
  return list;
}

NameList *CreateNameListBlob(const NameList *list) {
  const int64_t size = NameListBlobSize(list);
  // The size is counted in 64 bits but the blob takes 32; a list too large becomes an empty one
  // before the cast could cut the number.
  if (size > INT32_MAX)
    return new EmptyNameListBlob(RefHolder<Blob>());
  RefHolder<Blob> blob(CreateBlob(static_cast<int32_t>(size)));
  PackNameList(blob->Data(), list);
  if (!IsNameListBlob(blob.get()))
    return new EmptyNameListBlob(std::move(blob));
  return new NameListBlob(std::move(blob));
}

NameList *CreateNameListBlobFrom(Blob *blob) {
  RefHolder<Blob> held(blob);
  if (!IsNameListBlob(blob))
    return new EmptyNameListBlob(std::move(held));
  return new NameListBlob(std::move(held));
}

// Holds no reference to the blob, so the blob has to outlive the list.
NameList *CreateNameListBlobView(Blob *blob) {
  if (!IsNameListBlob(blob))
    return new EmptyNameListBlob(RefHolder<Blob>());
  return new NameListBlobImpl(blob->Data());
}

NameList *CreateNameListFromReader(pStreamReader *parent) {
  if (!parent)
    return new EmptyNameList;
  pStreamReader record(parent);
  if (record.IsEmpty() || record.Type() != NameList::kRecordType || record.Length() <= 7)
    return new EmptyNameList;
  uint32_t count = 0;
  uint32_t width = 0;
  record.GetUInt32(&count);
  record.GetUInt32(&width);
  // The slots must lie inside the record: a stored count or width never
  // sizes an allocation beyond the bytes that are there.
  const uint64_t bytes = uint64_t{count} * width;
  // A count of 3 and a width of 8 need 24 remaining bytes. Width 0 is refused for a non-empty list
  // because a slot needs room for its zero byte. The product of two 32-bit values fits in 64 bits,
  // so the comparison cannot be fooled by overflow.
  if (count > INT32_MAX || (count > 0 && (width == 0 || bytes > static_cast<uint64_t>(record.Remaining()))))
    return new EmptyNameList;
  return new NameListFrompStream(static_cast<int32_t>(count), width, record.Next(), static_cast<size_t>(bytes));
}

NameList *CreateNameListSubset(const NameList *list, const std::vector<int32_t> &indexes) {
  return new NameListSubset(RefHolder<NameList>(CreateNameListBlob(list)), indexes);
}

NameList *CreateNameListFromCsv(const char *text) {
  return new NameListFromITokens(RefHolder<csvTokens>(new csvTokens(text, true)));
}

NameList *CreateNameListUnion(const NameList *a, const NameList *b) {
  // The set drops duplicates and sorts: b, a joined with c, a gives a, b, c.
  std::set<std::string> names = NameSet(a);
  names.merge(NameSet(b));
  return new NameListVector(names);
}

// ---------------------------------------------------------------- comparisons

bool EqualNameLists(const NameList *a, const NameList *b) {
  // Null and empty lists count as equal. Once the counts match and are above zero, neither pointer
  // can be null, so the loop needs no check.
  const int32_t count = CountOf(a);
  if (count != CountOf(b))
    return false;
  for (int32_t i = 0; i < count; ++i)
    if (std::strcmp(OrEmpty(a->Name(i)), OrEmpty(b->Name(i))) != 0)
      return false;
  return true;
}

bool SameNameSet(const NameList *a, const NameList *b) { return NameSet(a) == NameSet(b); }

void IndexesOfNames(std::vector<int32_t> &out, const NameList *list, const NameList *names) {
  if (!list)
    return;
  // Results are positions in list, in the order of names; a name not found leaves no entry, nor
  // does a null name, for which Find returns -1.
  for (int32_t i = 0; i < CountOf(names); ++i) {
    const int32_t found = list->Find(names->Name(i));
    if (found >= 0)
      out.push_back(found);
  }
}

// Results here are positions in names, not in list; with a null list every name is missing.
void MissingNameIndexes(std::vector<int32_t> &out, const NameList *list, const NameList *names) {
  for (int32_t i = 0; i < CountOf(names); ++i)
    if (!list || list->Find(OrEmpty(names->Name(i))) < 0)
      out.push_back(i);
}

// ---------------------------------------------------------------- packed blobs

int64_t NameListBlobSize(const NameList *list) {
  const int32_t count = CountOf(list);
  int64_t size = 4 + 4 * int64_t{count};
  for (int32_t i = 0; i < count; ++i)
    size += static_cast<int64_t>(std::strlen(OrEmpty(list->Name(i)))) + 1;
  return size;
}

bool IsNameListBlob(Blob *blob) {
  if (!blob || !blob->Data())
    return false;
  const int32_t size = blob->Size();
  const uint8_t *bytes = blob->Data();
  if (size < 4)
    return false;
  const int32_t count = LoadLE32(bytes);
  // Each name needs at least 5 bytes, 4 for its offset and 1 for its zero byte. This bound also
  // keeps the offset table inside the blob for the loop below.
  if (count < 0 || size < 4 + 5 * int64_t{count})
    return false;
  if (count == 0)
    return true;
  // A name that starts at or before the last zero byte ends inside the blob.
  int64_t lastZero = size - 1;
  while (lastZero >= 0 && bytes[lastZero] != 0)
    --lastZero;
  const int64_t namesStart = 4 + 4 * int64_t{count};
  for (int64_t i = 0; i < count; ++i) {
    const int64_t offset = LoadLE32(bytes + 4 + 4 * i);
    if (offset < namesStart || offset > lastZero)
      return false;
  }
  return true;
}

// The buffer must have room for NameListBlobSize(list) bytes. For "ab" and "c" the count takes 4
// bytes and the offsets 8, so the texts start at 12 and 15, and 17 is returned, the same as the
// computed size.
int64_t PackNameListWire(const NameList *list, uint8_t *buffer) {
  const int32_t count = CountOf(list);
  StoreLE32(buffer, count);
  int64_t offset = 4 + 4 * int64_t{count};
  for (int32_t i = 0; i < count; ++i) {
    const char *name = OrEmpty(list->Name(i));
    const size_t size = std::strlen(name) + 1;
    StoreLE32(buffer + 4 + 4 * int64_t{i}, offset);
    std::memcpy(buffer + offset, name, size);
    offset += static_cast<int64_t>(size);
  }
  return offset;
}

// The hosts are little-endian, so the in-memory layout is the wire layout.
int64_t PackNameList(uint8_t *buffer, const NameList *list) { return PackNameListWire(list, buffer); }
