// The stub run time.
#include "project/ControllerRTDummy.h"

ControllerRT *CreateControllerRTDummy() { return new ControllerRTDummy; }
