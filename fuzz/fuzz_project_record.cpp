// Loads arbitrary bytes as a project image into a project that already
// holds a controller: a failed load must leave that project byte for byte as
// it was; a successful one must save, load and save again to the same bytes.
#include "base/RefHolder.h"
#include "project/ControllerDef.h"
#include "project/ProjectMgr.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<uint8_t> Image(ProjectMgr &project) {
  uint8_t *data = nullptr;
  int32_t length = 0;
  project.SaveToMemory(&data, &length);
  std::vector<uint8_t> bytes(data, data + length);
  delete[] data;
  return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20))
    return 0;
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  project->GetDefaultController();
  const std::vector<uint8_t> before = Image(*project);
  const char *error = nullptr;
  if (!project->LoadFromMemory(data, static_cast<int32_t>(size), &error)) {
    if (Image(*project) != before)
      std::abort(); // a failed load changed the project
    return 0;
  }
  // Walk what was read.
  for (int32_t i = 0; i < project->ControllerCount(); ++i) {
    Cord cord;
    project->GetController(i)->GetControllerCord(cord);
    for (Cord child = project->GetFirstChildCord(cord); !child.IsEmpty(); child = project->GetNextSiblingCord(child)) {
      char text[128];
      (void)project->GetCordText(text, sizeof text, child, 1);
      (void)project->GetDefByCord(project->GetFirstChildCord(child));
    }
  }
  const std::vector<uint8_t> once = Image(*project);
  RefHolder<ProjectMgr> again(CreateProjectMgr());
  if (!again->LoadFromMemory(once.data(), static_cast<int32_t>(once.size()), &error))
    std::abort(); // what the project wrote must load
  if (Image(*again) != once)
    std::abort();
  return 0;
}
