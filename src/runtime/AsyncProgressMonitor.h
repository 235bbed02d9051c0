// The progress monitor of long run-time operations. It is declared in the
// base library, so that the dialogs that show progress and every kind of
// controller run time share it without depending on each other.
#pragma once

#include "base/AsyncProgressMonitor.h"
