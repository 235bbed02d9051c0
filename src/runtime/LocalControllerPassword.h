// The program-wide controller password: the password against which a
// controller hosted by this program checks the password a caller gives.
// Start-up sets it; it is empty until then, and an empty (or blank) password
// accepts any.
#pragma once

#include <string>

void SetLocalControllerPassword(const char *password);
std::string GetLocalControllerPassword();
