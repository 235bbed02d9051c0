/*
 * Picks the image builder by the device's model type, and checks formulas against a device's
 * blocks. CompileDeviceProgram tests the KELVAR and PIC18 families first and leaves the other
 * model types to the Revod builder. The checks build on each other: BlocksWithBadFormulas asks
 * FormulaFitsDevice about each formula block, which first compiles the text and then has
 * FormulaNamesWithoutBlock tokenize it again to look its names up in the device.
 */
#include "compiler/CompileDeviceProgram.h"

#include "blocks/FXFncBlkDef.h"
#include "defs/FxParser.h"
#include "defs/FxScanner.h"
#include "compiler/BlockEncoding.h"
#include "compiler/FxCompiler.h"
#include "compiler/KelvarProg.h"
#include "compiler/PIC18Prog.h"
#include "compiler/RevodProg.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/SiteEnvironmentVars.h"

#include <algorithm>
#include <memory>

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
  // The asked version is kept only inside the range, ends included; with the limits 3 and 14,
  // asking for 2 or 15 builds 14 while 3 stays 3.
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
    // The cast gives null for blocks that hold no formula, so they are passed over rather than
    // reported.
    if (formula && !FormulaFitsDevice(device, formula->GetFormula()))
      names.emplace_back(formula->GetName());
  }
  return names;
}

std::vector<std::string> FormulaNamesWithoutBlock(DeviceDef &device, const char *formula) {
  // The names as the formula blocks find their inputs: the tokenizer's
  // names, "if" aside, which the compiler reads as a keyword.
  std::vector<std::string> missing;
  const std::string text = formula ? formula : "";
  const std::unique_ptr<FxParser> parser(CreateFxParser(text.c_str()));
  for (parser->Next(); parser->TokenKind() != kFxEndOfText; parser->Next()) {
    if (parser->TokenKind() != kFxName || IsFxKeyword(parser->TokenText()))
      continue;
    const std::string name = parser->TokenText();
    if (device.FindBlockIndex(name.c_str()) >= 0)
      continue;
    // Compares by key, so a name written twice in different letter case is listed once, in its
    // first spelling.
    const auto same = [&name](const std::string &known) { return BlockNameKey(known.c_str()) == BlockNameKey(name.c_str()); };
    if (std::none_of(missing.begin(), missing.end(), same))
      missing.push_back(name);
  }
  return missing;
}

bool FormulaFitsDevice(DeviceDef &device, const char *formula, std::string *message) {
  if (!FormulaCompiles(formula, message))
    return false;
  // Names are looked up only once the formula compiles, so a syntax error takes precedence and
  // message then holds the parser's text.
  const std::vector<std::string> missing = FormulaNamesWithoutBlock(device, formula);
  if (missing.empty())
    return true;
  if (message)
    *message = "No block is named " + missing.front();
  return false;
}
