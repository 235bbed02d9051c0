// Name lists: the read-only NameList and the editable MutableNameList, their
// factories (over owned texts, a packed name blob, a name-list record, a
// subset of another list, a CSV line), the name-list record 20002 and the
// operations that compare and combine lists.
//
// Packed name blob (32-bit little-endian integers):
//   0            count
//   4 + 4 * i    offset of name i from the start of the blob
//   4 + 4 * count  the names, each followed by a zero byte, in list order
//
// Name-list record 20002 version 100: count (int32), width (uint32, the
// longest name's length + 1, 1 for an empty list), then count slots of width
// bytes, each a name padded with zero bytes.
#pragma once

#include "base/ITokens.h"
#include "base/RefHolder.h"

#include <cstdint>
#include <vector>

class Blob;
class pStreamW;
class pStreamReader;

class NameList : public ITokens {
public:
  static constexpr uint32_t kRecordType = 20002;
  static constexpr uint32_t kRecordVersion = 100;

  /// Name index (0-based). The lists made here answer null for an index
  /// outside 0 ... Count() - 1 unless their factory says otherwise.
  virtual const char *Name(int32_t index) const = 0;
  /// Writes the list as a nested name-list record into the writer's open
  /// record.
  virtual void Write(pStreamW &writer) const;

  const char *Token(int32_t index) const final { return Name(index); }

  /// Index of the first name equal to text (byte-exact), -1 when none.
  int32_t Find(const char *text) const;
  /// A new text: a space and the prefix (when given), then a space and each
  /// name in order.
  RefHolder<char[]> Join(const char *prefix = nullptr) const;
};

class MutableNameList : public NameList {
public:
  /// Appends a copy of each name of list, in order.
  virtual void AddList(const NameList *list) = 0;
  /// Appends a copy of text (null counts as "").
  virtual void Add(const char *text) = 0;
  /// Appends the names of the reader's next nested name-list record.
  virtual void AddFromReader(pStreamReader *reader) = 0;
  /// Removes name index; an index outside the list does nothing.
  virtual void Remove(int32_t index) = 0;
};

// Every factory returns a new object owned by the caller; invalid blobs and
// records give an empty list, never a failure.

MutableNameList *CreateMutableNameList();
/// A mutable list holding copies of the list's names (null gives an empty list).
MutableNameList *CreateMutableNameListFrom(const NameList *list);
MutableNameList *CreateMutableNameListFromReader(pStreamReader *reader);

/// Packs the names into a new blob owned by the returned list.
NameList *CreateNameListBlob(const NameList *list);
/// A list over a packed name blob, taking ownership of the blob (also when
/// the blob is rejected and the list is empty).
NameList *CreateNameListBlobFrom(Blob *blob);
/// A list viewing a packed name blob that the caller keeps alive and unchanged.
NameList *CreateNameListBlobView(Blob *blob);
/// Reads the parent's next nested record (it is consumed whatever its
/// type); a well-formed name-list record gives its names (an index outside
/// the list is clamped to it), anything else (a null or empty reader
/// included) an empty list. The count and width must fit the record's
/// bytes, and every slot's last byte reads as 0.
NameList *CreateNameListFromReader(pStreamReader *parent);
/// The names of list at the given indexes, over a packed copy of list (which
/// may go away); an index outside list gives a null name.
NameList *CreateNameListSubset(const NameList *list, const std::vector<int32_t> &indexes);
/// The trimmed fields of one CSV line; an index outside the line gives "".
NameList *CreateNameListFromCsv(const char *text);
/// Every distinct name of a and b, sorted by byte value.
NameList *CreateNameListUnion(const NameList *a, const NameList *b);

/// Same count and byte-equal names at every index.
bool EqualNameLists(const NameList *a, const NameList *b);
/// The same sets of distinct names, whatever the order and repetitions.
bool SameNameSet(const NameList *a, const NameList *b);
/// For each name of names in order, appends its index in list when found.
void IndexesOfNames(std::vector<int32_t> &out, const NameList *list, const NameList *names);
/// Appends the index (in names) of every name of names that list lacks.
void MissingNameIndexes(std::vector<int32_t> &out, const NameList *list, const NameList *names);

/// Bytes of the packed name blob of list: 4 + 4 * count + sum of (length + 1).
int64_t NameListBlobSize(const NameList *list);
/// True when blob is a packed name blob whose names all lie within it: at
/// least 4 bytes, a count that is not negative, at least 4 + 5 * count bytes,
/// and every offset pointing past the offset table at a name terminated
/// inside the blob.
bool IsNameListBlob(Blob *blob);
/// Writes the packed name blob of list into buffer, which holds
/// NameListBlobSize(list) bytes; returns the bytes written.
int64_t PackNameList(uint8_t *buffer, const NameList *list);
/// The same layout with count and offsets stored least significant byte
/// first whatever the host.
int64_t PackNameListWire(const NameList *list, uint8_t *buffer);
