// EMFncBlkDef: the e-mail block, which sends a message when its trigger fires.
#pragma once

#include "blocks/FncBlkDef.h"

class EMFncBlkDef : public FncBlkDef {
public:
  static constexpr int kAddressSize = 256;
  static constexpr int kSubjectSize = 256;
  static constexpr int kMessageSize = 4046;
  /// The class record version from which Message is a text record and the
  /// unused 256-byte field before Subject is gone.
  static constexpr int32_t kTextMessageVersion = 117;

  explicit EMFncBlkDef(const char *name);
  explicit EMFncBlkDef(pStreamReader &outer);

  char To[kAddressSize] = {};       ///< "To:"
  char Subject[kSubjectSize] = {};  ///< "Subject:"
  char Message[kMessageSize] = {};  ///< "Message:", at most 4045 characters
  Name16 Trigger;                   ///< "Send Trigger", on the bottom edge at 0.5
  int32_t TriggerEdge = 0;          ///< the trigger's "Edge" option

  int32_t GetType() const override { return kBlkEM; }
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
