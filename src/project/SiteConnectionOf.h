// SiteConnectionOf: the connection record of a hosted viewer site for a
// controller of the project.
#pragma once

#include "pages/vSiteConnection.h"

class ControllerDef;

/// How a hosted site reaches a controller of the project: through the cloud,
/// with the controller's name and the password and connect name of its
/// connection settings; its connection mode is made a cloud one (0 becomes
/// 1, 2 becomes 3), so the kind is always 1 or 3.
vSiteConnection SiteConnectionOf(ControllerDef &controller);
