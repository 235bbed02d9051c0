/*
 * Answers questions about a device model from constant tables: its names, icon group, display
 * editor, identification codes, terminal labels and accepted block tools. The model number is
 * itself the row index for names, groups and editors, while identification codes are found by a
 * linear search in which row order decides ties. The label and tool tables are expanded from short
 * lists of exceptions on first use and then only read. Arguments out of range give null, 0 or
 * false instead of reaching a table.
 */
#include "project/DeviceModels.h"

#include <array>
#include <cstdio>

namespace {

struct ModelRow {
  const char *name;
  const char *shortName;
  int32_t group;
  int32_t displayEditor;
};

// A row's position is its model number, so inserting or removing a row renumbers the models after
// it. An extra row fails to compile, but a missing one leaves the last entry with null names.
constexpr std::array<ModelRow, kDeviceModelCount> kModels{{
    {"Unknown", "Unknown", 2, 0},
    {"Corvan", "Corvan", 2, 0},
    {"Granby", "Granby", 2, 0},
    {"Rerov5A", "ABCD", 1, 2},
    {"Rerov5B", "ABCD", 1, 2},
    {"Rerov5B2", "ABCD", 1, 2},
    {"Rerov5C", "ABCD", 1, 2},
    {"Rerov5D", "ABCD", 1, 2},
    {"Rerov5E", "5E", 1, 2},
    {"R4-8IOA", "8I8O", 0, 0},
    {"R4-8I13O", "8I13", 0, 0},
    {"Rerov5PIR", "Rerov5PIR", 1, 2},
    {"Dornel", "Dornel", 1, 2},
    {"R4-32I", "32I", 0, 0},
    {"hwcNETDEV_PC", "hwcNETDEV_PC", 1, 0},
    {"MX-9", "5E", 1, 2},
    {"R44AO", "4AO", 0, 0},
    {"Zozuv6", "T6", 1, 2},
    {"MX9TA", "5E", 1, 2},
    {"Marlo6", "MARLO6", 1, 2},
    {"Ravel6", "RAVEL6", 0, 0},
    {"MB-Dev", "MB-Dev", 2, 0},
    {"Ravel6D", "RAVEL6D", 0, 1},
    {"Dunmore", "Dunmore", 0, 1},
    {"Corla6", "Corla6", 1, 1},
    {"Harrow", "Harrow", 0, 1},
    {"SaberE", "Saber", 0, 1},
    {"VexoE", "VexoE", 0, 1},
    {"HarrowE", "Harrow", 0, 1},
    {"HarrowE", "Harrow", 0, 1},
    {"Hamlin", "Hamlin", 0, 3},
    {"MARLOE", "MARLOE", 1, 1},
}};

struct IdentRow {
  int32_t model;
  uint8_t code;
};

// Searched in order: the first row of a code or a model wins.
constexpr IdentRow kIdents[] = {
    {3, 2},    {4, 1},    {5, 3},    {6, 4},    {7, 12},   {8, 13},   {8, 16},   {8, 8},    {10, 20},
    {9, 21},   {13, 22},  {16, 25},  {15, 14},  {17, 15},  {17, 6},   {17, 7},   {18, 19},  {19, 51},
    {19, 179}, {20, 60},  {20, 188}, {20, 61},  {20, 189}, {20, 62},  {20, 190}, {14, 0},   {22, 63},
    {22, 191}, {23, 64},  {23, 192}, {21, 1},   {24, 65},  {24, 193}, {24, 66},  {24, 194}, {22, 67},
    {22, 195}, {25, 68},  {25, 196}, {26, 70},  {26, 198}, {27, 71},  {27, 199}, {28, 72},  {28, 200},
    {29, 72},  {29, 200}, {31, 73},  {31, 201}, {30, 69},  {30, 197},
};
// Pins the number of rows, so one lost or added while editing stops the build; their order is not
// checked.
static_assert(sizeof(kIdents) / sizeof(kIdents[0]) == 51);

bool InModels(int32_t model) { return model >= 0 && model < kDeviceModelCount; }

// The labels the devices print beside their terminals. Where a model's own
// markings are not recorded, channel c is labelled with its number c + 1.
class IOLabelTable {
public:
  // The labels are pointers into this object's own numbers_, so a copy would still point at the
  // original. Channels 28 to 49 are not filled and stay null.
  IOLabelTable() {
    for (int c = 0; c < kFilledChannels; ++c)
      std::snprintf(numbers_[c], sizeof numbers_[c], "%d", c + 1);
    for (auto &model : labels_)
      for (auto &kind : model)
        for (int c = 0; c < kFilledChannels; ++c)
          kind[c] = numbers_[c];
    // Rerov5A: the inputs' terminals as printed.
    constexpr const char *rerov5aAI[] = {"1", "2", "3", "1", "1", "6"};
    // Overrides the plain numbers: channel 3, for example, would read "4" but is labelled "1".
    for (int c = 0; c < 6; ++c)
      labels_[3 - 3][0][c] = rerov5aAI[c];
    // The R4 I/O modules label their first five channels 0.
    for (int model : {9, 10})
      for (auto &kind : labels_[model - 3])
        for (int c = 0; c < 5; ++c)
          kind[c] = "0";
  }
  const char *At(int model, int kind, int channel) const { return labels_[model][kind][channel]; }

private:
  static constexpr int kFilledChannels = 28;
  char numbers_[kFilledChannels][4] = {};
  const char *labels_[kIOLabelModels][kIOLabelKinds][kIOLabelChannels] = {};
};

// Block tools that only some models take: {tool index, first model, last
// model} runs. Every other tool is allowed on every model.
struct ToolRun {
  int tool;
  int first;
  int last;
};
constexpr ToolRun kToolRuns[] = {
    {24, 20, 31}, {25, 14, 14}, {25, 15, 15}, {25, 17, 31}, {26, 19, 25}, {26, 30, 31}, {27, 14, 14},
    {27, 26, 31}, {28, 14, 14}, {28, 26, 31}, {30, 0, 13},  {30, 15, 25}, {32, 14, 14}, {32, 19, 31},
    {33, 19, 31}, {36, 14, 14}, {36, 19, 31}, {37, 14, 14}, {37, 19, 31}, {38, 14, 14}, {38, 26, 31},
    {39, 19, 19}, {39, 22, 31}, {40, 19, 19}, {40, 22, 31}, {41, 14, 14},
};

class ToolTable {
public:
  ToolTable() {
    for (auto &row : allowed_)
      row.fill(1);
    for (const ToolRun &run : kToolRuns)
      allowed_[run.tool].fill(0);
    // Clearing needs its own pass before this one, because a tool may have several runs. Tool 25
    // has 14, 15 and 17 to 31; clearing it again at each run would keep only the last.
    for (const ToolRun &run : kToolRuns)
      for (int m = run.first; m <= run.last; ++m)
        allowed_[run.tool][m] = 1;
  }
  uint8_t At(int tool, int model) const { return allowed_[tool][model]; }

private:
  std::array<std::array<uint8_t, kDeviceModelCount>, kBlockToolCount> allowed_{};
};

} // namespace

const char *DeviceModelName(int32_t model) { return InModels(model) ? kModels[model].name : nullptr; }

const char *DeviceModelShortName(int32_t model) { return InModels(model) ? kModels[model].shortName : nullptr; }

int32_t DeviceTypeFromIdent(int32_t code) {
  // Higher bits are dropped: 456 (0x1C8) is looked up as 200 and gives model 28.
  const auto low = static_cast<uint8_t>(code & 0xFF);
  for (const IdentRow &row : kIdents)
    if (row.code == low)
      return row.model;
  return 0;
}

// Not an exact inverse of DeviceTypeFromIdent: model 29 gives 72, which maps back to 28. A result
// of 0 is ambiguous, since it is model 14's own code as well as the answer for a model without a
// row.
int32_t IdentFromDeviceType(int32_t model) {
  for (const IdentRow &row : kIdents)
    if (row.model == model)
      return row.code;
  return 0;
}

int32_t DeviceTypeGroup(int32_t model) { return InModels(model) ? kModels[model].group : 0; }

bool IsProgrammableDeviceType(int32_t model) { return model == 19 || model == 20 || (model >= 22 && model <= 31); }

bool IsKelvarDeviceType(int32_t model) { return (model >= 26 && model <= 29) || model == 31; }

// The second family lies wholly within the first, so the result equals IsProgrammableDeviceType
// until one of the ranges changes.
bool IsProgrammableDeviceType2(int32_t model) { return IsProgrammableDeviceType(model) || IsKelvarDeviceType(model); }

int32_t DisplayEditorKind(int32_t model) { return InModels(model) ? kModels[model].displayEditor : 0; }

const char *IOBlockLabel(int modelIndex, int kindIndex, int channel) {
  static const IOLabelTable table;
  if (modelIndex < 0 || modelIndex >= kIOLabelModels || kindIndex < 0 || kindIndex >= kIOLabelKinds || channel < 0 ||
      channel >= kIOLabelChannels)
    return nullptr;
  return table.At(modelIndex, kindIndex, channel);
}

bool IsBlockTypeAllowed(int32_t model, int32_t tool) {
  static const ToolTable table;
  // Checked first because At indexes without bounds; kModelThermocouple (999) therefore ends here
  // as false.
  if (!InModels(model) || tool < 0 || tool >= kBlockToolCount)
    return false;
  return table.At(tool, model) == 1;
}

char *MakeNumberedName(char *buffer, int size, const char *base, int n) {
  // A negative size must stop here, because the cast below would turn it into a huge limit.
  if (!buffer || size <= 0)
    return buffer;
  std::snprintf(buffer, static_cast<size_t>(size), "%s%d", base ? base : "", n);
  return buffer;
}
