// The graph item's editor: the curves of a Graph page item picked from the
// blocks of any devices, each curve's texts, range and format, and the
// graph's label and initial time span.
#pragma once

#include "pages/vItemCommon.h"

#include <cstdint>
#include <vector>

class Form;

enum MultiPointFinderId : int32_t { kMultiPointFinderDialogId = 568 };
enum MultiPointFinderControl : int32_t {
  kGraphTree = 186,
  kGraphAnalog = 139,
  kGraphDigital = 140,
  kGraphBlocks = 1054,
  kGraphAdd = 1043,
  kGraphCurves = 134,
  kGraphRemove = 1042,
  kGraphLabel = 1233,
  kGraphSpan = 1231,
  kGraphMinutes = 1058,
  kGraphHours = 1059,
  kGraphDays = 1060,
  kCurveLabel = 1264,
  kCurveDescription = 1464,
  kCurveUseBlockLabel = 1087,
  kCurveMinimum = 1252,
  kCurveMaximum = 1066,
  kCurveUnits = 1084,
  kCurveFormat = 1253,
  kCurveUseBlockFormat = 1086,
  kCurveFormatLabel = 1279,
  kCurveFormatGroup = 1280,
  kCurveMinimumLabel = 1281,
  kCurveMaximumLabel = 1282,
  kGraphClose = 1112,
};

/// Runs the editor over parent on curves, spanSeconds and label (256
/// bytes). curves always receives the editor's result (unchanged unless
/// the user closed it with Close or Escape); the span and the label are
/// handed back only then.
void ShowMultiPointFinder(Form *parent, std::vector<vItemCommon> &curves, float &spanSeconds, char *label);
