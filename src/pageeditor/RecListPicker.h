// The record list picker: the points (blocks) chosen among the devices of
// one controller, for cloud recording or, in topic mode, MQTT publishing.
#pragma once

#include "defs/Cord.h"
// The dialogs' and controls' ids, named in the script.
#include "resources/quillon/pagedialogs_ids.h"

#include <cstdint>

class ControllerDef;
class Form;

/// An entry of the pickers' lists: a block's Cord, whether its row is
/// selected and (in the graph editor) whether the block is analog.
struct PickEntry {
  Cord cord;
  bool selected = false;
  bool analog = true;
};

/// Runs the picker over parent for the controller's devices, starting from
/// points; topicMode shows the MQTT topic the selection gives under
/// topicBase. points always receives the picker's list (after Cancel the
/// one handed in). True when the user pressed Ok.
bool ShowRecListPicker(Form *parent, ControllerDef &controller, CordList &points, bool topicMode,
                       const char *topicBase);
