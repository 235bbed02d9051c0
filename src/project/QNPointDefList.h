// Point lists: an indexed list of points, each a display name and a
// PointValueFormat; the editable list, the views over a list and over its
// memory layout, the snapshot copy, and the layout itself.
//
// Point-list layout (little-endian):
//   0    layout version, 100
//   4    count n
//   8    offset of the format table from the start of the layout
//   12   packed name block: count n, n offsets from the block start, then
//        the names, each zero-terminated
//   (8)  n 72-byte PointValueFormats in list order
#pragma once

#include "base/NameList.h"
#include "base/RefHolder.h"
#include "project/PointValueFormat.h"

#include <cstdint>
#include <vector>

class Blob;

class QNPointDefList {
public:
  virtual ~QNPointDefList() = default;
  virtual int32_t Count() const = 0;
  /// The point's dotted name; "" for an index outside the list.
  virtual const char *Name(int32_t index) const = 0;
  /// Copies the point's format; the empty format for an index outside the list.
  virtual void Format(PointValueFormat &out, int32_t index) const = 0;
};

class MutableQNPointDefList : public QNPointDefList {
public:
  /// Add of every entry of list, in order.
  virtual void AddAll(const QNPointDefList &list) = 0;
  /// Appends {name, format} unless an entry of exactly that name is present.
  virtual void Add(const char *name, const PointValueFormat &format) = 0;
};

/// The list without points: count 0, "" and the empty format for any index.
class EmptyQNPointDefList final : public QNPointDefList {
public:
  int32_t Count() const override { return 0; }
  const char *Name(int32_t) const override { return ""; }
  void Format(PointValueFormat &out, int32_t) const override { out.Clear(); }
};

/// The names of a point list as a NameList; does not own the list.
class QNPointDefListNameListImpl final : public NameList {
public:
  explicit QNPointDefListNameListImpl(const QNPointDefList *list) : list_(list) {}
  int32_t Count() const override { return list_ ? list_->Count() : 0; }
  const char *Name(int32_t index) const override { return list_ ? list_->Name(index) : ""; }

private:
  const QNPointDefList *list_;
};

/// A view over a point-list layout the caller keeps alive and unchanged.
/// The layout must be sound (IsValidPointListBlock, or written here).
class QNPointDefListWraper final : public QNPointDefList {
public:
  explicit QNPointDefListWraper(const uint8_t *layout);
  int32_t Count() const override { return count_; }
  const char *Name(int32_t index) const override;
  void Format(PointValueFormat &out, int32_t index) const override;

private:
  const uint8_t *layout_;
  int32_t count_;
};

MutableQNPointDefList *CreateMutableQNPointDefList();
/// A new list: a's entries, then b's whose names a lacks.
MutableQNPointDefList *MergeQNPointDefLists(const QNPointDefList &a, const QNPointDefList &b);
/// A new list of the entries at indexes, in that order; indexes outside the
/// list are skipped.
MutableQNPointDefList *CreateQNPointDefListSubset(const QNPointDefList &list, const std::vector<int32_t> &indexes);
/// A snapshot: later changes of list do not show in it.
QNPointDefList *CreateQNPointDefListCopy(const QNPointDefList &list);
/// A view over a layout in memory (see QNPointDefListWraper).
QNPointDefList *CreateQNPointDefListWraper(const uint8_t *layout);

/// Bytes of the layout of list: 12 + name block + 72 x n.
int64_t PointListBlockSize(const QNPointDefList &list);
/// Writes the layout of list at destination, which holds PointListBlockSize
/// bytes; returns the bytes written.
int64_t WritePointListBlock(const QNPointDefList &list, uint8_t *destination);
/// A new blob holding the layout of list.
Blob *PointListToBlob(const QNPointDefList &list);
/// True when the size bytes at layout hold a sound layout: version 100, a
/// count that is not negative, a name block of that many names each ending
/// inside the bytes, and a format table that lies inside them. Computed in
/// 64-bit arithmetic; nothing outside the bytes is read.
bool IsValidPointListBlock(const uint8_t *layout, int64_t size);
