#include "net/voUdp.h"

const char *const voUdpEmptyExtra = "";
