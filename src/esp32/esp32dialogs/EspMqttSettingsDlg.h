// The MQTT publish settings of an ESP32 controller (dialog 621): the broker,
// its login, the base topic and the points the controller publishes, kept in
// the controller's definition. The points are picked with the record-list
// picker of the page editor, which installs itself through
// SetRecListPicker.
#pragma once

#include "defs/Cord.h"
// The dialogs' and controls' ids, named in the script.
#include "resources/quillon/esp32settings_ids.h"

#include <cstdint>
#include <functional>

class ControllerDef;
class EspControllerRT;
class Form;

/// The picker's topic mode, which the MQTT dialog asks for.
inline constexpr int32_t kRecListTopicMode = 1;

/// The record-list picker: over parent, for the controller, starting from
/// points; flag is the topic mode, text the topic base. True when the user
/// confirmed, with the picked points in points.
using RecListPicker =
    std::function<bool(Form &parent, ControllerDef &controller, CordList &points, int32_t flag, const char *text)>;
/// Installs the picker (an empty one takes it away). Called on the GUI
/// thread, at start-up by the page editor's library.
void SetRecListPicker(RecListPicker picker);
/// Whether a picker is installed.
bool HaveRecListPicker();

/// Reads the controller's cloud name through rt, then runs the dialog over
/// parent on the definition's MQTT settings and published points. False,
/// with nothing changed, when the user cancelled or the name could not be
/// read (the error box "Error" then says why).
bool RunEspMqttSettingsDlg(Form *parent, EspControllerRT &rt, ControllerDef &controller);
