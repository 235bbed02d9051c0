// AddCommDlg: the "Add Comm" dialog (523) of Add Device(s) on the project
// root or on a controller. It offers the kinds of communication channel
// the OEM configuration allows and, on the root, the kinds of controller,
// each with its picture, and answers the chosen kind.
#pragma once

// The dialog's and its controls' ids, named in the script.
#include "resources/quillon/devcmds_ids.h"

#include <cstdint>
#include <string>
#include <vector>

class Form;

/// The id of the hidden Cancel that Escape and the close box fire.
enum AddCommControl : int32_t {
  kAddCommEscape = 2,
};

/// What the list offers to add: a network controller, a comm of port kind
/// kind - 2, or a controller made for an ESP32-family model.
enum AddNodeKind : int32_t {
  kAddNetworkController = 1,
  kAddCommRS485 = 2,
  kAddCommModbusGateway = 3,
  kAddCommHttpGateway = 4,
  kAddCommWireless = 5,
  kAddCommServerGateway = 6,
  kAddSaberE = 7,
  kAddVexoE = 8,
  kAddHarrowE = 9,
  kAddMarloE = 10,
};

/// One row of the list: its text, the kind it adds and its picture (a
/// bitmap resource).
struct AddCommRow {
  std::string text;
  int32_t kind = 0;
  int32_t picture = 0;
};

/// The rows the OEM configuration gives: the comm kinds it enables, then,
/// when controllers are allowed, the network controller (with
/// NetworkControllerNodes) and one row per occurrence of the models 26, 27,
/// 28 and 31 among the offered models, in their order there.
std::vector<AddCommRow> AddCommRows(bool allowControllers);

/// Runs the dialog modally; true with the chosen kind when "Add Device" was
/// pressed, false on Cancel, Escape or the close box (kind untouched).
bool RunAddCommDlg(Form *parent, int32_t &kind, bool allowControllers);
