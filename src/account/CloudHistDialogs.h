// The cloud-history dialogs: the storage manager (dialog 600), which lists
// an account's history storages with their retention, fill and daily cost,
// changes the retention, creates and deletes storages, totals the daily
// cost, buys credits, sends the account report and may hand a chosen name
// back; the new-name dialog (601), which registers a storage name; and the
// recording settings panel (283) that the controllers' identity pages
// embed. GUI thread only.
#pragma once

#include "accountcore/AccountsIntf.h"
#include "accountcore/CloudHistClient.h"
#include "base/FileTime.h"
#include "history/HistTime.h"
#include "history/HistUsage.h"
// The dialogs' and controls' ids, named in the script.
#include "resources/quillon/cloudhist_ids.h"

#include <cstdint>

class ControllerDef;
class ControllerRT;
class Form;

/// The retention positions of the manager's slider (0-6).
inline constexpr int32_t kCloudHistSliderPositions = 7;
/// The slider position of a retention: the last position whose days do not
/// exceed days (0 when none).
int32_t CloudHistSliderPosition(int32_t days);
/// The retention row of the settings panel (0-7): the first whose days are
/// at least days, else the last.
int32_t CloudHistRetentionRow(int32_t days);
/// The days of the retention window that hold data: the day of now less the
/// first usage day at or after the window's first day (0 when none is).
/// Days count from 2000-01-01 UTC.
int32_t CloudHistUsedDays(const HistUsage *usage, FILETIME now, int32_t days);
/// An interval's length in whole days, rounded half away from zero; one
/// shorter than a second counts as 1 day.
int32_t CloudHistIntervalDays(const HistTimeInterval &interval);
/// A storage name may hold ASCII letters, digits, '_' and '-' only.
bool CloudHistNameAllowed(const char *name);

/// Runs the storage manager of account modally. True when a storage was
/// chosen with "Select": its name is copied into name (size bytes). The
/// clients are the caller's.
bool ShowCloudHistStorageManager(Form *parent, const char *account, char *name, int32_t size,
                                 AccountsIntf *accounts, CloudHistClientIntf *client);
/// Runs the new-name dialog modally over parent; the name typed last goes
/// into name (256 bytes). True when a name was registered.
bool ShowNewCloudHistName(Form *parent, CloudHistClientIntf *client, const char *account, char *name);
