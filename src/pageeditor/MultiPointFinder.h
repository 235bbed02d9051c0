// The graph item's editor: the curves of a Graph page item picked from the
// blocks of any devices, each curve's texts, range and format, and the
// graph's label and initial time span.
#pragma once

#include "pages/vItemCommon.h"
// The dialogs' and controls' ids, named in the script.
#include "resources/quillon/pagedialogs_ids.h"

#include <cstdint>
#include <vector>

class Form;

/// Runs the editor modally over the parent's window on curves, spanSeconds
/// and label (256 bytes). curves always receives the editor's result
/// (unchanged unless the user closed it with Close or Escape); the span and
/// the label are handed back only then.
void ShowMultiPointFinder(Form *parent, std::vector<vItemCommon> &curves, float &spanSeconds, char *label);
