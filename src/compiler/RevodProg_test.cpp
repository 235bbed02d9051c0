/*
 * Checks device images by decoding them with a Python script, by reading bytes at known offsets,
 * or by comparing a listing with a stored one. Tests build a small device or the shared Plant,
 * pass it through Compile and look at the result. For the large field-by-field test the expected
 * numbers come from the device definition, walked in block order with the same running counters
 * the builder keeps. RecordOf narrows the view to the record of one block. Tests that need Python
 * are skipped where it is missing.
 */
#include "compiler/RevodProg.h"

#include "base/ErrorHandler.h"
#include "base/TestPeer.h"
#include "compiler/BlockEncoding.h"
#include "compiler/CompileDeviceProgram.h"
#include "compiler/FxCompiler.h"
#include "compiler/ImageChecks_test.h"
#include "compiler/ImageDecoder_test.h"
#include "compiler/RevodFixtures_test.h"
#include "project/DeviceModels.h"
#include "project/SiteVariables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace revodfixtures;

using Program = std::unique_ptr<qnHwProg>;

// Version 0 asks for the newest image version the device's family supports. The device must
// outlive the returned program, which keeps using it.
Program Compile(DeviceDef &device, int32_t version = 0, const char *project = "Proj") {
  return Program(CompileDeviceProgram(project, &device, version, nullptr, "", false));
}

// The fields of an image as the decoder of the documented layout reads them.
class Decoded : public DecodedImage {
public:
  // Names the script that understands this layout. Callers check Ok() before they trust a field.
  explicit Decoded(const qnHwProg &program) : DecodedImage(program, "revod_decode.py") {}
};

// The record's length from the block table: up to the next record, or up to
// the display header for the last one.
int32_t RecordLength(const qnHwProg &program, int32_t index) {
  // Reads the raw image instead of using the decoder, so it also works where Python is missing.
  // The block count is at 29 + 48, and each 9-byte row from 90 on holds its record offset at byte
  // 5.
  const uint8_t *d = program.Data();
  auto u16 = [d](int at) { return d[at] | d[at + 1] << 8; };
  const int32_t count = d[29 + 48];
  const int32_t offset = u16(90 + 9 * index + 5);
  // Offsets count from the code area, whose start is at byte 7. For the last record the end is
  // therefore the display header's position, at byte 9, less that start.
  const int32_t next = index + 1 < count ? u16(90 + 9 * (index + 1) + 5) : u16(9) - u16(7);
  return next - offset;
}

// The data bytes each block type takes, per the record table.
int32_t DataBytesOf(FncBlkDef &block) {
  switch (block.GetType()) {
  case kBlkAI:
    // A filter takes data only if its whole part has one of the low six bits set: 5.7 gives 5 and
    // so 10 bytes, while 0.9 gives none.
    return TruncatedInt64(static_cast<AIFncBlkDef &>(block).Filter.Value) & 0x3F ? 10 : 0;
  case kBlkDI:
    return 8;
  case kBlkPID:
    return 17;
  case kBlkPWM:
    return 9;
  case kBlkPUL:
    return 5;
  case kBlkCTR:
  case kBlkWV:
    return 2;
  case kBlkRAV:
  case kBlkRDV:
  case kBlkSCAN:
    return 7;
  case kBlkTST:
  case kBlkDLY:
    return 4;
  case kBlkSNP:
    return 1;
  default:
    return 0;
  }
}

// Largest scratch register + 1 of the compiled formula.
int32_t ScratchNeed(const char *formula) {
  // Compiles the formula by itself and looks through the operands. Registers count from 0, so a
  // highest index of 1 means two words; a formula without scratch operands needs 0.
  FxPgDef fx;
  std::unique_ptr<FxCompiler>(CreateFxCompiler(formula))->Compile(fx, nullptr);
  int32_t need = 0;
  for (const auto &o : fx.operands)
    if (o->kind == FxOperand::kScratch)
      need = std::max(need, o->index + 1);
  return need;
}

// Builds a decoder field name, such as "block.3.format" for row 3.
std::string Key(const char *prefix, int32_t index, const char *field) {
  return std::string(prefix) + "." + std::to_string(index) + "." + field;
}

// Compiles Main of the plant and compares each part of the image in turn: header, block rows,
// records, remote points and display. Indexes are looked up by name, so adding a block to the
// fixture does not shift the expectations.
TEST(RevodImage, FixtureDecodesFieldByField) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  Plant plant;
  DeviceDef &main = *plant.main;
  Program program = Compile(main);
  ASSERT_TRUE(program);
  // Checked first, because the positions in an overflowed image would mean nothing.
  EXPECT_FALSE(static_cast<qnHwProgBase &>(*program).Overflowed());
  Decoded image(*program);
  ASSERT_TRUE(image.Ok());

  // Header and info section.
  EXPECT_EQ(image.Int("header.zero"), 0);
  EXPECT_EQ(image.Int("header.info"), 29);
  EXPECT_EQ(image.Int("header.blocks"), 90);
  EXPECT_EQ(image.Int("header.rowsize"), 9);
  EXPECT_EQ(image.Int("header.dsprow"), 22);
  EXPECT_EQ(image.Int("header.ff"), 255);
  EXPECT_EQ(image.Int("header.inputrow"), 2);
  EXPECT_EQ(image.Int("header.model"), 5);
  EXPECT_EQ(image.Int("header.version"), 14);
  EXPECT_EQ(image.Str("header.tail"), "0000000000");
  EXPECT_EQ(image.Int("header.second"), (2 * 3 + 6) * 10); // the SNP's 3 points x 10 samples
  // The stamp set last in the plant's constructor, read back as a decimal number.
  EXPECT_EQ(image.Str("info.id"), std::to_string(0x1122334455667788ull));
  EXPECT_EQ(image.Str("info.project"), "Proj");
  EXPECT_EQ(image.Str("info.device"), "Main");
  EXPECT_EQ(image.Str("info.software"), "V636");
  // The device has the password "pw", but compiling leaves the field blank; it is filled only by
  // the SetPassword call at the end of this test.
  EXPECT_EQ(image.Str("info.password"), "ffffffffffffffff");
  const int32_t count = main.BlockCount(63);
  EXPECT_EQ(image.Int("info.blocks"), count);
  // Consistency checks the script works out itself: each area must begin where the one before it
  // ends.
  for (const char *check : {"check.code_after_table", "check.records_contiguous", "check.display_after_records",
                            "check.table_after_header", "check.inputs_after_display", "check.rounded"})
    EXPECT_EQ(image.Int(check), 1) << check;
  EXPECT_EQ(image.Int("size"), program->Size());

  // Block rows, from the definition.
  int32_t analogs = 0, digitals = 0, nv = 0, data = 0;
  std::map<std::string, int32_t> dataAt;
  for (int32_t i = 0; i < count; ++i) {
    RefHolder<FncBlkDef> b = main.GetBlock(i);
    const bool digital = b->IsDigital();
    // For digital blocks the decimals are ignored; for analog ones two decimals is the most the
    // format byte shows.
    int32_t format = digital ? 0x80 : std::min(b->Format.GetDecimals(), 2) << 4;
    if (b->TypeFlags() & kBlkText)
      format |= 0x08;
    if (b->AcceptBroadcasts)
      format |= 0x01;
    EXPECT_EQ(image.Int(Key("block", i, "format")), format) << b->GetName();
    EXPECT_EQ(image.Int(Key("block", i, "type")), b->GetType()) << b->GetName();
    EXPECT_EQ(image.Int(Key("block", i, "dix")), digital ? digitals++ : analogs++) << b->GetName();
    // Registers count from 1 in the definition and from 0 in the image; 0xFFFF stands for a block
    // without one.
    EXPECT_EQ(image.Int(Key("block", i, "mb")), b->Register >= 1 ? b->Register - 1 : 0xFFFF) << b->GetName();
    int32_t expectNv = 0xFFFF;
    if (b->TypeFlags() & kBlkNonVolatile) {
      expectNv = nv;
      nv += digital ? 1 : 4;
    }
    EXPECT_EQ(image.Int(Key("block", i, "nv")), expectNv) << b->GetName();
    // Only blocks that take data are remembered, each with its offset, for the checks of the
    // records' data fields below.
    if (const int32_t bytes = DataBytesOf(*b)) {
      dataAt[b->GetName()] = data;
      data += bytes;
    }
  }
  // Rounded up to whole 4-byte words, one bit per digital value.
  EXPECT_EQ(image.Int("info.digitalbytes"), (digitals + 31) / 32 * 4);
  EXPECT_EQ(image.Int("info.analogwords"), std::min(analogs, 60));
  EXPECT_EQ(image.Int("info.scratch"), data); // the scratch area follows every block's data
  // The scratch area holds the largest need of the two formulas.
  const int32_t scratch = std::max(ScratchNeed("Sp + Tint * 2"), ScratchNeed("Tint > 30"));
  // The two formulas share one scratch area sized for the larger need, 4 bytes a word; adding up
  // both needs would be too much.
  EXPECT_EQ(program->DataSize(), data + 4 * scratch);
  EXPECT_EQ(program->AnalogCount(), analogs);
  EXPECT_EQ(program->DigitalCount(), digitals);

  auto idx = [&](const char *name) { return static_cast<long>(main.FindBlockIndex(name)); };
  auto rec = [&](const char *name, const std::string &field) {
    return "rec." + std::to_string(main.FindBlockIndex(name)) + "." + field;
  };
  // Throws if the block takes no data, so a wrong name here fails loudly instead of comparing with
  // 0.
  auto dataOf = [&](const char *name) { return static_cast<long>(dataAt.at(name)); };
  const long none = 255;

  // Physical blocks and their channel ports.
  EXPECT_EQ(image.Int(rec("Tout", "kind")), 0x80); // kind 0 with "degF" units
  EXPECT_EQ(image.Int(rec("Tout", "port")), 2);
  EXPECT_EQ(image.Num(rec("Tout", "lo")), -40.0);
  EXPECT_EQ(image.Num(rec("Tout", "hi")), 120.0);
  EXPECT_EQ(image.Int(rec("Tout", "filter")), 5);
  EXPECT_EQ(image.Int(rec("Tout", "data")), dataOf("Tout"));
  EXPECT_EQ(image.Int(rec("Tint", "port")), 3); // channel -3
  EXPECT_EQ(image.Int(rec("Tint", "filter")), 0);
  // Unlike "Tout" this input has no filter and so reserves no data; the field stays 0 even though
  // 0 is also a valid offset.
  EXPECT_EQ(image.Int(rec("Tint", "data")), 0); // not written without a filter
  EXPECT_EQ(image.Int(rec("Valve", "port")), 1);
  EXPECT_EQ(image.Int(rec("Valve", "source")), idx("Loop"));
  EXPECT_EQ(image.Num(rec("Valve", "hi")), 10.0);
  EXPECT_EQ(image.Int(rec("Valve", "option")), 1);
  EXPECT_EQ(image.Int(rec("Door", "port")), 11);
  EXPECT_EQ(image.Int(rec("Door", "data")), dataOf("Door"));
  EXPECT_EQ(image.Int(rec("Door", "option")), 1);
  EXPECT_EQ(image.Int(rec("Aux", "port")), 20); // channel 1003 of model 5
  EXPECT_EQ(image.Int(rec("Pump", "port")), 7); // channel -2
  EXPECT_EQ(image.Int(rec("Pump", "source")), idx("Lvd"));
  EXPECT_EQ(image.Int(rec("Fan", "port")), 4);
  EXPECT_EQ(image.Int(rec("Fan", "source")), none);
  // Each input row is the port and the block index. Only the physical inputs are listed, in block
  // order; the outputs "Valve", "Pump" and "Fan" have no row.
  EXPECT_EQ(image.Str("input.0"), "3," + std::to_string(idx("Tint")));
  EXPECT_EQ(image.Str("input.1"), "2," + std::to_string(idx("Tout")));
  EXPECT_EQ(image.Str("input.2"), "11," + std::to_string(idx("Door")));
  EXPECT_EQ(image.Str("input.3"), "20," + std::to_string(idx("Aux")));
  EXPECT_EQ(image.Int("info.inputs"), 4);

  // Values, formulas and controls.
  EXPECT_EQ(image.Num(rec("Sp", "initial")), 21.5);
  EXPECT_EQ(image.Int(rec("Mode", "initial")), 1);
  {
    // The formula record as the formula compiler's program gives it.
    FxPgDef fx;
    // The expected instructions come from compiling the same text again, so the test checks how
    // the program is stored and not what the formula compiler chooses.
    std::unique_ptr<FxCompiler>(CreateFxCompiler("Sp + Tint * 2"))->Compile(fx, nullptr);
    EXPECT_EQ(image.Int(rec("Calc", "n")), fx.InstrCount());
    EXPECT_EQ(image.Int(rec("Calc", "scratch")), ScratchNeed("Sp + Tint * 2"));
    EXPECT_EQ(image.Int(rec("Alarm", "scratch")), ScratchNeed("Tint > 30"));
    for (int32_t i = 0; i < fx.InstrCount(); ++i) {
      const FxInstr *instr = fx.Instr(i);
      const std::string at = "rec." + std::to_string(main.FindBlockIndex("Calc")) + "." + std::to_string(i);
      EXPECT_EQ(image.Int(at + ".op"), instr->opcode);
      const int32_t operands[3] = {instr->d, instr->a, instr->b};
      const char *names[3] = {"d", "a", "b"};
      for (int k = 0; k < 3; ++k) {
        const FxOperand *o = fx.Operand(operands[k]);
        // The operand is read in the next lines, so a missing one must end the test here.
        ASSERT_TRUE(o);
        EXPECT_EQ(image.Int(at + "." + names[k] + ".kind"), o->kind);
        // What the value field means depends on the kind: a number, a scratch register, or the
        // index of the block the operand names.
        if (o->kind == FxOperand::kConstant)
          EXPECT_EQ(image.Num(at + "." + names[k] + ".value"), o->constant);
        else if (o->kind == FxOperand::kScratch)
          EXPECT_EQ(image.Int(at + "." + names[k] + ".value"), o->index);
        else
          EXPECT_EQ(image.Int(at + "." + names[k] + ".value"), idx(o->name));
      }
    }
  }
  // A linked analog input stores constant 0, reference flag 1 and the block's index. A constant
  // stores its value, flag 0 and block 255, as v3 shows.
  EXPECT_EQ(image.Num(rec("Loop", "v1.const")), 0.0);
  EXPECT_EQ(image.Int(rec("Loop", "v1.ref")), 1);
  EXPECT_EQ(image.Int(rec("Loop", "v1.block")), idx("Tint"));
  EXPECT_EQ(image.Int(rec("Loop", "v2.block")), idx("Sp"));
  EXPECT_EQ(image.Num(rec("Loop", "v3.const")), 2.0);
  EXPECT_EQ(image.Int(rec("Loop", "v3.ref")), 0);
  EXPECT_EQ(image.Int(rec("Loop", "v3.block")), none);
  EXPECT_EQ(image.Num(rec("Loop", "v4.const")), 0.0); // unset
  // The flag tells an unset input from a constant 0: both store the value 0, but only the unset
  // one has the flag at 1.
  EXPECT_EQ(image.Int(rec("Loop", "v4.ref")), 1);
  EXPECT_EQ(image.Num(rec("Loop", "v5.const")), 0.5);
  EXPECT_EQ(image.Num(rec("Loop", "v6.const")), 1.0);
  EXPECT_EQ(image.Num(rec("Loop", "v7.const")), 1.5);
  EXPECT_EQ(image.Num(rec("Loop", "v8.const")), 100.0);
  // Digital inputs use two bytes: a constant has block 255 and its state, a link has the block's
  // index and state 255.
  EXPECT_EQ(image.Int(rec("Loop", "d1.block")), none);
  EXPECT_EQ(image.Int(rec("Loop", "d1.state")), 1);
  EXPECT_EQ(image.Int(rec("Loop", "d2.block")), idx("Mode"));
  EXPECT_EQ(image.Int(rec("Loop", "d2.state")), 255);
  EXPECT_EQ(image.Int(rec("Loop", "data")), dataOf("Loop"));
  EXPECT_EQ(image.Int(rec("Loop", "mode")), 1);
  EXPECT_EQ(image.Num(rec("Loop", "time")), 120.0);
  EXPECT_EQ(image.Int(rec("Pwm", "v.block")), idx("Loop"));
  EXPECT_EQ(image.Num(rec("Pwm", "t.seconds")), 120.0); // 2 minutes
  // Code 0 marks a plain number of seconds; other codes mean the time comes from a block in the
  // unit they name.
  EXPECT_EQ(image.Int(rec("Pwm", "t.code")), 0);
  EXPECT_EQ(image.Int(rec("Pwm", "option")), 1);
  EXPECT_EQ(image.Num(rec("Lvd", "v2.const")), 25.0);
  EXPECT_EQ(image.Int(rec("Pul", "d.block")), idx("Door"));
  EXPECT_EQ(image.Int(rec("Pul", "d.state")), 255);
  EXPECT_EQ(image.Int(rec("Pul", "t.code")), 2); // a reference in minutes
  EXPECT_EQ(image.Int(rec("Pul", "t.block")), idx("Sp"));
  EXPECT_EQ(image.Int(rec("Pul", "option1")), 1);
  EXPECT_EQ(image.Int(rec("Pul", "data")), dataOf("Pul"));
  EXPECT_EQ(image.Int(rec("Ctr", "source1")), idx("Door"));
  EXPECT_EQ(image.Int(rec("Ctr", "option1")), 1);
  // The fixture writes "MODE", so this also checks that names match whatever their letter case.
  EXPECT_EQ(image.Int(rec("Ctr", "source2")), idx("Mode"));
  // Both sources were left empty in the fixture, and an empty source is stored as 255.
  EXPECT_EQ(image.Int(rec("Wv", "source1")), none);
  EXPECT_EQ(image.Int(rec("Wv", "source2")), none);
  EXPECT_EQ(image.Int(rec("Wv", "data")), dataOf("Wv"));
  EXPECT_EQ(image.Int(rec("ADD", "selector")), 0);
  // The fixture sets nothing on this block, so these are its defaults.
  EXPECT_EQ(image.Num(rec("Pir", "p1")), 5.0);
  EXPECT_EQ(image.Num(rec("Pir", "p2")), static_cast<double>(0.1f));
  EXPECT_EQ(image.Int(rec("Sel", "selector")), idx("Mode"));
  EXPECT_EQ(image.Num(rec("Sel", "v2.const")), 3.0);
  EXPECT_EQ(image.Int(rec("Seld", "d1.block")), idx("Door"));
  EXPECT_EQ(image.Int(rec("Seld", "d2.state")), 1);
  EXPECT_EQ(image.Int(rec("Seld", "option2")), 1);
  EXPECT_EQ(image.Num(rec("Tst", "t.seconds")), 10800.0);
  EXPECT_EQ(image.Int(rec("Tst", "d.state")), 0);
  EXPECT_EQ(image.Num(rec("Tst", "v4.const")), 0.25);
  EXPECT_EQ(image.Int(rec("Tst", "option")), 1);
  EXPECT_EQ(image.Int(rec("And", "d2.state")), 1);
  EXPECT_EQ(image.Int(rec("Or", "d1.state")), 0);
  EXPECT_EQ(image.Int(rec("Or", "d2.block")), idx("Mode"));
  EXPECT_EQ(image.Num(rec("Dly", "t1.seconds")), 5.0);
  EXPECT_EQ(image.Int(rec("Dly", "t2.code")), 3); // a reference in hours
  EXPECT_EQ(image.Int(rec("Tbl", "n")), 3);
  EXPECT_EQ(image.Num(rec("Tbl", "2.x")), 100.0);
  EXPECT_EQ(image.Num(rec("Tbl", "2.y")), 40.0);
  EXPECT_EQ(image.Int(rec("LCD", "source")), idx("Tint"));
  // Five schedule entries are touched, but only those with both a day and a slot are stored, and
  // they move together: entry 2 becomes number 1.
  EXPECT_EQ(image.Int(rec("Clk", "n")), 2);
  EXPECT_EQ(image.Str(rec("Clk", "0.days")), "1111100");
  EXPECT_EQ(image.Str(rec("Clk", "0.slots")), "36,37,38,39,40,41,42,43,44,45,46,47");
  EXPECT_EQ(image.Str(rec("Clk", "1.days")), "0000011");
  EXPECT_EQ(image.Str(rec("Clk", "1.slots")), "0,1,2,3");
  EXPECT_EQ(image.Int(rec("Snp", "trigger")), idx("Door"));
  EXPECT_EQ(image.Int(rec("Snp", "samples")), 10);
  EXPECT_EQ(image.Int(rec("Snp", "second")), 0);
  EXPECT_EQ(image.Int(rec("Snp", "data")), dataOf("Snp"));
  EXPECT_EQ(image.Int(rec("Snp", "n")), 3);
  EXPECT_EQ(image.Int(rec("Snp", "1")), idx("Sp"));
  // The name that matches no block keeps its place as 255, so the positions of the other points do
  // not move.
  EXPECT_EQ(image.Int(rec("Snp", "2")), none);
  // Some blocks have a table row but no record. Their offset equals that of the next record.
  EXPECT_EQ(RecordLength(*program, main.FindBlockIndex("Wfv")), 0);
  EXPECT_EQ(image.Int(rec("Txt", "n")), 3);
  EXPECT_EQ(image.Num(rec("Txt", "threshold0")), 0.5);
  EXPECT_EQ(image.Num(rec("Txt", "threshold1")), 1.5);
  // "On" in seven segments: O, n, then blank; the rest unwritten.
  EXPECT_EQ(image.Str(rec("Txt", "label1.segments")), "c06bff0000000000");
  EXPECT_EQ(image.Int(rec("Rtc", "setting")), 3);
  EXPECT_EQ(image.Str(rec("Sch", "reserved")), std::string(116, '0'));

  // Remote points: Peer keeps Temp as its second analog value after one
  // digital data word, Fan as its first digital value; the internal device
  // holds Setpoint.
  EXPECT_EQ(image.Str(rec("RemT", "p")), "0502080000");
  EXPECT_EQ(image.Str(rec("RemF", "p")), "0502000100");
  EXPECT_EQ(image.Str(rec("RemReg", "p")), "0402270000"); // function 4, address 2, register 40 - 1
  char internal[16];
  // The index is looked up in the internal device, not in Main, so it must be printed at run time.
  std::snprintf(internal, sizeof internal, "0600%02x0000", plant.internal->FindBlockIndex("Setpoint"));
  EXPECT_EQ(image.Str(rec("RemInt", "p")), internal);
  EXPECT_EQ(image.Str(rec("RemInt2", "p")), "00f7000000"); // no device 247 on the comm
  EXPECT_EQ(image.Num(rec("RemT", "t.seconds")), 60.0); // the default 1 minute
  EXPECT_EQ(image.Int(rec("RemT", "data")), dataOf("RemT"));

  // Polled entries: by name {1 Sp, 2 Fan, 2 Temp}, then by register; the
  // two functions reading register 10 of device 1 are polled both.
  EXPECT_EQ(image.Int(rec("Scan", "n")), 6);
  EXPECT_EQ(image.Int(rec("Scan", "v1.block")), idx("Mode"));
  EXPECT_EQ(image.Num(rec("Scan", "v2.const")), 1.0);
  EXPECT_EQ(image.Num(rec("Scan", "v3.const")), 2.0);
  // Each string is address, function and register. Reads by name show function 5 and register 0,
  // so the two points of device 2 look alike but still make two entries.
  const char *polled[] = {"1,5,0", "2,5,0", "2,5,0", "1,3,9", "1,4,9", "2,4,39"};
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(image.Str(rec("Scan", std::to_string(k))), polled[k]) << k;

  // Display.
  EXPECT_EQ(image.Int("display.blank"), 300);
  EXPECT_EQ(image.Int("display.backlight"), 10);
  EXPECT_EQ(image.Int("display.rotate"), 0);
  EXPECT_EQ(image.Int("display.return"), 0); // blank
  // The fixture adds three entries; the one that names no block gets no row, so "tout" becomes row
  // 1.
  EXPECT_EQ(image.Int("display.rows"), 2);
  EXPECT_EQ(image.Int("display.0.block"), idx("Sp"));
  // Two characters, one blank code 0xFF, and five bytes that segment displays leave at 0.
  EXPECT_EQ(image.Str("display.0.label.segments"), "524cff0000000000");
  EXPECT_EQ(image.Int("display.0.flags"), 0x05);
  EXPECT_EQ(image.Str("display.0.units"), " C  ");
  EXPECT_EQ(image.Num("display.0.min"), static_cast<double>(0.1f)); // unset, with decimals
  EXPECT_EQ(image.Num("display.0.max"), 30.0);
  EXPECT_EQ(image.Int("display.1.block"), idx("Tout"));
  EXPECT_EQ(image.Str("display.1.label.segments"), "c0e3470000000000");
  // The entry has flags B and D; Fahrenheit units turn the latter into 0x08 instead of 0x04.
  EXPECT_EQ(image.Int("display.1.flags"), 0x0A);
  EXPECT_EQ(image.Str("display.1.units"), "degF");
  EXPECT_EQ(image.Num("display.1.min"), -40.0);

  // Changes the finished image in place, so it has to be decoded again. "p" and "w" are 0x70 and
  // 0x77, and the rest of the field stays 0xff.
  program->SetPassword("pw");
  EXPECT_EQ(Decoded(*program).Str("info.password"), "7077ffffffffffff");
  EXPECT_STREQ(program->Password(), "pw");
}

// The same plant in two older versions, where remote sources and the scan block have other forms.
// Only these differences are checked.
TEST(RevodImage, OlderVersionForms) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  Plant plant;
  DeviceDef &main = *plant.main;
  auto rec = [&](const char *name, const std::string &field) {
    return "rec." + std::to_string(main.FindBlockIndex(name)) + "." + field;
  };
  Program v13 = Compile(main, 13);
  Decoded image(*v13);
  ASSERT_TRUE(image.Ok());
  EXPECT_EQ(image.Int("header.version"), 13);
  // Here the register is stored as given, 0x28 for 40, while version 14 stores it less one; the
  // function moves from the first byte to the last.
  EXPECT_EQ(image.Str(rec("RemReg", "p")), "0228000004"); // address, register, 0, function
  EXPECT_EQ(image.Str(rec("RemT", "p")), "0200000401");   // data base 4, data index 1
  EXPECT_EQ(image.Str(rec("RemF", "p")), "0200000000");   // digital: base 0, index 0
  // Compare with the next check: version 13 finds the internal device at address 247, the reverse
  // of version 14. The last byte 255 says that no point was found.
  EXPECT_EQ(image.Str(rec("RemInt", "p")), "00000000ff"); // address 0 is no device here
  char internal[16];
  std::snprintf(internal, sizeof internal, "00000000%02x", plant.internal->FindBlockIndex("Setpoint"));
  EXPECT_EQ(image.Str(rec("RemInt2", "p")), internal);
  EXPECT_EQ(image.Int(rec("Scan", "n")), 6);
  EXPECT_EQ(image.Str(rec("Scan", "0")), "1,0,0"); // R is not used before version 14

  Program v10 = Compile(main, 10);
  Decoded old(*v10);
  ASSERT_TRUE(old.Ok());
  EXPECT_EQ(old.Int(rec("Scan", "input")), main.FindBlockIndex("Mode"));
  EXPECT_EQ(old.Int(rec("Scan", "zero")), 0);
  // In version 10 the scan record is just 3 bytes and holds no list of polled entries.
  EXPECT_EQ(RecordLength(*v10, main.FindBlockIndex("Scan")), 3);
  EXPECT_EQ(old.Int("check.records_contiguous"), 1);
}

// Asked versions from 3 to 14 are used as they are; others, here 15, 0, 1 and -1, fall back to 14.
// A missing device gives no program at all.
TEST(CompileDeviceProgram, PicksTheVersionAndTheFamily) {
  RefHolder<DeviceDef> device = CreateDeviceDef(5, "D", 1, 0);
  struct Case {
    int32_t asked, built;
  };
  for (const Case &c : {Case{15, 14}, Case{0, 14}, Case{1, 14}, Case{-1, 14}, Case{3, 3}, Case{14, 14}, Case{9, 9}}) {
    Program program = Compile(*device, c.asked);
    ASSERT_TRUE(program) << c.asked;
    EXPECT_EQ(program->ImageVersion(), c.built) << c.asked;
    EXPECT_EQ(program->ProgramVersion(), c.built) << c.asked;
    // Byte 23 of the header holds the image version, so the number is checked in the image as well
    // as through the accessors.
    EXPECT_EQ(program->Data()[23], c.built) << c.asked;
    EXPECT_EQ(program->ModelType(), 5);
  }
  // The PIC18 family builds its own image (version 0 gives 29); the ESP32
  // family's entry is tested with its builder.
  for (int32_t model : {19, 20, 22, 23, 24, 25, 30}) {
    RefHolder<DeviceDef> other = CreateDeviceDef(model, "X", 1, 0);
    Program program = Compile(*other);
    ASSERT_TRUE(program) << model;
    EXPECT_EQ(program->ProgramVersion(), 29) << model;
    // This family places its tables elsewhere, so a different value at byte 4 shows that the other
    // builder ran.
    EXPECT_EQ(program->Data()[4], 94) << model;
  }
  EXPECT_EQ(CompileDeviceProgram("p", nullptr, 0, nullptr, "", false), nullptr);
}

TEST(CompileDeviceProgram, SiteVariablesReachRemoteReferences) {
  // The site file of the test home names the point; a missing file would be
  // ignored.
  Plant plant;
  auto *rv = static_cast<RAVFncBlkDef *>(plant.main->FindBlock("RemT").get());
  // The point name is now a variable; it must be replaced before the remote point is looked up in
  // Peer.
  rv->Source.Name = "${P}";
  const std::string path = SiteVariablesPath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    // The inner block closes the file, and so writes it out, before the compile below reads it.
    std::ofstream out(path);
    out << "P,Fan\n";
  }
  Program program = Compile(*plant.main);
  // Removed as soon as the image is built, so that the variable does not reach other tests.
  std::remove(path.c_str());
  const uint8_t *d = program->Data();
  const int32_t index = plant.main->FindBlockIndex("RemT");
  // Absolute position of a record: the code area's start plus the offset kept at byte 5 of the
  // block's row.
  const int32_t at = (d[7] | d[8] << 8) + (d[90 + 9 * index + 5] | d[90 + 9 * index + 6] << 8);
  EXPECT_EQ(std::vector<int>(d + at, d + at + 4), (std::vector<int>{5, 2, 0, 1})); // Peer's Fan
}

TEST(RevodImage, LayoutEdgeCases) {
  // No blocks: the code area, the display header and table follow the
  // block table directly.
  RefHolder<DeviceDef> empty = CreateDeviceDef(0, "E", 1, 0);
  // A new device comes with a SYS block, which has to go to get a table without rows.
  empty->RemoveBlock(0);
  ASSERT_EQ(empty->BlockCount(63), 0);
  Program none = Compile(*empty);
  const uint8_t *d = none->Data();
  EXPECT_EQ(d[7] | d[8] << 8, 90);
  EXPECT_EQ(d[9] | d[10] << 8, 90);
  // The display header takes 9 bytes, so its table would begin at 90 + 9 = 99. With no rows the
  // input table starts at the same place, and with no inputs the image ends there.
  EXPECT_EQ(d[11] | d[12] << 8, 99);
  EXPECT_EQ(d[15] | d[16] << 8, 99);
  EXPECT_EQ(d[29 + 48], 0);
  EXPECT_EQ(d[29 + 49], 0);
  EXPECT_EQ(d[29 + 50], 0);
  EXPECT_EQ(none->Size(), 99);
  // The size in the header is rounded up to a multiple of 128, while Size() stays at 99.
  EXPECT_EQ(d[18] | d[19] << 8, 128);

  // 33 digital blocks need two words of digital data.
  RefHolder<DeviceDef> digital = CreateDeviceDef(0, "D", 1, 0);
  for (int i = 0; i < 33; ++i)
    Add(*digital, new DVFncBlkDef(("V" + std::to_string(i)).c_str()));
  // (33 + 31) / 32 gives 2 words, or 8 bytes; 32 blocks would still fit in 4.
  EXPECT_EQ(Compile(*digital)->Data()[29 + 49], 8);

  // SYS (9 + 1) and AO (9 + 11) after the 99 fixed bytes: Size 129 rounds to 256.
  RefHolder<DeviceDef> small = CreateDeviceDef(0, "S", 1, 0);
  Add(*small, new AOFncBlkDef("Out", 2))->Register = FncBlkDef::kNoRegister; // no default register
  Program p129 = Compile(*small);
  // 99 + 10 + 20 = 129, one byte past a multiple of 128, so the rounding has to go up a whole
  // step.
  EXPECT_EQ(p129->Size(), 129);
  EXPECT_EQ(p129->Data()[18] | p129->Data()[19] << 8, 256);

  // An analog block without a Modbus address and a block that keeps no
  // non-volatile value: 0xFFFF.
  const uint8_t *row = p129->Data() + 90 + 9 * small->FindBlockIndex("Out");
  EXPECT_EQ(row[3] | row[4] << 8, 0xFFFF);
  EXPECT_EQ(row[7] | row[8] << 8, 0xFFFF);

  // A display entry naming no block adds no row.
  auto *parm = new DisplayParm;
  parm->BlockName = "Missing";
  small->GetDisplayParmList().Append(parm);
  Program display = Compile(*small);
  const uint8_t *dd = display->Data();
  // Byte 2 of the display header is the row count. Together with the unchanged size it shows that
  // nothing was written for the entry.
  EXPECT_EQ(dd[(dd[9] | dd[10] << 8) + 2], 0);
  EXPECT_EQ(display->Size(), 129);
}

TEST(RevodImage, TextLabelsOfTextDisplayModels) {
  RefHolder<DeviceDef> device = CreateDeviceDef(12, "T", 1, 0);
  auto *parm = new DisplayParm;
  parm->BlockName = "Tint";
  // Longer than the 8 bytes of the label field, so the image must cut it without a terminator.
  std::strcpy(parm->Label, "Temperature");
  device->GetDisplayParmList().Append(parm);
  Program program = Compile(*device);
  const uint8_t *d = program->Data();
  const int32_t row = d[11] | d[12] << 8;
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(d + row + 1), 8), "Temperat");
  // The list still uses this entry, so a change through the pointer shows in the next compile. The
  // set of blocks is the same, hence the row keeps its position.
  std::strcpy(parm->Label, "Hi");
  program = Compile(*device);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(program->Data() + row + 1), 8), "Hi      ");
}

// The record of the device's only block besides SYS "ADD".
std::vector<uint8_t> RecordOf(FncBlkDef *block, int32_t model = 0) {
  // Removing the first block leaves the new one at index 0, so its record starts the code area.
  // The bytes are copied out because the program and the device end with this function.
  RefHolder<DeviceDef> device = CreateDeviceDef(model, "R", 1, 0);
  device->RemoveBlock(0);
  device->AddBlock(RefHolder<FncBlkDef>(block));
  Program program = Compile(*device);
  const uint8_t *d = program->Data();
  const int32_t at = d[7] | d[8] << 8;
  return {d + at, d + at + RecordLength(*program, 0)};
}

float F32At(const std::vector<uint8_t> &r, size_t at) {
  float v;
  // Copied byte by byte, since floats in a record need not be aligned.
  std::memcpy(&v, r.data() + at, 4);
  return v;
}

TEST(RevodEncoders, SharedEncodingsAndLengths) {
  auto *pwm = new PWMFncBlkDef("P");
  pwm->Input = BlkInput::Constant(-1e37); // unset
  pwm->CycleTime = BlkTimeInput(nullptr, false, 2, BlkTimeInput::kMinutes);
  std::vector<uint8_t> r = RecordOf(pwm);
  ASSERT_EQ(r.size(), 14u);
  // An unset input: value 0, reference flag 1 and block 255.
  EXPECT_EQ(F32At(r, 0), 0.0f);
  EXPECT_EQ(r[4], 1);
  EXPECT_EQ(r[5], 255);
  // The time follows the 6-byte input as seconds, a code and a block index, in bytes 6 to 11.
  EXPECT_EQ(F32At(r, 6), 120.0f);
  EXPECT_EQ(r[10], 0);

  struct TimeCase {
    BlkTimeInput input;
    float seconds;
    uint8_t code;
  };
  // The cases cover references in each unit, a unit that is none of the three, a fraction of an
  // hour and an unset time. References store 0 seconds whatever number they carry, and the unknown
  // unit gives 0 seconds and code 0 with or without a reference.
  for (const TimeCase &c : {TimeCase{{"P", true, 5, BlkTimeInput::kMinutes}, 0, 2},
                            TimeCase{{"P", true, 5, BlkTimeInput::kHours}, 0, 3},
                            TimeCase{{"P", true, 5, BlkTimeInput::kSeconds}, 0, 1},
                            TimeCase{{"P", true, 5, 3}, 0, 0},
                            TimeCase{{nullptr, false, 5, 3}, 0, 0},
                            TimeCase{{nullptr, false, 1.5, BlkTimeInput::kHours}, 5400, 0},
                            TimeCase{{nullptr, false, -1e37, BlkTimeInput::kHours}, 0, 1}}) {
    // Named "P" like the source in the cases, so the reference finds a block in a device that has
    // no other.
    auto *block = new PWMFncBlkDef("P");
    block->CycleTime = c.input;
    r = RecordOf(block);
    EXPECT_EQ(F32At(r, 6), c.seconds) << c.input.Unit;
    EXPECT_EQ(r[10], c.code) << c.input.Unit;
    EXPECT_EQ(r[11], c.input.Dyn ? 0 : 255); // P is the block itself, index 0
  }

  auto *tbl = new TBLFncBlkDef("T");
  // More points than the record holds: it keeps the first 128, which take 2 + 8 * 128 = 1026
  // bytes. The last kept point is number 127, with y = 254.
  for (int i = 0; i < 200; ++i)
    tbl->Points.Points.push_back({static_cast<float>(i), static_cast<float>(2 * i)});
  r = RecordOf(tbl);
  ASSERT_EQ(r.size(), 1026u);
  EXPECT_EQ(r[1], 128);
  EXPECT_EQ(F32At(r, 2 + 8 * 127 + 4), 254.0f);

  auto *txt = new TXTFncBlkDef("X");
  txt->Texts.Parse("1, On\n");
  r = RecordOf(txt);
  // One text adds a label of 8 bytes to the 7 that a block without texts takes, as the next check
  // shows. A single text has no neighbour and so no threshold.
  ASSERT_EQ(r.size(), 15u);
  EXPECT_EQ(r[6], 1);
  EXPECT_EQ(RecordOf(new TXTFncBlkDef("Y")).size(), 7u);

  auto *fx = new FXFncBlkDef("F");
  fx->SetFormula("1 +");
  r = RecordOf(fx);
  EXPECT_EQ(r, (std::vector<uint8_t>{0, 0})); // a formula that does not compile runs nothing

  RefHolder<DeviceDef> clocks = CreateDeviceDef(0, "C", 1, 0);
  // A clock without any usable entry is one byte, the count 0.
  EXPECT_EQ(RecordOf(new CLKFncBlkDef("C")), (std::vector<uint8_t>{0}));
}

// The script prints its own channel table, one line each with kind, model, channel and port, and
// each line is compared with the function under test.
TEST(RevodChannelMaps, MatchTheModelTables) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  auto text = RunPeer(std::string("python3 ") + QUILLON_TESTDATA_DIR + "/compiler/revod_decode.py --channels");
  ASSERT_TRUE(text);
  std::istringstream lines(*text);
  std::string kind;
  int model, channel, port;
  int rows = 0;
  while (lines >> kind >> model >> channel >> port) {
    const RevodChannelKind k = kind == "AI"   ? RevodChannelKind::kAI
                               : kind == "AO" ? RevodChannelKind::kAO
                               : kind == "DI" ? RevodChannelKind::kDI
                                              : RevodChannelKind::kDO;
    // Stops at the first difference, since one wrong rule could otherwise report thousands of
    // lines.
    ASSERT_EQ(RevodChannelPort(k, model, channel), port) << kind << " model " << model << " channel " << channel;
    ++rows;
  }
  // Guards against a script that prints little or nothing, which would let the loop pass without
  // comparing much.
  EXPECT_GT(rows, 20000);
  EXPECT_EQ(RevodChannelPort(RevodChannelKind::kDO, 17, -2), 7);
  EXPECT_EQ(RevodChannelPort(RevodChannelKind::kDI, 5, 1003), 20);
}

TEST(RevodResourceUsage, ByVersionAndModel) {
  RefHolder<DeviceDef> device = CreateDeviceDef(5, "U", 1, 0); // SYS and AI: 2 analogs
  for (int i = 0; i < 8; ++i)
    Add(*device, new DVFncBlkDef(("V" + std::to_string(i)).c_str()));
  // The limits expected for each pair of model and version. From version 13 they follow the model,
  // as models 16, 8 and 15 show; below it only the version counts.
  struct Case {
    int32_t model, version;
    float analogs, digitals, program;
  };
  // The older rows sit on both sides of each step: digitals go from 32 to 96 after version 6 and
  // to 128 after 11, and the program size grows after version 7.
  for (const Case &c : {Case{5, 14, 60, 128, 5632}, Case{5, 13, 60, 128, 5632}, Case{16, 14, 120, 128, 16384},
                        Case{8, 14, 60, 128, 5120}, Case{15, 13, 60, 128, 4608}, Case{5, 12, 60, 128, 5632},
                        Case{5, 11, 60, 96, 5632}, Case{5, 7, 60, 96, 3584}, Case{5, 6, 60, 32, 3584}}) {
    RefHolder<DeviceDef> d = CreateDeviceDef(c.model, "U", 1, 0);
    // Takes out the first default block before the eight digital blocks go in, so 8 is the exact
    // digital count expected below.
    d->RemoveBlock(0);
    for (int i = 0; i < 8; ++i)
      Add(*d, new DVFncBlkDef(("V" + std::to_string(i)).c_str()));
    Add(*d, new AVFncBlkDef("A"));
    Program program = Compile(*d, c.version);
    ResourceUsageRecord usage;
    // Values the call should leave alone; they are compared again at the end.
    usage.extra = 7;
    usage.count = 3;
    program->ResourceUsage(usage);
    EXPECT_FLOAT_EQ(usage.analogs, program->AnalogCount() * 100.0f / c.analogs) << c.model << "/" << c.version;
    EXPECT_FLOAT_EQ(usage.digitals, 8 * 100.0f / c.digitals) << c.model << "/" << c.version;
    EXPECT_FLOAT_EQ(usage.program, program->Size() * 100.0f / c.program) << c.model << "/" << c.version;
    EXPECT_FLOAT_EQ(usage.data, program->DataSize() * 100.0f / 255.0f);
    EXPECT_EQ(usage.extra, 7); // untouched
    EXPECT_EQ(usage.count, 3);
  }
}

TEST(RevodImage, BlockInfoFromTheBlockTable) {
  Plant plant;
  Program program = Compile(*plant.peer);
  // Start values no lookup here would return, so that an untouched result can be told from a
  // written one.
  uint16_t index = 77, base = 77;
  bool digital = true;
  // One step outside at either end: -1 and the block count itself. Both must leave the three
  // results as they were.
  for (int32_t outside : {-1, plant.peer->BlockCount(63)}) {
    program->BlockInfo(index, base, digital, outside);
    EXPECT_EQ(index, 77);
    EXPECT_EQ(base, 77);
    EXPECT_TRUE(digital);
  }
  program->BlockInfo(index, base, digital, plant.peer->FindBlockIndex("Temp"));
  // The second analog value, and a base of 4 because the analog values lie behind Peer's one word
  // of digital data. These are the numbers that make up 8 in the reference from Main.
  EXPECT_EQ(index, 1);
  EXPECT_EQ(base, 4);
  EXPECT_FALSE(digital);
  program->BlockInfo(index, base, digital, plant.peer->FindBlockIndex("Fan"));
  // Digital values come first in the data, so their base is 0.
  EXPECT_EQ(index, 0);
  EXPECT_EQ(base, 0);
  EXPECT_TRUE(digital);
}

TEST(RevodImage, ClonesResolveNothing) {
  // Every device of the comm reads a point of every other: each build of a
  // device clones the others once, and a clone resolves nothing further.
  Plant plant;
  auto *revod = dynamic_cast<RevodProgImpl *>(Compile(*plant.main).release());
  ASSERT_TRUE(revod);
  // Takes over the released pointer, so the program is freed even if a later assertion ends the
  // test.
  Program owner(revod);
  // The clone describes Peer but takes its version from Main's program, so that both use the same
  // layout.
  Program clone(revod->CloneForDevice(plant.peer.get()));
  auto *cloned = dynamic_cast<RevodProgImpl *>(clone.get());
  ASSERT_TRUE(cloned);
  EXPECT_TRUE(cloned->AddressOnly());
  EXPECT_EQ(clone->ImageVersion(), 14);
  const uint8_t *d = clone->Data();
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(d + 29 + 8), 16), std::string(16, '\0'));
  // Peer's "Back" reads Main's Sp: unresolved, the address alone.
  const int32_t index = plant.peer->FindBlockIndex("Back");
  const int32_t at = (d[7] | d[8] << 8) + (d[90 + 9 * index + 5] | d[90 + 9 * index + 6] << 8);
  // A resolved version 14 reference by name would begin with 5, as in Main's image. Here only
  // address 1 is filled in, which shows that the clone did not look up Main in turn.
  EXPECT_EQ(std::vector<int>(d + at, d + at + 5), (std::vector<int>{0, 1, 0, 0, 0}));
}

// Goes past each limit of the layout: 42 inputs, 255 blocks, 256 values of one kind and 65,536
// bytes. A device that is too large still yields a program, which is then expected to be refused.
TEST(RevodImage, DeviceThatDoesNotFitIsRefused) {
  const OversizeCase cases[] = {
      {"43 physical inputs", [](DeviceDef &d) { AddInputBlocks(d, 43, 4); }},
      {"256 blocks",
       [](DeviceDef &d) {
         for (int i = 0; i < 256; ++i)
           Add(d, new DVFncBlkDef(("V" + std::to_string(i)).c_str()));
       }},
      {"257 analog values",
       [](DeviceDef &d) {
         // This many blocks is also above the block limit, so the case passes two limits at once.
         for (int i = 0; i < 257; ++i)
           Add(d, new AVFncBlkDef(("A" + std::to_string(i)).c_str()));
       }},
      {"more than 65,536 bytes", [](DeviceDef &d) { AddFullTables(d, 70); }},
  };
  for (const OversizeCase &c : cases) {
    RefHolder<DeviceDef> device = CreateDeviceDef(16, "Big", 1, 0);
    c.fill(*device);
    Program program = Compile(*device);
    ASSERT_TRUE(program) << c.what;
    ExpectRefusedAsTooLarge(*program, RevodLayout::kImageSize, c.what);
  }
  // 42 inputs still fit.
  RefHolder<DeviceDef> device = CreateDeviceDef(16, "Fits", 1, 0);
  // The largest count allowed, so that the check for 43 above cannot be off by one.
  AddInputBlocks(*device, 42, 4);
  Program fits = Compile(*device);
  EXPECT_FALSE(static_cast<qnHwProgBase &>(*fits).Overflowed());
  // Offset 60 of the info section holds the number of input rows.
  EXPECT_EQ(fits->Data()[29 + 60], 42);
}

// Compares the printed listing of Main with a stored text, so any change to the fixture or the
// layout shows up here.
TEST(RevodImage, GoldenListing) {
  Plant plant;
  Program program = Compile(*plant.main);
  const std::string got = ListingText(*program);
  const std::string golden = std::string(QUILLON_TESTDATA_DIR) + "/compiler/revod_listing.txt";
  // With this variable set the stored file is replaced first and the comparison below then reads
  // the new text. The temporary stream closes at the end of its statement, so the file is complete
  // by then.
  if (std::getenv("QUILLON_REGENERATE_GOLDEN"))
    std::ofstream(golden) << got;
  std::ifstream want(golden);
  // Fails clearly if the stored listing cannot be opened, instead of comparing with an empty text.
  ASSERT_TRUE(want.good());
  std::stringstream b;
  b << want.rdbuf();
  EXPECT_EQ(got, b.str());
}

} // namespace
