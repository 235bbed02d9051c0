// Test helpers for projects held in memory: a project parent that takes no
// notice of what it is told, and the bytes a project saves to. Free of the
// test framework, so the fuzz targets use them too.
#pragma once

#include "project/ProjectData.h"
#include "project/ProjectFile.h"

#include <cstdint>
#include <vector>

class NullProjectParent : public ProjectParent {
public:
  void ControllerDefChanged(int32_t) override {}
  void GetControllerCord(Cord &, ControllerDef *, const DefStamps &) override {}
  void PageDefChanged() override {}
  FncBlkDef *GetBlockByCord(const Cord &) override { return nullptr; }
};

/// The project file image of the project.
inline std::vector<uint8_t> SavedProjectBytes(ProjectData &data) {
  uint8_t *bytes = nullptr;
  int32_t length = 0;
  SaveProjectToMemory(&bytes, &length, data);
  std::vector<uint8_t> image(bytes, bytes + length);
  delete[] bytes;
  return image;
}
