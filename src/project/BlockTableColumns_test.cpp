/*
 * Checks the block table's exported texts and its import setters on real block objects. The tests
 * that need a device build their own Fixture, which ties a device to a FakeComm, and add blocks to
 * it. Export tests compare the text of a column or row, in places reading it back through
 * csvTokens. Setter tests compare the return value, the block's new state and the change flags
 * that arrived at the comm.
 */
#include "project/BlockTableColumns.h"

#include "base/sTokens.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/SNPFncBlkDef.h"
#include "project/DeviceFixtures_test.h"
#include "project/DeviceModels.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace devicefixtures;

namespace {

// A device of model 3 on a comm that records the change reports.
struct Fixture {
  // Declared before device, so it is constructed first and destroyed last.
  FakeComm comm;
  // The name holds a comma and double quotes, so any row of this device also tests the quoting.
  RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Dev, \"one\"", 7, 0);
  // Reports can be read from comm.reports only once the device belongs to the comm.
  Fixture() { comm.Add(device); }

  // Expects a newly created block and wraps it in a RefHolder at once. The caller keeps the
  // returned holder, and a raw pointer to the block may be used as long as the block is held.
  RefHolder<FncBlkDef> Add(FncBlkDef *block) {
    RefHolder<FncBlkDef> held(block);
    device->AddBlock(held);
    comm.reports.clear(); // only the setters' reports count
    return held;
  }
  BlockTableRowKey Key() { return {"Ctl", "comm", device.get()}; }
  // One entry for each report, in order of arrival, so the length shows how often the device was
  // told of a change.
  std::vector<int32_t> Flags() const {
    std::vector<int32_t> flags;
    for (const auto &r : comm.reports)
      flags.push_back(r.flags);
    return flags;
  }
};

TEST(BlockTableColumns, HeaderAndNames) {
  // Spelled out in full so that a reordered or renamed column fails here; the order is the file
  // format.
  EXPECT_EQ(BlockTableHeader(),
            "CONTROLLER_NAME,COMM_NAME,DEVICE_NAME,DEVICE_ADDRESS,BLOCK_NAME,DESCRIPTION,BLOCK_TYPE,IS_DIGITAL,"
            "IO_CHANNEL,MODBUS_REG,MODBUS_REG_TYPE,ALLOW_MANUAL_OVERRIDE,READ_ONLY_COM1,READ_ONLY_COM2,"
            "ACCEPT_BROADCAST,UNITS,DECIMAL_POINT,SCALE_LOW,SCALE_HIGH,USER_REF");
  EXPECT_EQ(FindBlockTableColumn("device_address"), kColDeviceAddress);
  EXPECT_EQ(FindBlockTableColumn("User_Ref"), kColUserRef);
  // The search does not trim, so the trailing space prevents a match.
  EXPECT_EQ(FindBlockTableColumn("UNITS "), -1);
  EXPECT_EQ(FindBlockTableColumn(nullptr), -1);
  // 20 is the first number past the last column.
  EXPECT_STREQ(BlockTableColumnName(20), "");
  // Covers every column, so 6 to 8, which lie between DESCRIPTION and MODBUS_REG, are checked as
  // not settable.
  for (int c = 0; c < kBlockTableColumns; ++c)
    EXPECT_EQ(IsBlockTableSetColumn(c), c == kColDescription || c >= kColModbusReg) << c;
}

TEST(BlockTableColumns, RowQuotesEveryFreeTextAndReadsBackThroughCsvTokens) {
  Fixture f;
  auto *av = new AVFncBlkDef("Flow");
  // Description, reference and units each hold both a comma and a double quote, the two characters
  // that could break a row.
  av->Description = "Supply \"A\", north side";
  av->SecondText = "ref,\"7\"";
  // Format index 6 exports as 0.001000. The low end is the unset marker and leaves an empty field,
  // seen as two adjacent commas before 250.500000.
  av->Format.Set("m3\"h,", 6, -1e37f, 250.5f);
  av->Register = 300;
  av->ValueType = FncBlkDef::kValueFloat32;
  av->ManualOverride = 1;
  av->ReadOnly2 = 1;
  auto block = f.Add(av);

  const std::string row = BlockTableRow(f.Key(), *block);
  EXPECT_EQ(row, "\"Ctl\",\"comm\",\"Dev, \"\"one\"\"\",7,\"Flow\",\"Supply \"\"A\"\", north side\",AV,false,\"\",300,"
                 "Float32,true,false,true,false,\"m3\"\"h,\",0.001000,,250.500000,\"ref,\"\"7\"\"\"");
  csvTokens fields(row.c_str());
  // A count of 20 shows that commas inside quotes did not split a field. It is an ASSERT because
  // the token checks below make sense only if the fields line up.
  ASSERT_EQ(fields.Count(), kBlockTableColumns);
  EXPECT_STREQ(fields.Token(kColDeviceName), "Dev, \"one\"");
  EXPECT_STREQ(fields.Token(kColDescription), av->Description.c_str());
  EXPECT_STREQ(fields.Token(kColUnits), "m3\"h,");
  EXPECT_STREQ(fields.Token(kColUserRef), av->SecondText.c_str());
}

TEST(BlockTableColumns, LongDescriptionIsWrittenWhole) {
  Fixture f;
  auto *av = new AVFncBlkDef("Long");
  av->Description = std::string(700, '"'); // doubles to 1400 characters
  auto block = f.Add(av);
  const std::string value = BlockTableValue(kColDescription, f.Key(), *block);
  // 1400 characters for the doubled quotes plus the enclosing pair.
  EXPECT_EQ(value.size(), 1402u);
  csvTokens fields(value.c_str());
  EXPECT_EQ(fields.Token(0), av->Description);
}

// 3e38 as "%f" writes: every digit of the float, which reads back exactly.
std::string Printed3e38() {
  // 3e38 needs 39 digits, a point and six decimals: 46 characters and the terminating null.
  char text[64];
  // The float is widened, as ScaleText does; the double 3e38 is a different number and would print
  // other digits.
  std::snprintf(text, sizeof text, "%f", static_cast<double>(3e38f));
  return text;
}

TEST(BlockTableColumns, RegisterTypeAndScaleTexts) {
  Fixture f;
  auto block = f.Add(new AVFncBlkDef("V"));
  // Reads the block anew on each call, so it sees the changes made between the checks.
  auto value = [&](int column) { return BlockTableValue(column, f.Key(), *block); };
  // Takes both sides of each limit: 0 and 1, 65536 and 65537.
  const std::vector<std::pair<int32_t, std::string>> registers = {
      {0, ""}, {1, "1"}, {65536, "65536"}, {65537, ""}, {-4, ""}, {FncBlkDef::kNoRegister, ""}};
  for (const auto &[reg, text] : registers) {
    block->Register = reg;
    EXPECT_EQ(value(kColModbusReg), text) << reg;
  }
  block->ValueType = 0;
  EXPECT_EQ(value(kColModbusRegType), "Int16");
  // 2 is neither of the two known value types and so exports as empty.
  block->ValueType = 2;
  EXPECT_EQ(value(kColModbusRegType), "");

  // Indexes 0 and 15 export the same text, so the text alone does not tell which index a block
  // had.
  const std::vector<std::pair<int32_t, std::string>> steps = {
      {0, "1.000000"}, {1, "0.100000"}, {2, "0.010000"}, {6, "0.001000"}, {11, "0.000100"}, {15, "1.000000"}};
  for (const auto &[index, text] : steps) {
    block->Format.SetFormatIndex(index);
    EXPECT_EQ(value(kColDecimalPoint), text) << index;
  }
  block->Format.SetRange(-1e37f, -1e37f);
  EXPECT_EQ(value(kColScaleLow), "");
  EXPECT_EQ(value(kColScaleHigh), "");
  // Zero is a real scale end and is printed; only the marker leaves the field empty.
  block->Format.SetRange(-12.25f, 0);
  EXPECT_EQ(value(kColScaleLow), "-12.250000");
  EXPECT_EQ(value(kColScaleHigh), "0.000000");
  // Six decimals would lose these: written so that they read back exactly.
  block->Format.SetRange(1e-7f, 3e38f);
  // The fixed form "0.000000" would read back as 0, so the 9-digit form is used. 3e38f survives
  // the fixed form and keeps it, however long.
  EXPECT_EQ(value(kColScaleLow), "1.00000001e-07");
  EXPECT_EQ(value(kColScaleHigh), Printed3e38());
  EXPECT_EQ(value(kColBlockType), "AV");
  EXPECT_EQ(value(kColIsDigital), "false");
}

TEST(BlockTableColumns, TerminalLabelOnlyForChannelsOfModelsInTheTable) {
  Fixture f;
  // The expected labels come from the label table itself, so the test fixes which model, kind and
  // channel are looked up: kind 0 with channel 0, then kind 3 with channel 1.
  const char *ai0 = IOBlockLabel(kModelRerov5A - 3, 0, 0);
  const char *do1 = IOBlockLabel(kModelRerov5A - 3, 3, 1);
  auto ci = f.Add(new CIFncBlkDef("C", 0));
  auto out = f.Add(new DOFncBlkDef("O", 1));
  // A negative channel has no terminal, even on an output block.
  auto onBoard = f.Add(new DOFncBlkDef("N", -3));
  auto av = f.Add(new AVFncBlkDef("V"));
  auto label = [&](const RefHolder<FncBlkDef> &b) { return BlockTableValue(kColIOChannel, f.Key(), *b); };
  EXPECT_EQ(label(ci), CsvQuoted(ai0 ? ai0 : "")); // CI counts as AI
  EXPECT_EQ(label(out), CsvQuoted(do1 ? do1 : ""));
  EXPECT_EQ(label(onBoard), "\"\"");
  EXPECT_EQ(label(av), "\"\"");
  EXPECT_EQ(BlockTableValue(kColIsDigital, f.Key(), *out), "true");

  // A model outside the label table gives no label.
  RefHolder<DeviceDef> generic = CreateDeviceDef(kModelUnknown, "G", 2, 0);
  // This block belongs to the second device, so its key is built by hand; f.Key() would name the
  // model 3 device.
  auto genericCi = RefHolder<FncBlkDef>(new CIFncBlkDef("C", 0));
  generic->AddBlock(genericCi);
  EXPECT_EQ(BlockTableValue(kColIOChannel, {"a", "b", generic.get()}, *genericCi), "\"\"");
}

TEST(BlockTableColumns, Setters) {
  // One setter call and what it must do.
  struct Case {
    const char *what;
    int column;
    const char *text;
    // Prepares the block; null leaves it as created.
    std::function<void(FncBlkDef &)> before;
    // Both the expected return value and whether a report is expected.
    bool changed;
    // Checks the block afterwards; null leaves only the result and the reports to check.
    std::function<bool(FncBlkDef &)> after;
    int32_t flags; // reported on change
  };
  // Cases without a before step rely on the values of a new AV block: Int16, flags off, format
  // index 0 and a high end of 100. That is why "INT16", "false" and "100.000000" count as no
  // change. The units text of 18 characters is cut to 15, and the cut form must also be recognised
  // as already there.
  const std::vector<Case> cases = {
      {"new description", kColDescription, "Hall, \"east\"", nullptr, true,
       [](FncBlkDef &b) { return b.Description == "Hall, \"east\""; }, kChangeBlocks},
      {"same description", kColDescription, "Old", [](FncBlkDef &b) { b.Description = "Old"; }, false, nullptr, 0},
      {"BLANK description", kColDescription, "BLANK", [](FncBlkDef &b) { b.Description = "Old"; }, true,
       [](FncBlkDef &b) { return b.Description.empty(); }, kChangeBlocks},
      {"Blank is a text", kColDescription, "Blank", nullptr, true,
       [](FncBlkDef &b) { return b.Description == "Blank"; }, kChangeBlocks},
      {"register", kColModbusReg, " +412x", nullptr, true, [](FncBlkDef &b) { return b.Register == 412; },
       kChangeDeviceOther},
      {"same register", kColModbusReg, "412", [](FncBlkDef &b) { b.Register = 412; }, false, nullptr, 0},
      {"BLANK register", kColModbusReg, "BLANK", nullptr, true, [](FncBlkDef &b) { return b.Register == 0; },
       kChangeDeviceOther},
      {"register not a number", kColModbusReg, "abc", [](FncBlkDef &b) { b.Register = 9; }, false,
       [](FncBlkDef &b) { return b.Register == 9; }, 0},
      {"Float32", kColModbusRegType, "float32", nullptr, true,
       [](FncBlkDef &b) { return b.ValueType == FncBlkDef::kValueFloat32; }, kChangeBlocks},
      {"Int16 already", kColModbusRegType, "INT16", nullptr, false, nullptr, 0},
      {"other type", kColModbusRegType, "Int32", [](FncBlkDef &b) { b.ValueType = 1; }, false,
       [](FncBlkDef &b) { return b.ValueType == 1; }, 0},
      {"override TRUE", kColAllowManualOverride, "TRUE", nullptr, true,
       [](FncBlkDef &b) { return b.ManualOverride == 1; }, kChangeBlocks},
      {"read-only 1 yes", kColReadOnlyCom1, "yes", [](FncBlkDef &b) { b.ReadOnly1 = 1; }, true,
       [](FncBlkDef &b) { return b.ReadOnly1 == 0; }, kChangeBlocks},
      {"read-only 2 false", kColReadOnlyCom2, "false", nullptr, false, nullptr, 0},
      {"broadcast", kColAcceptBroadcast, "True", nullptr, true,
       [](FncBlkDef &b) { return b.AcceptBroadcasts == 1; }, kChangeBlocks},
      {"units", kColUnits, "kPa", nullptr, true, [](FncBlkDef &b) { return std::string(b.Format.GetUnits()) == "kPa"; },
       kChangeBlocks},
      {"units cut", kColUnits, "0123456789abcdefgh", nullptr, true,
       [](FncBlkDef &b) { return std::string(b.Format.GetUnits()) == "0123456789abcde"; }, kChangeBlocks},
      {"units cut already there", kColUnits, "0123456789abcdefgh",
       [](FncBlkDef &b) { b.Format.SetUnits("0123456789abcde"); }, false, nullptr, 0},
      {"BLANK units", kColUnits, "BLANK", [](FncBlkDef &b) { b.Format.SetUnits("oC"); }, true,
       [](FncBlkDef &b) { return b.Format.GetUnits()[0] == 0; }, kChangeBlocks},
      {"BLANK units already empty", kColUnits, "BLANK", nullptr, true,
       [](FncBlkDef &b) { return b.Format.GetUnits()[0] == 0; }, kChangeBlocks},
      {"decimal 0.01", kColDecimalPoint, "0.01", nullptr, true,
       [](FncBlkDef &b) { return b.Format.GetFormatIndex() == 2; }, kChangeBlocks},
      {"decimal 0.001", kColDecimalPoint, "0.001000", nullptr, true,
       [](FncBlkDef &b) { return b.Format.GetFormatIndex() == 6; }, kChangeBlocks},
      {"decimal 0.0001", kColDecimalPoint, "1e-4", nullptr, true,
       [](FncBlkDef &b) { return b.Format.GetFormatIndex() == 11; }, kChangeBlocks},
      {"decimal 1", kColDecimalPoint, "1", [](FncBlkDef &b) { b.Format.SetFormatIndex(2); }, true,
       [](FncBlkDef &b) { return b.Format.GetFormatIndex() == 0; }, kChangeBlocks},
      {"decimal equal to current index", kColDecimalPoint, "0.1", [](FncBlkDef &b) { b.Format.SetFormatIndex(4); },
       false, [](FncBlkDef &b) { return b.Format.GetFormatIndex() == 4; }, 0},
      {"decimal 0.5", kColDecimalPoint, "0.5", nullptr, false,
       [](FncBlkDef &b) { return b.Format.GetFormatIndex() == 0; }, 0},
      {"scale low", kColScaleLow, " -20.5", nullptr, true, [](FncBlkDef &b) { return b.Format.GetMin() == -20.5f; },
       kChangeBlocks},
      {"scale high same", kColScaleHigh, "100.000000", nullptr, false, nullptr, 0},
      {"scale high not a number", kColScaleHigh, "n/a", nullptr, false,
       [](FncBlkDef &b) { return b.Format.GetMax() == 100.0f; }, 0},
      {"scale high beyond float", kColScaleHigh, "1e300", nullptr, false,
       [](FncBlkDef &b) { return b.Format.GetMax() == 100.0f; }, 0},
      {"scale low tiny", kColScaleLow, "1e-7", nullptr, true, [](FncBlkDef &b) { return b.Format.GetMin() == 1e-7f; },
       kChangeBlocks},
      {"user ref", kColUserRef, "R-7", nullptr, true, [](FncBlkDef &b) { return b.SecondText == "R-7"; }, 0},
      {"BLANK user ref", kColUserRef, "BLANK", [](FncBlkDef &b) { b.SecondText = "x"; }, true,
       [](FncBlkDef &b) { return b.SecondText.empty(); }, 0},
      {"block type is not set", kColBlockType, "DV", nullptr, false, nullptr, 0},
  };
  // A new fixture for each case keeps one case's edits and reports out of the next.
  for (const Case &c : cases) {
    Fixture f;
    auto block = f.Add(new AVFncBlkDef("V"));
    // Set before the before step, so a case can still choose its own register. From this value
    // BLANK, which stores 0, is a change.
    block->Register = FncBlkDef::kNoRegister;
    if (c.before)
      c.before(*block);
    // Drops whatever the preparation may have reported; it has to stay between the before step and
    // the setter call.
    f.comm.reports.clear();
    EXPECT_EQ(SetBlockTableValue(c.column, *f.device, *block, c.text), c.changed) << c.what;
    // Calling an empty std::function would throw.
    if (c.after) {
      EXPECT_TRUE(c.after(*block)) << c.what;
    }
    // Expects exactly one report on a change and none otherwise. For the user reference the list
    // is {0}, a report without flags, which differs from an empty list.
    EXPECT_EQ(f.Flags(), c.changed ? std::vector<int32_t>{c.flags} : std::vector<int32_t>{}) << c.what;
  }
}

TEST(BlockTableColumns, RegisterOfASnapshotBlockIsABlockChange) {
  Fixture f;
  auto snp = f.Add(new SNPFncBlkDef("S"));
  snp->Register = FncBlkDef::kNoRegister;
  // The same edit on an AV block is expected to report kChangeDeviceOther in the Setters test.
  EXPECT_TRUE(SetBlockTableValue(kColModbusReg, *f.device, *snp, "900"));
  EXPECT_EQ(f.Flags(), std::vector<int32_t>{kChangeBlocks});
}

TEST(BlockTableColumns, KeyNumbers) {
  // Reading stops at the first character that is not a digit, so "\t4.9" gives 4, and a number too
  // large for int gives INT_MAX instead of wrapping.
  const std::vector<std::pair<const char *, int>> cases = {
      {"12", 12},  {"  -3x", -3}, {"+7", 7}, {"x1", 0}, {"", 0}, {"\t4.9", 4}, {"99999999999", INT_MAX},
  };
  for (const auto &[text, value] : cases)
    EXPECT_EQ(BlockTableInt(text), value) << text;
  EXPECT_EQ(BlockTableInt(nullptr), 0);
}

} // namespace
