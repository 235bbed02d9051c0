// The connection of a hosted site to a controller of the project.
#include "project/SiteConnectionOf.h"

#include "project/ControllerDef.h"

vSiteConnection SiteConnectionOf(ControllerDef &controller) {
  const ControllerConnection settings = controller.GetConnection();
  int32_t kind = settings.ConnectionMode;
  if (kind == 0 || kind == 2)
    ++kind;
  vSiteConnection connection;
  connection.SetCloud(controller.GetName(), settings.ConnectName, settings.Password, kind);
  return connection;
}
