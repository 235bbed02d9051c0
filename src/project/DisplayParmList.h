// DisplayParmList: the display configuration of the segment-display
// thermostats (timing options, optional control blocks and the block values
// the display cycles through), with the option fields and list operations it
// shares with the touch display's MarloEDisplayDef, and its records (2003
// with 2002 entries).
#pragma once

#include "base/RefHolder.h"
#include "base/pStreamRecord.h"
#include "blocks/Name16.h"

#include <cstdint>
#include <utility>
#include <vector>


/// The option fields of both display configurations.
struct DisplayOptions {
  uint8_t BlankDisplay = 0;       ///< "Blank Display after"
  int32_t BlankDelay = 300;       ///< seconds
  uint8_t BacklightOff = 1;       ///< "Backlight off after"
  int32_t BacklightDelay = 10;    ///< seconds
  uint8_t RotateDisplay = 0;      ///< "Rotate Display every"
  int32_t RotatePeriod = 5;       ///< seconds
  uint8_t DisplayControlBlock = 0; ///< "Add Display Control Block"
  uint8_t ReturnToDefault = 1;    ///< "Return to default after"
  int32_t ReturnDelay = 7;        ///< seconds
  uint8_t KeypadLockoutBlock = 0; ///< "Add Keypad Lockout Block"
  uint8_t AdminLockoutBlock = 0;  ///< "Add Admin Mode lockout Control Block"
  uint8_t BrightnessBlock = 0;    ///< "Add Blacklight Brightness Control Block"
  uint8_t AutoBargraph = 0;       ///< "Use Auto Bargraph"

  /// The fields after the entries, as the list records store them. Only the
  /// fields a stored version of the list record holds are read (all of them
  /// for readAll).
  void WriteTail(pStreamW &record) const;
  void ReadTail(pStreamReader &record, int32_t version, bool readAll);
};

/// An ordered list of entries held through holders, with the list
/// operations of the display editors.
template <class Entry> class DisplayEntryList {
public:
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  /// The entry's holder; empty for an index outside the list.
  RefHolder<Entry> EntryAt(int32_t index) const {
    return index >= 0 && index < Count() ? entries_[static_cast<size_t>(index)] : RefHolder<Entry>();
  }
  /// Appends new empty entries until index exists; returns index.
  int32_t EnsureEntry(int32_t index) {
    while (Count() <= index)
      entries_.push_back(RefHolder<Entry>(new Entry));
    return index;
  }
  /// Swaps index - 1 and index (extending the list to index first); nothing
  /// for index <= 0.
  void MoveUp(int32_t index) {
    if (index <= 0)
      return;
    EnsureEntry(index);
    std::swap(entries_[static_cast<size_t>(index) - 1], entries_[static_cast<size_t>(index)]);
  }
  /// Swaps index and index + 1 for 0 <= index < count - 1.
  void MoveDown(int32_t index) {
    if (index < 0 || index >= Count() - 1)
      return;
    std::swap(entries_[static_cast<size_t>(index)], entries_[static_cast<size_t>(index) + 1]);
  }
  /// A new empty entry before index; at or past the end, EnsureEntry(index).
  void InsertEntry(int32_t index) {
    if (index < 0)
      index = 0;
    if (index >= Count())
      EnsureEntry(index);
    else
      entries_.insert(entries_.begin() + index, RefHolder<Entry>(new Entry));
  }
  void DeleteEntry(int32_t index) {
    if (index >= 0 && index < Count())
      entries_.erase(entries_.begin() + index);
  }
  /// Replaces the entries with copies of other's.
  void SetEntries(const DisplayEntryList &other) {
    std::vector<RefHolder<Entry>> copies;
    for (const auto &entry : other.entries_)
      copies.push_back(RefHolder<Entry>(new Entry(*entry)));
    entries_ = std::move(copies);
  }
  void Append(Entry *entry) { entries_.push_back(RefHolder<Entry>(entry)); }
  void Clear() { entries_.clear(); }

protected:
  std::vector<RefHolder<Entry>> entries_;
};

/// Reads count nested records of a list, at most limit of them through
/// read; the rest are skipped. Stops early when the record runs out; called
/// right after the count is read, it reports a count the record does not
/// hold to a watch.
template <class ReadOne> void ReadNestedEntries(pStreamReader &record, int32_t count, int32_t limit, ReadOne read) {
  const int32_t countAt = record.Offset() - 4;
  int32_t i = 0;
  for (; i < count && record.Remaining() > 0; ++i) {
    if (i < limit) {
      read(i);
    } else {
      pStreamReader skipped(&record);
      if (skipped.IsEmpty())
        break;
    }
  }
  if (count < 0 || i < count)
    record.ReportDamage(RecordDamage::BadCount, countAt);
}

/// A display configuration: its options and its entries, stored as one
/// record of the blanking options, the count and the entries, then the other
/// options.
template <class Entry> class DisplayList : public DisplayOptions, public DisplayEntryList<Entry> {
protected:
  void WriteList(pStreamW &parent, uint32_t type, uint32_t version) const {
    pStreamWChild record(parent, type, version);
    record.PutByte(BlankDisplay);
    record.PutInt32(BlankDelay);
    record.PutInt32(this->Count());
    for (const auto &entry : this->entries_)
      entry->Write(record);
    WriteTail(record);
  }
  /// Reads the parent's next nested record (a watched parent reports one
  /// of another type than type as damage) and replaces the entries; the
  /// options after them are read as ReadTail does.
  void ReadList(pStreamReader &parent, uint32_t type, bool readAll) {
    pStreamReader record(&parent);
    record.ExpectType(type);
    const auto version = static_cast<int32_t>(record.Version());
    this->entries_.clear();
    record.GetByte(&BlankDisplay);
    record.GetInt32(&BlankDelay);
    int32_t count = 0;
    record.GetInt32(&count);
    ReadNestedEntries(record, count, count, [&](int32_t) {
      auto *entry = new Entry;
      entry->Read(record);
      this->Append(entry);
    });
    ReadTail(record, version, readAll);
  }
};

/// One value the segment display shows.
struct DisplayParm {
  static constexpr uint32_t kRecordType = 2002;
  static constexpr uint32_t kRecordVersion = 108;
  static constexpr int kLabelSize = 16;

  Name16 BlockName;
  char Label[kLabelSize] = {};
  // Options A to D are the list editor's check-box columns; E has none.
  uint8_t FlagA = 0;
  uint8_t FlagB = 0;
  uint8_t FlagC = 0;
  uint8_t FlagD = 0;
  uint8_t FlagE = 0;

  void Write(pStreamW &parent) const;
  /// Reads the parent's next nested record by its stored version.
  void Read(pStreamReader &parent);
};

class DisplayParmList : public DisplayList<DisplayParm> {
public:
  static constexpr uint32_t kRecordType = 2003;
  static constexpr uint32_t kRecordVersion = 109;

  /// Every block name equal to oldName (case ignored) becomes newName.
  void RenameBlockRefs(const char *oldName, const char *newName);
  void Write(pStreamW &parent) const;
  /// Reads the parent's next nested record (a watched parent reports one of
  /// another type as damage); the entries are replaced, option fields the
  /// stored version lacks keep their values.
  void Read(pStreamReader &parent);
};

