#include "compiler/qnProgParent.h"

#include "base/TextHelpers.h"
#include "project/ControllerDef.h"
#include "project/ProjectMgr.h"

bool qnProgParentImpl::GetControllerConnection(const char *name, ProgConnection &out) {
  if (!theProjectMgr || !name)
    return false;
  Cord cord;
  cord.Set(name, nullptr, 0, nullptr);
  ControllerDef *controller = theProjectMgr->GetControllerByCord(cord);
  if (!controller)
    return false;
  const ControllerConnection connection = controller->GetConnection();
  SafeStrCopy(out.Host, connection.Host, ProgConnection::kTextSize);
  out.Port = connection.Port;
  SafeStrCopy(out.Password, connection.Password, ProgConnection::kTextSize);
  out.CloudConnect = connection.CloudConnect;
  SafeStrCopy(out.ConnectName, connection.ConnectName, ProgConnection::kTextSize);
  out.ConnectionMode = connection.ConnectionMode;
  return true;
}
