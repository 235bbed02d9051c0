// ApplyMultiForm: the "Apply Multi-Device" dialog (122), which picks from a
// list of devices those a setting or a copy goes to, with the caller's
// option and "Copy As Link".
#pragma once

#include "project/CommDef.h"
// The dialog's and its controls' ids, named in the script.
#include "resources/quillon/devcmds_ids.h"

#include <cstdint>
#include <vector>

class Form;

/// The id of the hidden Cancel that Escape and the close box fire.
enum ApplyMultiControl : int32_t {
  kApplyMultiCancel = 2,
};

/// Runs the dialog on the devices (one row "%s(%02d)" each, in order) with
/// the caption line and the option box's text (the box shows only for a
/// text that is not blank). On "Apply": the indices of the selected rows in
/// order, and option and asLink take the two boxes' states. On Cancel or
/// the close box: an empty list, option and asLink untouched.
std::vector<int32_t> RunApplyMultiForm(const DeviceDefList &devices, const char *caption, const char *optionText,
                                       bool &option, bool &asLink, Form *parent);

/// Runs the dialog with the caption "Copy \"%s\" to ..." of name and no
/// option; the chosen devices themselves, none when no row was selected.
DeviceDefList PickCopyTargets(const char *name, const DeviceDefList &devices, Form *parent);
