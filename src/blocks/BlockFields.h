// BlockFields: the field table of a block class. A class lists the fields of
// its own record once, in record order, in a static Fields(self, field)
// function; reading, writing, the input links and link renames all walk that
// one list with the visitors below:
//
//   template <typename Self, typename Field> void PULFncBlkDef::Fields(Self &self, Field &&field) {
//     field(self.Input, LinkAt{kSideLeft, 0.5}, NameBefore{104});
//     field(self.PulseWidth, LinkAt{kSideBottom, 0.5});
//     field(self.Slope);
//   }
//
// Inputs (BlkInput, BlkTimeInput) and block names (Name16) in the list are
// references: a rename reaches each of them, and the ones given a LinkAt
// place draw a wire end there. Each field reads the way its own reader reads
// it, so a cut record leaves the fields it has no bytes for as they were.
#pragma once

#include "base/pStreamRecord.h"
#include "blocks/BlkInput.h"
#include "blocks/LegacyInputs.h"
#include "blocks/Name16.h"

#include <cstdint>
#include <type_traits>

/// Where a linked input or set name draws its wire end on the block.
struct LinkAt {
  int32_t Side;
  double Position;
};
/// The field is read only from this class-record version on; before, it
/// keeps the value it had.
struct Since {
  int32_t Version;
};
/// Before this class-record version the input was stored as the name of its
/// source block (ReadNameAsLinkedInput).
struct NameBefore {
  int32_t Version;
};

/// Reads a class record's fields.
class BlockFieldReader {
public:
  explicit BlockFieldReader(pStreamReader &record)
      : record_(record), version_(static_cast<int32_t>(record.Version())) {}

  template <typename T, typename... Options> void operator()(T &field, Options... options) {
    int32_t since = 0, nameBefore = 0;
    (Note(options, since, nameBefore), ...);
    if (version_ < since)
      return;
    if constexpr (std::is_base_of_v<BlkInput, T>) {
      if (version_ < nameBefore) {
        ReadNameAsLinkedInput(record_, field);
        return;
      }
    }
    Read(field);
  }

private:
  static void Note(LinkAt, int32_t &, int32_t &) {}
  static void Note(Since s, int32_t &since, int32_t &) { since = s.Version; }
  static void Note(NameBefore n, int32_t &, int32_t &nameBefore) { nameBefore = n.Version; }

  void Read(BlkTimeInput &input) { input.Read(record_, version_); }
  void Read(BlkInput &input) { input.Read(record_); }
  void Read(Name16 &name) { name.Read(record_); }
  void Read(int32_t &v) { record_.GetInt32(&v); }
  void Read(uint8_t &v) { record_.GetByte(&v); }
  void Read(float &v) { record_.GetFloat(&v); }
  void Read(double &v) { record_.GetDouble(&v); }

  pStreamReader &record_;
  int32_t version_;
};

/// Writes a class record's fields.
class BlockFieldWriter {
public:
  explicit BlockFieldWriter(pStreamW &record) : record_(record) {}

  template <typename T, typename... Options> void operator()(const T &field, Options...) { Write(field); }

private:
  void Write(const BlkTimeInput &input) { input.Write(record_); }
  void Write(const BlkInput &input) { input.Write(record_); }
  void Write(const Name16 &name) { name.Write(record_); }
  void Write(int32_t v) { record_.PutInt32(v); }
  void Write(uint8_t v) { record_.PutByte(v); }
  void Write(float v) { record_.PutFloat(v); }
  void Write(double v) { record_.PutDouble(v); }

  pStreamW &record_;
};

/// Collects the wire ends of the fields placed with LinkAt, in list order.
class BlockLinkCollector {
public:
  explicit BlockLinkCollector(InputLinks &links) : links_(links) {}

  template <typename T, typename... Options> void operator()(const T &field, Options... options) {
    (Add(field, options), ...);
  }

private:
  template <typename T> void Add(const T &, Since) {}
  template <typename T> void Add(const T &, NameBefore) {}
  template <typename T> void Add(const T &field, LinkAt at) {
    if constexpr (std::is_base_of_v<BlkInput, T>)
      AddInputLink(links_, at.Side, at.Position, field);
    else if constexpr (std::is_same_v<T, Name16>)
      AddNameLink(links_, at.Side, at.Position, field);
  }

  InputLinks &links_;
};

/// Follows a block rename in every input and block name of the list.
class BlockLinkRenamer {
public:
  BlockLinkRenamer(const char *oldName, const char *newName) : oldName_(oldName), newName_(newName) {}

  template <typename T, typename... Options> void operator()(T &field, Options...) {
    if constexpr (std::is_base_of_v<BlkInput, T>)
      ReplaceInputName(field, oldName_, newName_);
    else if constexpr (std::is_same_v<T, Name16>)
      ReplaceName(field, oldName_, newName_);
  }

private:
  const char *oldName_;
  const char *newName_;
};

/// The three walks a converted class's overrides are made of.
template <typename Block> InputLinks LinksOfFields(const Block &block) {
  InputLinks links;
  Block::Fields(block, BlockLinkCollector(links));
  return links;
}
template <typename Block> void WriteFields(const Block &block, pStreamW &record) {
  Block::Fields(block, BlockFieldWriter(record));
}
template <typename Block> void RenameInFields(Block &block, const char *oldName, const char *newName) {
  Block::Fields(block, BlockLinkRenamer(oldName, newName));
}
