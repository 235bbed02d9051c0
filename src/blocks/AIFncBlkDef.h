// AIFncBlkDef: the analog input block, bound to a hardware input channel,
// with the fifteen input kinds a channel may support and the unit format
// each kind gives the block's value.
#pragma once

#include "blocks/FncBlkDef.h"

class AIFncBlkDef : public IOFncBlkDef {
public:
  static constexpr int32_t kInputKindCount = 15;
  /// "0 - 10 Volts", the kind of a block made without a kind mask.
  static constexpr int32_t kDefaultInputKind = 2;
  /// Kinds 0 to 11, the mask of a block made without one.
  static constexpr int32_t kDefaultKindMask = 4095;
  /// "THERM 10K Type III": records of version 108 and older lack its bit.
  static constexpr int32_t kThermTypeIIIKind = 9;

  /// KindMask = kindMask; InputKind the lowest supported kind and Format its
  /// unit format; with no kind 0 to 14 in the mask, kind 0 and the base
  /// format.
  AIFncBlkDef(const char *name, int32_t channel, int32_t kindMask);
  /// Kind 2 of mask 4095, the base format.
  AIFncBlkDef(const char *name, int32_t channel);
  /// The same, named "AI" and channel + 1.
  explicit AIFncBlkDef(int32_t channel);
  explicit AIFncBlkDef(pStreamReader &outer);

  int32_t InputKind = kDefaultInputKind; ///< index into the input kinds; a file may hold any number
  int32_t KindMask = kDefaultKindMask;   ///< bit i: the channel supports kind i
  double InputLo = 0;                    ///< value at the low end of the signal
  double InputHi = 100;                  ///< value at the high end of the signal
  BlkInput Filter{kNoneSource, false, 0};

  int32_t GetType() const override { return kBlkAI; }
  /// Chooses an input kind: InputKind and Format become the kind's. False,
  /// with nothing changed, for a kind outside 0 to 14.
  bool SetInputKind(int32_t kind);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  /// The filter follows its source with ReplaceName: a source that loses its
  /// name becomes empty, not "--none--".
  void RenameLinks(const char *oldName, const char *newName) override;
};

/// The name the editors show for an input kind ("THERM 10K Type II" …); ""
/// outside 0 to 14.
const char *AIInputKindName(int32_t kind);
/// The unit format of an input kind; null outside 0 to 14.
const ValueFormat *AIInputKindFormat(int32_t kind);
