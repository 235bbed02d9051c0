// What the point pickers share: the project tree's images, the two icons of
// their block lists (analog, digital) and adding a row with its icon.
#pragma once

// The two icons, named in the script.
#include "resources/quillon/pagedialogs_ids.h"

#include <cstdint>
#include <string>
#include <vector>

class DeviceDef;
class Form;

/// The project tree's image strip, as the main window shows it.
inline constexpr int32_t kProjectTreeBitmap = 103;
inline constexpr int32_t kProjectTreeImages = 64;
/// The comm name of a controller's internal comm.
inline constexpr char kInternalComm[] = "InternalComm";
/// Image 0: an analog block; image 1: a digital one.
inline constexpr int32_t kPointIcons[] = {kAnalogPointIcon, kDigitalPointIcon, 0};

/// Appends a row of text with image icon to the list view id.
void AddPointRow(Form &form, int32_t id, const char *text, int32_t icon);

/// Enables or disables a list view as a whole (the list view's own enable
/// scrolls a row into view instead).
void EnableList(Form &form, int32_t id, bool flag);

/// Lets the one column of a list view fill the list's width.
void FitListColumn(Form &form, int32_t id);

/// The device's block names, sorted ignoring case (equal names keep their
/// order), as the pickers' block lists show them.
std::vector<std::string> SortedBlockNames(DeviceDef &device);
