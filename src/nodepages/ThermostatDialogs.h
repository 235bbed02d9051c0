// The display editors of the thermostats and the dialogs of one slot of a
// touch-thermostat display page: the icon
// editor (an icon's block and its value-to-icon table, with the icon picker
// and the icon templates) and the parameter dialog (one value shown on the
// thermostat). Both change the slot in place and report nothing: the
// display editors that open them report the device's change.
#pragma once

#include <cstdint>

class DeviceDef;
class Form;
struct HomePage;
struct HomePageIcon;
struct HomePageParam;

/// "Device Display Configuration" of a segment-display thermostat (every
/// model but 31, dialog 152), modal over parent: the display options, the
/// discrete, bar and speaker blocks and the list of display parameters.
/// Every handled change is reported to the device (Changed 4).
void EditDeviceDisplay(DeviceDef &device, Form &parent);

/// "Device Display Configuration" of a touch thermostat (model 31, dialog
/// 624), modal over parent: the display options and the list of display
/// pages, with the display blocks kept in step. Every change is reported to
/// the device (Changed 4).
void EditMarloEDisplay(DeviceDef &device, Form &parent);

/// The template page editor of a page kind 1-6 (dialogs 632, 631, 633, 634,
/// 635, 636), captioned with the kind's name, modal over parent; it opens
/// the parameter dialog and the icon editor on the page's slots.
void RunMarloEHomeDisp(int32_t kind, Form &parent, DeviceDef &device, HomePage &page);

/// "Icon" (dialog 629), modal over parent, on an icon slot of the device's
/// display. Its template picker reads the templates file of the data folder
/// each time it opens and writes it after every save or delete.
void RunMarloEIconDlg(Form &parent, DeviceDef &device, HomePageIcon &icon);

/// "Paramater" (dialog 628), modal over parent, on a parameter slot of the
/// device's display.
void RunMarloEPramDlg(Form &parent, DeviceDef &device, HomePageParam &param);

/// The bitmap resource that shows an icon index; the empty picture (1512)
/// for an index outside 0-37.
int32_t ThermostatIconBitmap(int32_t icon);
/// The bitmap of a parameter band's colour index 0-2 (1514, 244, 243).
int32_t ThermostatColourBitmap(int32_t colour);
