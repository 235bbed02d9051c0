// AboutForm: the "About" dialog (177): the program's picture, its display
// name and version, and the developer line of the OEM configuration.
#pragma once

// The dialog's, its controls' and its picture's ids, named in the script.
#include "resources/quillon/devcmds_ids.h"

#include <cstdint>

class Form;

/// The id of "Close", which Escape and the close box fire too.
enum AboutControl : int32_t {
  kAboutClose = 2,
};

/// Runs the dialog modally until "Close", Escape or the close box.
void RunAboutForm(Form *parent);
