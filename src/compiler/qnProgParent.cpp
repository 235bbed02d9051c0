/*
 * Looks up a controller by name in the held project and copies its connection into the caller's
 * fixed-size record; every failure returns before out is touched.
 */
#include "compiler/qnProgParent.h"

#include "base/TextHelpers.h"
#include "project/ControllerDef.h"
#include "project/ProjectMgr.h"

#include <utility>

qnProgParentImpl::qnProgParentImpl(RefHolder<ProjectMgr> project) : project_(std::move(project)) {}

bool qnProgParentImpl::GetControllerConnection(const char *name, ProgConnection &out) {
  if (!project_ || !name)
    return false;
  // The null comm ends the filling at level 1, so the address names just a controller.
  Cord cord;
  cord.Set(name, nullptr, 0, nullptr);
  ControllerDef *controller = project_->GetControllerByCord(cord);
  if (!controller)
    return false;
  const ControllerConnection connection = controller->GetConnection();
  // Each text is bounded by the size of the receiving field.
  SafeStrCopy(out.Host, connection.Host, ProgConnection::kTextSize);
  out.Port = connection.Port;
  SafeStrCopy(out.Password, connection.Password, ProgConnection::kTextSize);
  out.CloudConnect = connection.CloudConnect;
  SafeStrCopy(out.ConnectName, connection.ConnectName, ProgConnection::kTextSize);
  out.ConnectionMode = connection.ConnectionMode;
  return true;
}
