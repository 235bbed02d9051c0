// The record list picker: the points (blocks) chosen among the devices of
// one controller, for cloud recording or, in topic mode, MQTT publishing.
#pragma once

#include "defs/Cord.h"

#include <cstdint>

class ControllerDef;
class Form;

enum RecListPickerId : int32_t { kRecListPickerDialogId = 604 };
enum RecListPickerControl : int32_t {
  kPickerTree = 186,
  kPickerOffered = 1054,
  kPickerOfferedAll = 1208,
  kPickerAdd = 1043,
  kPickerRemove = 1042,
  kPickerChosen = 134,
  kPickerChosenAll = 1209,
  kPickerCloudCaption = 1314,
  kPickerTopicEdit = 1315,
  kPickerTopicLabel = 1316,
  kPickerAnalog = 139,
  kPickerDigital = 140,
  kPickerOk = 1112,
};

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
