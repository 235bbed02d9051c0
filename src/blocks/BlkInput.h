// BlkInput: a block input or parameter that holds a constant or the value of
// another block, its time-input form, the wire ends (InputLink) the program
// editor draws for linked inputs, and the renaming rules of references.
#pragma once

#include "base/RefHolder.h"
#include "blocks/Name16.h"

#include <cstdint>
#include <vector>

class pStreamW;
class pStreamReader;

/// The source of an input that names no block.
inline constexpr const char kNoneSource[] = "--none--";

struct BlkInput {
  static constexpr uint32_t kRecordType = 1003;
  static constexpr uint32_t kRecordVersion = 126;

  Name16 Source;      ///< the source block, kNoneSource when none is chosen
  double Value = 0;   ///< the constant used while the input is not linked
  uint8_t Dyn = 0;    ///< the value comes from Source
  uint8_t Edge = 0;   ///< the input's "Edge" option

  /// Cleared: empty source, value 0, no flags.
  BlkInput() = default;
  BlkInput(const char *source, bool dyn, double value) : Source(source), Value(value), Dyn(dyn ? 1 : 0) {}
  /// A constant: empty source, the value, no flags.
  static BlkInput Constant(double value) { return BlkInput(nullptr, false, value); }
  /// "--none--" with Dyn set: an input waiting for its link.
  static BlkInput Linked() { return BlkInput(kNoneSource, true, 0); }

  /// Counts as a wire: Dyn is set and Source is set ("--none--" counts).
  bool IsLinked() const { return Dyn != 0 && Source.IsSet(); }

  /// Record 1003 version 126: name record Source, float Value, byte Dyn,
  /// byte Edge.
  void Write(pStreamW &parent) const;
  /// Reads the parent's next nested record. Before version 116 the value is
  /// a double; Edge is read from version 105 on and is 0 before. Fields whose
  /// bytes are missing keep their values.
  void Read(pStreamReader &parent);
};

/// An input followed by its time unit.
struct BlkTimeInput : BlkInput {
  static constexpr uint32_t kUnitRecordType = 1006;
  static constexpr uint32_t kUnitRecordVersion = 126;
  static constexpr int32_t kHours = 0;
  static constexpr int32_t kMinutes = 1;
  static constexpr int32_t kSeconds = 2;

  int32_t Unit = kSeconds; ///< 0 "Hr", 1 "Min", 2 "Sec"

  BlkTimeInput() = default;
  BlkTimeInput(const char *source, bool dyn, double value, int32_t unit)
      : BlkInput(source, dyn, value), Unit(unit) {}

  /// The input record, then the unit record 1006 (i32 unit).
  void Write(pStreamW &parent) const;
  /// The input record; the unit record only when the enclosing class
  /// record's version is 110 or above, else the unit is seconds.
  void Read(pStreamReader &parent, int32_t classVersion);
};

/// Edges of a block where a wire ends.
inline constexpr int32_t kSideLeft = 1;
inline constexpr int32_t kSideRight = 2;
inline constexpr int32_t kSideBottom = 4;
inline constexpr int32_t kSideTop = 8;

/// One wire end drawn on a block.
struct InputLink {
  int32_t Side = kSideLeft;
  /// Fraction of the edge's length, from the top (left, right) or from the
  /// left (top, bottom), 0 to 1.
  double Position = 0;
  /// The source block's name inside the block; valid while the block lives
  /// and its inputs do not change.
  const char *SourceName = nullptr;
};
using InputLinks = std::vector<RefHolder<InputLink>>;

/// Appends a link for the input when it is linked.
void AddInputLink(InputLinks &links, int32_t side, double position, const BlkInput &input);
/// Appends a link for a plain reference when it is set.
void AddNameLink(InputLinks &links, int32_t side, double position, const Name16 &name);
/// The place of input i of n spread along one edge: (i + 1) / (n + 1).
inline double SpreadPosition(int i, int n) { return static_cast<double>(i + 1) / (n + 1); }

/// Copies newName into name when name equals oldName (letter case aside);
/// an empty oldName matches nothing.
void ReplaceName(Name16 &name, const char *oldName, const char *newName);
/// The same on input.Source, but "--none--" is stored when newName is blank
/// (null, empty or only spaces, commas, tabs, CR, LF).
void ReplaceInputName(BlkInput &input, const char *oldName, const char *newName);
