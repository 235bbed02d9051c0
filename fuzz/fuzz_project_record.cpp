// Loads arbitrary bytes as a project image (every version the reader takes:
// old pages, images taken out of old pages, the old Admin user) into a
// project that already holds a controller: a failed load must leave that
// project byte for byte as it was and say why; a successful one walks the
// tree, the pages' links, points and images, then must save, load and save
// again to the same bytes. Nothing loaded from a file of this version or
// older is a block of a type the program does not know (a damaged file is
// refused whole rather than loaded with such blocks), and no file at all
// loads a block below the first block type.
#include "base/NameList.h"
#include "base/RefHolder.h"
#include "blocks/FncBlkDef.h"
#include "blocks/FncBlkFactory.h"
#include "pages/PageDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/ProjectFile.h"
#include "project/ProjectMgr.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// Aborts when a block of the project is of a type the program has no class
// for: of any type below the first, or of any unknown one when the file
// is no newer than this program.
void RequireKnownBlocks(ProjectMgr &project, bool newerFile) {
  for (int32_t c = 0; c < project.ControllerCount(); ++c) {
    ControllerDef *controller = project.GetController(c);
    for (int32_t m = 0; m < controller->CommCount(); ++m) {
      CommDef *comm = controller->GetComm(m);
      for (int32_t d = 0; d < comm->DeviceCount(); ++d) {
        DeviceDef *device = comm->GetDevice(d);
        for (int32_t b = 0; device && b < device->BlockCount(63); ++b) {
          const int32_t type = device->GetBlock(b)->GetType();
          if (type < 1)
            std::abort();
          const bool known = type < kBlkTypeCount && FindFncBlkClass(type) && FindFncBlkClass(type)->read;
          if (!known && !newerFile)
            std::abort();
        }
      }
    }
  }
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
    if (!error || !*error)
      std::abort(); // a failure must say why
    return 0;
  }
  uint32_t version = 0;
  if (size >= 8)
    std::memcpy(&version, data + 4, 4);
  RequireKnownBlocks(*project, version > kProjectRecordVersion);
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
  // Pages: links, points, unique names and the images they show.
  for (int32_t i = 0; i < project->PageCount(); ++i) {
    const char *name = project->GetPage(i)->GetName();
    std::unique_ptr<MutableNameList> linked(CreateMutableNameList());
    project->CollectLinkedPages(name, linked.get());
    if (linked->Count() > project->PageCount())
      std::abort(); // each page once
    project->RefreshPagePoints(name);
    char text[256];
    std::strncpy(text, name, sizeof text - 1);
    text[sizeof text - 1] = 0;
    if (!project->IsPageNameFree(project->MakeUniquePageName(text)))
      std::abort();
  }
  std::unique_ptr<MutableNameList> images(project->GetBlobNames());
  for (int32_t i = 0; i < images->Count(); ++i)
    if (!project->GetBlob(images->Name(i)))
      std::abort();

  const std::vector<uint8_t> once = Image(*project);
  RefHolder<ProjectMgr> again(CreateProjectMgr());
  if (!again->LoadFromMemory(once.data(), static_cast<int32_t>(once.size()), &error))
    std::abort(); // what the project wrote must load
  if (Image(*again) != once)
    std::abort();
  return 0;
}
