#include "compiler/CompileDeviceProgram.h"

#include "blocks/FXFncBlkDef.h"
#include "compiler/FxCompiler.h"
#include "compiler/KelvarProg.h"
#include "compiler/PIC18Prog.h"
#include "compiler/RevodProg.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/SiteEnvironmentVars.h"

qnHwProg *CompileDeviceProgram(const char *projectName, DeviceDef *device, int32_t programVersion,
                               qnProgParent *parent, const char *baseTopic, bool addressOnly) {
  if (!device)
    return nullptr;
  // Block texts may name site variables; compiling goes on with whatever is
  // loaded when the file cannot be read. A look-up build runs inside a
  // compile that has just loaded them.
  if (!addressOnly)
    theSiteEnvironmentVars->Load(nullptr);
  const int32_t model = device->GetModelType();
  if (IsKelvarDeviceType(model))
    return CreateKELVARProg(projectName, device, programVersion, parent, baseTopic, addressOnly);
  if (IsPic18DeviceType(model))
    return CreatePIC18Prog(projectName, device, programVersion, addressOnly);
  const int32_t version = programVersion >= RevodLayout::kOldestVersion && programVersion <= RevodLayout::kNewestVersion
                              ? programVersion
                              : RevodLayout::kNewestVersion;
  return new RevodProgImpl_3(projectName, device, version, addressOnly);
}

std::vector<std::string> BlocksWithBadFormulas(DeviceDef &device) {
  std::vector<std::string> names;
  const int32_t count = device.BlockCount(63);
  for (int32_t i = 0; i < count; ++i) {
    RefHolder<FncBlkDef> block = device.GetBlock(i);
    const auto *formula = dynamic_cast<const FormulaFncBlkDef *>(block.get());
    if (formula && !FormulaCompiles(formula->GetFormula()))
      names.emplace_back(formula->GetName());
  }
  return names;
}
