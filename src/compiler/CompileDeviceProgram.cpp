#include "compiler/CompileDeviceProgram.h"

#include "compiler/KelvarProg.h"
#include "compiler/RevodProg.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/SiteEnvironmentVars.h"

namespace {

bool IsPic18DeviceType(int32_t model) {
  return model == 19 || model == 20 || (model >= 22 && model <= 25) || model == 30;
}

} // namespace

qnHwProg *CompileDeviceProgram(const char *projectName, DeviceDef *device, int32_t programVersion,
                               qnProgParent *parent, const char *baseTopic, bool addressOnly) {
  if (!device)
    return nullptr;
  // Block texts may name site variables; compiling goes on with whatever is
  // loaded when the file cannot be read.
  theSiteEnvironmentVars->Load(nullptr);
  const int32_t model = device->GetModelType();
  if (IsKelvarDeviceType(model))
    return CreateKELVARProg(projectName, device, programVersion, parent, baseTopic, addressOnly);
  if (IsPic18DeviceType(model))
    return nullptr; // the PIC18 builder is not wired in yet
  const int32_t version = programVersion >= RevodLayout::kOldestVersion && programVersion <= RevodLayout::kNewestVersion
                              ? programVersion
                              : RevodLayout::kNewestVersion;
  return new RevodProgImpl_3(projectName, device, version, addressOnly);
}
