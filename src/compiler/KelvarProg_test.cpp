/*
 * Compiles small device definitions for the ESP32 family and checks the images byte by byte,
 * either at fixed offsets or through a Python decoder whose output is looked up by key. A test
 * fills a device, compiles it into a program the test owns, then compares header words, rows,
 * records and sections with values worked out from the device. The larger tests share one fixture
 * that adds its blocks in a fixed way, so a change there shifts block indexes, record positions
 * and state areas expected further down. Expected block references are therefore looked up by name
 * once the device is complete. The decoder tests are skipped where python3 cannot be run.
 */
#include "compiler/KelvarProg.h"

#include "base/ErrorHandler.h"
#include "base/TestPeer.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/EMFncBlkDef.h"
#include "blocks/FIFncBlkDef.h"
#include "blocks/LCDADMINFncBlkDef.h"
#include "blocks/LCDBRIGHTNESSFncBlkDef.h"
#include "blocks/STAFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "compiler/CompileDeviceProgram.h"
#include "compiler/ImageChecks_test.h"
#include "compiler/ImageDecoder_test.h"
#include "compiler/RevodFixtures_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using KelvarProgram = std::unique_ptr<qnHwProg>;

// Version 0 leaves the choice to the builder, which takes the newest version. The result is null
// when the model does not take the version asked for, so a test that probes versions has to check
// it before use.
KelvarProgram KelvarCompile(DeviceDef &device, int32_t version = 0, const char *project = "Proj") {
  return KelvarProgram(CompileDeviceProgram(project, &device, version, nullptr, "base", false));
}

// The program must not be null, as it is dereferenced first. A program of another builder makes
// the reference cast throw std::bad_cast, which fails the test. The reference is valid only while
// the caller keeps the program.
const KELVARProgImpl &AsKelvar(const KelvarProgram &program) {
  return dynamic_cast<const KELVARProgImpl &>(*program);
}

// Reads little-endian: the bytes AA 01 00 00 give 170 + 256 = 426. The top byte is widened to
// unsigned before the shift, because a value of 128 or more shifted by 24 would run into the sign
// bit of an int. Nothing checks the range, so four bytes from the position on must exist.
uint32_t ImageU32(const qnHwProg &program, int32_t at) {
  const uint8_t *d = program.Data();
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}
// Same byte order as the four-byte read. Two bytes give at most 65,535, so the sum fits an int and
// needs no cast.
uint32_t ImageU16(const qnHwProg &program, int32_t at) { return program.Data()[at] | program.Data()[at + 1] << 8; }

// Hands the image to the decoder script and keeps what it reports for look-up by key. Tests assert
// Ok() first, since the values mean nothing when the script did not run through.
class KelvarDecoded : public DecodedImage {
public:
  explicit KelvarDecoded(const qnHwProg &program) : DecodedImage(program, "kelvar_decode.py") {}
};

// Builds the dotted keys the decoder uses: prefix "rec", index 4 and field "port" give
// "rec.4.port".
std::string KelvarKey(const char *prefix, int32_t index, const char *field) {
  return std::string(prefix) + "." + std::to_string(index) + "." + field;
}

// A device of the model without the system block a new device comes with.
RefHolder<DeviceDef> KelvarEmptyDevice(int32_t model) {
  RefHolder<DeviceDef> device = CreateDeviceDef(model, "K", 1, 0);
  // The count is read again on each pass, so the loop suits a model that starts with more than one
  // block. Tests rely on the empty result: the first block they add then has row 0 at byte 569.
  while (device->BlockCount(63) > 0)
    device->RemoveBlock(0);
  return device;
}

using revodfixtures::Linked;

// A controller with its internal device and the comm "field" holding the
// device "Kel" of the model under test, filled with one block of every type
// code (1 to 41) in type order, then the blocks the edge cases need.
struct KelvarPlant {
  RefHolder<ControllerDef> controller;
  // A plain pointer to a device of the controller's first comm. It stays usable because the
  // controller is held by the same struct.
  DeviceDef *internal = nullptr;
  RefHolder<DeviceDef> device;

  // The device is named and filled before it joins the comm, and its stamps are set last so that
  // no earlier step here can replace them. With fill false it stays empty, for tests that need
  // only the comm and the stamps.
  explicit KelvarPlant(int32_t model, bool fill = true) {
    controller = CreateControllerDef(kControllerNetwork, false, "Plant");
    internal = controller->GetComm(0)->GetDevice(0);
    RefHolder<CommDef> comm = CreateCommDef(0, false, "field");
    controller->InsertComm(comm, -1);
    device = KelvarEmptyDevice(model);
    device->SetName("Kel");
    if (fill)
      Fill(*device);
    comm->InsertDevice(device, -1);
    // The second stamp is the value a device on an ordinary comm gets as its program id.
    device->SetStamps(DefStamps(7, 0x1122334455667788));
  }

  /// The index of the block of that name (the device keeps its blocks in
  /// type order).
  int32_t Index(const char *name) const { return device->FindBlockIndex(name); }
  /// The decoder's key of a field of the named block's record.
  std::string Rec(const char *name, const char *field) const { return KelvarKey("rec", Index(name), field); }

  // Blocks refer to each other by name, so one may be named before it is added. Indexes are final
  // only after the last Add, because a later block of a lower type moves the ones behind it.
  static void Fill(DeviceDef &d) {
    using revodfixtures::Add;
    auto *ai = Add(d, new AIFncBlkDef("Tint", 3));
    ai->InputKind = 0;
    ai->Format.Set("degF", 1, -40, 160);
    ai->InputLo = -40;
    ai->InputHi = 160;
    // The record holds twice the constant, cut to a whole number: 1.7 gives 3.4 and so the byte 3.
    ai->Filter = BlkInput::Constant(1.7);
    // Overridable blocks get one bit each in block order: this one takes mask 0x01 of override
    // byte 0, and "Sp" takes 0x02.
    ai->ManualOverride = 1;
    auto *ao = Add(d, new AOFncBlkDef("Valve", 14));
    // Written in lower case on purpose of the check: the block is named "Loop", and the reference
    // must still find it.
    ao->Source = "loop";
    ao->OutputLo = 2;
    ao->OutputHi = 10;
    ao->OutputKind = 1;
    Add(d, new DIFncBlkDef("Door", 12))->NormallyOpen = 1;
    Add(d, new DOFncBlkDef("Pump", 20))->Source = "Door";
    auto *av = Add(d, new AVFncBlkDef("Sp"));
    av->UseInitial = 1;
    av->InitialValue = 21.5f;
    av->Format.Set("C", 0, 0, 50);
    // The row stores the register counted from zero, so 10 is written as 9. A block without a
    // register has 0xFFFF there.
    av->Register = 10;
    av->ValueType = FncBlkDef::kValueFloat32;
    av->AcceptBroadcasts = 1;
    av->ReadOnly2 = 1;
    av->ManualOverride = 1;
    auto *dv = Add(d, new DVFncBlkDef("Mode"));
    dv->UseInitial = 1;
    dv->InitialOn = 1;
    Add(d, new FXFncBlkDef("Calc"))->SetFormula("Sp + Tint * 2");
    auto *pid = Add(d, new PIDFncBlkDef("Loop"));
    pid->PV = Linked("Tint");
    pid->SetPoint = Linked("Sp");
    pid->Proportional = BlkInput::Constant(2.5);
    // This value stands for an input left unset. The descriptor then reads value 0 with flag 1 and
    // no block, while a real constant such as the 2.5 above keeps its value and has flag 0.
    pid->Integral = BlkInput::Constant(-1e37);
    pid->Action = BlkInput::Constant(1);
    pid->RampEnable = Linked("Mode");
    pid->RampOption = 1;
    pid->RampTime = 2;
    // Turns the ramp time into minutes, so 2 is written as 120 seconds.
    pid->RampInMinutes = 1;
    revodfixtures::AddPlantPwm(d);
    revodfixtures::AddPlantLvd(d);
    auto *pul = Add(d, new PULFncBlkDef("Pul"));
    pul->Input = Linked("Door");
    pul->PulseWidth = BlkTimeInput(nullptr, false, 3, BlkTimeInput::kSeconds);
    pul->Shape = 1;
    revodfixtures::AddPlantCtr(d);
    Add(d, new SYSFncBlkDef("Sys"))->SysIndex = 4;
    // Points to address 2 on the plant's own comm, where no device is inserted, so the reference
    // cannot be resolved and the default of 7 is what remains in the record next to it.
    auto *rav = Add(d, revodfixtures::RemoteByName("RemT", "field", 2, "Temp"));
    rav->Default = BlkInput::Constant(7);
    Add(d, new RDVFncBlkDef("RemF"));
    Add(d, new PIRFncBlkDef("Pir"));
    auto *sel = Add(d, new SELFncBlkDef("Sel"));
    sel->InputA = Linked("Tint");
    sel->InputB = BlkInput::Constant(3);
    sel->Selector = "Mode";
    revodfixtures::AddPlantSeld(d);
    auto *tst = Add(d, new TSTFncBlkDef("Tst"));
    tst->Input = Linked("Tint");
    // Constant times are stored in seconds: 3 hours become 10,800.
    tst->Hysteresis = BlkTimeInput(nullptr, false, 3, BlkTimeInput::kHours);
    tst->Action = Linked("Mode");
    revodfixtures::AddPlantAnd(d);
    auto *orGate = Add(d, new ORFncBlkDef("Or"));
    // No block has this name, so the reference becomes 0xFFFF with state 255 and the build still
    // succeeds.
    orGate->InputB = Linked("Nowhere");
    auto *dly = Add(d, new DLYFncBlkDef("Dly"));
    dly->Input = Linked("Door");
    dly->OnDelay = BlkTimeInput(nullptr, false, 5, BlkTimeInput::kSeconds);
    revodfixtures::AddPlantTbl(d);
    Add(d, new DSPFncBlkDef())->Source = "Tint";
    auto *clk = Add(d, new CLKFncBlkDef("Clk"));
    // In the record, day d sits at bit (d + 1) mod 7. Days 0 to 4 fill bits 1 to 5, which is 0x3E.
    for (int day = 0; day < 5; ++day)
      clk->Entries[0].Days[day] = 1;
    clk->Entries[0].Schedule.SetRange(36, 47);
    // Day 6 wraps round to bit 0, giving 0x01. Entry 1 was left empty and is skipped, so this
    // entry becomes number 1 of the record, not number 2.
    clk->Entries[2].Days[6] = 1;
    clk->Entries[2].Schedule.SetRange(0, 3);
    clk->Entries[4].Schedule.SetRange(10, 12); // slots but no day: left out
    auto *snp = Add(d, new SNPFncBlkDef("Snp"));
    snp->Trigger = "Door";
    snp->Depth = 1;
    auto *points = CreateMutableNameList();
    points->Add("Tint");
    // An unknown point keeps its slot as 0xFFFF. It therefore still counts in the size of each
    // snapshot.
    points->Add("Nope");
    snp->Points = RefHolder<NameList>(points); // (2 * 2 + 6) * 1 = 10 bytes
    auto *wv = Add(d, new WVFncBlkDef("Wv"));
    wv->Format.Set("F", 0, 0, 100);
    auto *wfv = Add(d, new WFVFncBlkDef("Wfv"));
    wfv->Parameter = 1;
    wfv->Day = 3;
    wfv->Format.Set("F", 0, 0, 100);
    auto *txt = Add(d, new TXTFncBlkDef("Txt"));
    txt->Input = Linked("Sp");
    // The record holds thresholds midway between neighbouring values: (0 + 10) / 2 = 5 and (10 +
    // 20) / 2 = 15. The last text has 15 characters, 16 with a terminator, and must come back
    // whole.
    txt->Texts.Parse("0, Off\n10, Low\n20, A sixteen chars\n");
    Add(d, new SCANFncBlkDef("Scan"))->ScanRate = BlkInput::Constant(2.5);
    Add(d, new FXDFncBlkDef("Alarm"))->SetFormula("Tint > 30");
    Add(d, new RTCFncBlkDef("Rtc"))->Field = 3;
    auto *sch = Add(d, new SCHFncBlkDef("Sch"));
    // Minutes are held within 0 to 1440, so 1500 becomes 1440 and the -5 below becomes 0. The
    // record lists seven starts and then seven ends, which puts End[6] at place 13. Times left
    // unset read 0xFFFF.
    sch->Start[0] = 1500;
    sch->Start[1] = -5;
    sch->Start[2] = 480;
    sch->End[6] = 1439;
    auto *ci = Add(d, new CIFncBlkDef("Count", 5));
    ci->UnitsPerPulse = 0.5f;
    ci->Reset = "Door";
    Add(d, new FIFncBlkDef("Freq", 6))->UnitsPerHz = 2;
    Add(d, new WAVFncBlkDef("Wav"))->Input = Linked("Sp");
    Add(d, new WDVFncBlkDef("Wdv"));
    auto *em = Add(d, new EMFncBlkDef("Mail"));
    em->Trigger = "Door";
    std::strcpy(em->To, "ops@example.org");
    std::strcpy(em->Subject, "Alarm");
    // Splits into three items: the text "Temp ", a reference to block "Sp", and the text " now".
    // The spaces on both sides of the name belong to the texts.
    std::strcpy(em->Message, "Temp %Sp now");
    Add(d, new LCDADMINFncBlkDef());
    Add(d, new LCDBRIGHTNESSFncBlkDef());
    Add(d, new STAFncBlkDef("Sta"));
    // The edge cases.
    Add(d, new AIFncBlkDef("Ct12", 4))->InputKind = 12;
    // Two blocks of input kind 13 follow one of kind 12. The second of them must share the curve
    // the first one put into the table instead of adding a copy.
    Add(d, new AIFncBlkDef("Ct13", 5))->InputKind = 13;
    Add(d, new AIFncBlkDef("Ct13b", 7))->InputKind = 13;
    // Channel 22 is listed in both channel maps but with different ports, 51 for model 31 and 76
    // for the others, which shows that the map of the right model is used.
    Add(d, new DOFncBlkDef("Do22", 22));
    auto *big = Add(d, new TBLFncBlkDef("BigTbl"));
    std::string table;
    // Two points more than a table record keeps: the record must stop at 128.
    for (int i = 0; i < 130; ++i)
      table += std::to_string(i) + ", " + std::to_string(2 * i) + "\n";
    big->Points.Parse(table.c_str());
    auto *bigTxt = Add(d, new TXTFncBlkDef("BigTxt"));
    std::string texts;
    // One state more than a text record keeps: 30 of the 31 are written.
    for (int i = 0; i < 31; ++i)
      texts += std::to_string(i) + ", S" + std::to_string(i) + "\n";
    bigTxt->Texts.Parse(texts.c_str());
    // A negative channel names the port directly, so -9 gives port 9 whatever the model's map
    // lists.
    Add(d, new DOFncBlkDef("DoNeg", -9));
    auto *timed = Add(d, new PWMFncBlkDef("Timed"));
    // The time comes from a block and is unknown while building. The record therefore has 0
    // seconds, the block's index and unit 2 for minutes, and no conversion is done.
    timed->CycleTime = BlkTimeInput("Sp", true, 0, BlkTimeInput::kMinutes);
  }
};

// ---------------------------------------------------------------- entry

TEST(KelvarProg, FactoryBuildsTheVersionsOfEachModel) {
  struct Case {
    int32_t model, asked, built; // built 0: no builder
  };
  // The cases sit on both sides of each limit. 29 and 33 build while 28 and 34 do not, and only
  // model 27 also takes 23 to 28, so 22 is its first refusal below. A negative version is refused
  // too and is not read as "newest".
  const Case cases[] = {
      {26, 0, 33}, {26, 29, 29}, {26, 33, 33}, {26, 28, 0}, {26, 23, 0}, {26, 34, 0}, {26, -1, 0},
      {27, 0, 33}, {27, 23, 23}, {27, 25, 25}, {27, 28, 28}, {27, 22, 0}, {27, 34, 0}, {28, 23, 0},
      {28, 29, 29}, {29, 31, 31}, {31, 0, 33}, {31, 30, 30}, {31, 24, 0},
  };
  for (const Case &c : cases) {
    RefHolder<DeviceDef> device = CreateDeviceDef(c.model, "K", 1, 0);
    KelvarProgram program = KelvarCompile(*device, c.asked);
    if (c.built == 0) {
      EXPECT_FALSE(program) << c.model << " " << c.asked;
      continue;
    }
    ASSERT_TRUE(program) << c.model << " " << c.asked;
    EXPECT_NE(dynamic_cast<KELVARProgImpl *>(program.get()), nullptr);
    // The image version stays 33 even when an older program version is asked for. Only the two
    // program version words in the header follow the request.
    EXPECT_EQ(program->ImageVersion(), 33);
    EXPECT_EQ(program->ProgramVersion(), c.built);
    EXPECT_EQ(ImageU32(*program, 54), static_cast<uint32_t>(c.built));
    EXPECT_EQ(ImageU32(*program, 58), static_cast<uint32_t>(c.built));
    EXPECT_EQ(ImageU32(*program, 50), static_cast<uint32_t>(c.model));
    EXPECT_EQ(program->ModelType(), c.model);
  }
  RefHolder<DeviceDef> other = CreateDeviceDef(5, "R", 1, 0);
  // The factory returns a plain pointer. Both calls must give null, so there is nothing here to
  // delete.
  EXPECT_EQ(CreateKELVARProg("p", other.get(), 0, nullptr, "", false), nullptr);
  EXPECT_EQ(CreateKELVARProg("p", nullptr, 0, nullptr, "", false), nullptr);
}

// ---------------------------------------------------------------- layout

TEST(KelvarProg, DeviceWithoutBlocksHasHeaderInfoAndEmptySections) {
  // A device of no controller: every table is empty and only the 16-byte
  // option record or display header follows the input curves.
  for (int32_t model : {26, 31}) {
    RefHolder<DeviceDef> device = KelvarEmptyDevice(model);
    KelvarProgram program = KelvarCompile(*device, 0, "ExactlySixteen16");
    ASSERT_TRUE(program);
    // The info section ends at 426 + 143 = 569. Without blocks, rows, records, inputs and curves
    // take no bytes, which leaves just the 16 bytes of the option record or display header.
    EXPECT_EQ(program->Size(), 569 + 16);
    const uint8_t *d = program->Data();
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 0);
    // Words that differ from zero, by byte position. Each empty section starts where the one
    // before it ended, hence the many 569s. The 640 is the image length 585 rounded up to a
    // multiple of 128.
    std::map<int32_t, uint32_t> expected = {
        {2, 426}, {6, 569}, {10, 65}, {14, 569}, {18, 569}, {30, 0xFFFFFFFF}, {34, 569}, {38, 3}, {42, 640},
        {50, static_cast<uint32_t>(model)}, {54, 33}, {58, 33}, {62, 569}};
    for (int32_t at : {70, 82, 94, 106, 118, 130, 142, 154, 166, 178, 190, 202, 214, 226, 238, 250, 262, 274, 286,
                       298, 310, 318, 330})
      expected[at] = 569;
    if (model == 31) {
      // Positions of the lists behind the display header: with nothing in them they share the end
      // of the image, 569 + 16 = 585.
      for (int32_t at : {378, 390, 402, 414})
        expected[at] = 585;
    } else {
      // The models with an option record give the start of its rows, right behind the 16 bytes,
      // and the size of one row.
      expected[22] = 585;
      expected[26] = 27;
    }
    // Goes through the whole header, 2 + 4 * 106 = 426, where the info section begins. A position
    // not in the map must read 0, so a word written by mistake is noticed as well.
    for (int32_t k = 0; k < 106; ++k) {
      const int32_t at = 2 + 4 * k;
      const auto it = expected.find(at);
      EXPECT_EQ(ImageU32(*program, at), it == expected.end() ? 0u : it->second) << "header word " << at;
    }
    constexpr int32_t info = 426;
    // The length is passed because this name fills its 16 bytes and a plain string read would run
    // on into the next field.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(d + info + 8), 16), "ExactlySixteen16");
    EXPECT_EQ(d[info + 24], 'K'); // the device name follows without a terminator of the project name
    EXPECT_STREQ(reinterpret_cast<const char *>(d + info + 40), "V636");
    EXPECT_STREQ(reinterpret_cast<const char *>(d + info + 79), "ExactlySixteen16");
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(d[info + 64 + i], 0xFF);
    EXPECT_EQ(d[info + 72], 0);
    EXPECT_EQ(program->DataSize(), 0);
    // The least storage a program takes: fixed parts of 128 and 64 bytes, with no settable blocks
    // and no schedules added.
    EXPECT_EQ(AsKelvar(program).DataBytes(), 192);
  }
}

TEST(KelvarProg, ProgramIdComesFromTheDeviceCord) {
  KelvarPlant plant(26, false);
  KelvarProgram program = KelvarCompile(*plant.device);
  EXPECT_EQ(program->ProgramId(), 0x1122334455667788u);
  // A controller's internal device takes the controller's first stamp.
  DeviceDef *internal = plant.internal;
  ASSERT_NE(internal, nullptr);
  Cord cord;
  internal->GetDeviceCord(cord);
  ASSERT_STREQ(cord.GetCommName(), "InternalComm");
  RefHolder<DeviceDef> esp = CreateDeviceDef(26, "Io", 5, 0);
  // Compile the internal device as if it were of the family: its program id
  // follows the controller stamps of its cord.
  KELVARProgImpl own("P", internal, 33, nullptr, "", false);
  EXPECT_EQ(own.ProgramId(), static_cast<uint64_t>(cord.ControllerStamps().First()));
  // The two stamps have to differ here, or the check above could pass with the device's own stamp.
  EXPECT_NE(own.ProgramId(), static_cast<uint64_t>(internal->GetStamps().Second()));
  // A null project name is allowed and leaves both name fields, the short and the long one,
  // starting with a zero byte.
  KelvarProgram nameless(CompileDeviceProgram(nullptr, esp.get(), 0, nullptr, "", false));
  EXPECT_EQ(nameless->Data()[426 + 8], 0);
  EXPECT_EQ(nameless->Data()[426 + 79], 0);
}

// The whole fixture through the decoder, for the models and versions the
// family builds differently.
TEST(KelvarProg, DecoderReadsEveryRecordOfTheFixture) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  struct Case {
    int32_t model, version;
  };
  // 29 and 33 are the ends of the range common to the family, tried on one model with an option
  // record and one with a display header. Model 27 adds version 23, where the formula steps and
  // some network rows are narrower.
  for (const Case &c : {Case{26, 29}, Case{26, 33}, Case{31, 29}, Case{31, 33}, Case{27, 23}}) {
    SCOPED_TRACE(std::to_string(c.model) + " v" + std::to_string(c.version));
    KelvarPlant plant(c.model);
    KelvarProgram program = KelvarCompile(*plant.device, c.version);
    ASSERT_TRUE(program);
    KelvarDecoded image(*program);
    ASSERT_TRUE(image.Ok());
    const int32_t n = plant.device->BlockCount(63);
    EXPECT_EQ(image.Int("info.blocks"), n);
    EXPECT_EQ(image.Int("h.54"), c.version);
    EXPECT_EQ(image.Int("check.records_after_rows"), 1);
    EXPECT_EQ(image.Int("check.records_contiguous"), 1);
    EXPECT_EQ(image.Int("check.inputs_after_records"), 1);
    EXPECT_EQ(image.Int("check.curves_after_inputs"), 1);
    EXPECT_EQ(image.Int("check.curves_size"), 1);
    // The last section must end exactly at the image length, so no byte lies behind it unaccounted
    // for.
    EXPECT_EQ(image.Int("sections"), program->Size());
    EXPECT_EQ(image.Int("check.sections_in_order"), 1);
    // Snapshot storage starts on the next multiple of 128 behind the image, and the word that
    // follows holds its size: (2 * 2 + 6) * 1 = 10 bytes for "Snp".
    EXPECT_EQ(image.Int("h.42"), RoundUpTo128(program->Size()));
    EXPECT_EQ(image.Int("h.46"), 10);
    // Row i must belong to block i of the device. The block references checked below are such
    // indexes, so they would point to the wrong blocks if the order differed.
    for (int32_t i = 0; i < n; ++i) {
      RefHolder<FncBlkDef> block = plant.device->GetBlock(i);
      EXPECT_EQ(image.Str(KelvarKey("row", i, "name")), block->GetName());
      EXPECT_EQ(image.Int(KelvarKey("row", i, "type")), block->GetType());
      EXPECT_EQ(image.Int(KelvarKey("row", i, "id")), static_cast<long>(block->BlockId));
    }

    // Analog descriptors: linked, unset constant, constant.
    EXPECT_EQ(image.Int(plant.Rec("Loop", "pv.block")), plant.Index("Tint"));
    EXPECT_EQ(image.Int(plant.Rec("Loop", "pv.flag")), 1);
    EXPECT_EQ(image.Num(plant.Rec("Loop", "i.value")), 0.0);
    EXPECT_EQ(image.Int(plant.Rec("Loop", "i.flag")), 1);
    EXPECT_EQ(image.Int(plant.Rec("Loop", "i.block")), 0xFFFF);
    EXPECT_EQ(image.Num(plant.Rec("Loop", "p.value")), 2.5);
    EXPECT_EQ(image.Int(plant.Rec("Loop", "p.flag")), 0);
    EXPECT_EQ(image.Int(plant.Rec("Loop", "p.block")), 0xFFFF);
    EXPECT_EQ(image.Int(plant.Rec("Loop", "action.state")), 1);
    EXPECT_EQ(image.Int(plant.Rec("Loop", "action.block")), 0xFFFF);
    EXPECT_EQ(image.Int(plant.Rec("Loop", "rampen.block")), plant.Index("Mode"));
    // State 255 marks a digital input that has no constant and takes its state from the linked
    // block.
    EXPECT_EQ(image.Int(plant.Rec("Loop", "rampen.state")), 255);
    EXPECT_EQ(image.Num(plant.Rec("Loop", "ramptime")), 120.0);
    // Time descriptors: 2 minutes → 120 s with unit 0; linked in minutes → 0, unit 2.
    EXPECT_EQ(image.Num(plant.Rec("Pwm", "cycle.seconds")), 120.0);
    EXPECT_EQ(image.Int(plant.Rec("Pwm", "cycle.unit")), 0);
    EXPECT_EQ(image.Int(plant.Rec("Pwm", "cycle.block")), 0xFFFF);
    EXPECT_EQ(image.Num(plant.Rec("Timed", "cycle.seconds")), 0.0);
    EXPECT_EQ(image.Int(plant.Rec("Timed", "cycle.unit")), 2);
    EXPECT_EQ(image.Int(plant.Rec("Timed", "cycle.block")), plant.Index("Sp"));
    EXPECT_EQ(image.Num(plant.Rec("Tst", "hyst.seconds")), 10800.0);
    // Digital descriptors and block references (names aside of letter case, missing names).
    EXPECT_EQ(image.Int(plant.Rec("Ctr", "reset")), plant.Index("Mode"));
    EXPECT_EQ(image.Int(plant.Rec("Or", "b.block")), 0xFFFF);
    EXPECT_EQ(image.Int(plant.Rec("Or", "b.state")), 255);
    EXPECT_EQ(image.Int(plant.Rec("And", "b.state")), 1);
    EXPECT_EQ(image.Int(plant.Rec("Valve", "source")), plant.Index("Loop"));

    // Channel maps.
    const bool thermostat = c.model == 31;
    // Model 31 does not list this channel, which gives port 0 and no error.
    EXPECT_EQ(image.Int(plant.Rec("Tint", "port")), thermostat ? 0 : 11);      // AI channel 3
    EXPECT_EQ(image.Int(plant.Rec("Valve", "port")), thermostat ? 0 : 52);      // AO channel 14
    EXPECT_EQ(image.Int(plant.Rec("Door", "port")), thermostat ? 17 : 20);     // DI channel 12
    EXPECT_EQ(image.Int(plant.Rec("Pump", "port")), thermostat ? 74 : 74);     // DO channel 20
    EXPECT_EQ(image.Int(plant.Rec("Do22", "port")), thermostat ? 51 : 76);
    EXPECT_EQ(image.Int(plant.Rec("DoNeg", "port")), 9);
    EXPECT_EQ(image.Int(plant.Rec("Count", "port")), 13); // CI channel 5
    EXPECT_EQ(image.Int(plant.Rec("Freq", "port")), 14); // FI channel 6
    // AI: Fahrenheit thermistor, filter and its state area, the curves.
    EXPECT_EQ(image.Int(plant.Rec("Tint", "kind")), 0x80);
    EXPECT_EQ(image.Int(plant.Rec("Tint", "filter")), 3);
    // State positions are the total handed out before the block. "Tint" is the first block and the
    // first to ask, so it gets 0.
    EXPECT_EQ(image.Int(plant.Rec("Tint", "state")), 0);
    // The record holds a 4-byte float, so the expected value goes through float as well: 1.7 as a
    // double would not compare equal.
    EXPECT_EQ(image.Num(plant.Rec("Tint", "in1.value")), static_cast<double>(1.7f));
    // Kinds 12 and 13 are both written as kind 11, and only the curve position tells them apart.
    EXPECT_EQ(image.Int(plant.Rec("Ct12", "kind")), 11);
    EXPECT_EQ(image.Int(plant.Rec("Ct12", "curve")), 0);
    EXPECT_EQ(image.Int(plant.Rec("Ct13", "kind")), 11);
    EXPECT_EQ(image.Int(plant.Rec("Ct13", "curve")), 49);
    EXPECT_EQ(image.Int(plant.Rec("Ct13b", "curve")), 49);
    // The table is 49 bytes for the 6-point curve and 73 for the 9-point one, each one byte plus 8
    // a point. A third curve for "Ct13b" would show up here.
    EXPECT_EQ(image.Int("h.66"), 49 + 73);
    EXPECT_EQ(image.Str("curve.0"), "13:0 41:0.45 67:0.72 171:1.5 283:2.26 1471:10");
    EXPECT_EQ(image.Str("curve.49"), "13:0 17:0.3 22:0.45 32:0.71 59:1.2 112:1.98 427:5.87 1299:16.14 1622:20");
    // Input definitions: AI and DI blocks in block order.
    EXPECT_EQ(image.Int("info.inputs"), 5);
    auto input = [&](int32_t port, const char *name) { return std::to_string(port) + "," + std::to_string(plant.Index(name)); };
    EXPECT_EQ(image.Str("input.0"), input(thermostat ? 0 : 11, "Tint"));
    EXPECT_EQ(image.Str("input.1"), input(thermostat ? 0 : 12, "Ct12"));
    EXPECT_EQ(image.Str("input.3"), input(thermostat ? 12 : 15, "Ct13b"));
    EXPECT_EQ(image.Str("input.4"), input(thermostat ? 17 : 20, "Door"));

    // FX records: 21 bytes a step, 16 at version 23.
    EXPECT_GT(image.Int(plant.Rec("Calc", "steps")), 0);
    EXPECT_EQ(image.Str(plant.Rec("Calc", "0.a")).substr(0, 1), "b");
    // TBL, TXT, CLK, SNP, SCH, EM.
    EXPECT_EQ(image.Int(plant.Rec("Tbl", "points")), 3);
    EXPECT_EQ(image.Str(plant.Rec("Tbl", "1")), "50.0,20.0");
    EXPECT_EQ(image.Int(plant.Rec("BigTbl", "points")), 128);
    EXPECT_EQ(image.Int(plant.Rec("Txt", "states")), 3);
    EXPECT_EQ(image.Num(plant.Rec("Txt", "threshold.0")), 5.0);
    EXPECT_EQ(image.Num(plant.Rec("Txt", "threshold.1")), 15.0);
    EXPECT_EQ(image.Str(plant.Rec("Txt", "text.2")), "A sixteen chars");
    EXPECT_EQ(image.Int(plant.Rec("BigTxt", "states")), 30);
    EXPECT_EQ(image.Int(plant.Rec("Clk", "entries")), 2);
    EXPECT_EQ(image.Int(plant.Rec("Clk", "0.days")), 0x3E);
    EXPECT_EQ(image.Int(plant.Rec("Clk", "1.days")), 0x01);
    EXPECT_EQ(image.Int(plant.Rec("Snp", "trigger")), plant.Index("Door"));
    EXPECT_EQ(image.Int(plant.Rec("Snp", "position")), 0);
    EXPECT_EQ(image.Int(plant.Rec("Snp", "count")), 2);
    EXPECT_EQ(image.Int(plant.Rec("Snp", "1")), 0xFFFF);
    EXPECT_EQ(image.Int(plant.Rec("Sch", "minute.0")), 1440);
    EXPECT_EQ(image.Int(plant.Rec("Sch", "minute.1")), 0);
    EXPECT_EQ(image.Int(plant.Rec("Sch", "minute.2")), 480);
    EXPECT_EQ(image.Int(plant.Rec("Sch", "minute.3")), 0xFFFF);
    EXPECT_EQ(image.Int(plant.Rec("Sch", "minute.13")), 1439);
    EXPECT_EQ(image.Str(plant.Rec("Mail", "to")), "ops@example.org");
    EXPECT_EQ(image.Int(plant.Rec("Mail", "items")), 3);
    EXPECT_EQ(image.Str(plant.Rec("Mail", "0.text")), "Temp ");
    EXPECT_EQ(image.Int(plant.Rec("Mail", "1.kind")), 1);
    EXPECT_EQ(image.Int(plant.Rec("Mail", "1.block")), plant.Index("Sp"));
    EXPECT_EQ(image.Str(plant.Rec("Mail", "2.text")), " now");
    // A remote value of a device the comm lacks keeps {0, 0, address, 0};
    // a WAV writes a register over the serial port by default.
    EXPECT_EQ(image.Str(plant.Rec("RemT", "source")), "0000020000");
    EXPECT_EQ(image.Num(plant.Rec("RemT", "default.value")), 7.0);
    EXPECT_EQ(image.Int(plant.Rec("Wav", "dest")), 1);
    EXPECT_EQ(image.Int(plant.Rec("Wdv", "dest")), 2);
    EXPECT_EQ(image.Int(plant.Rec("Wav", "in.block")), plant.Index("Sp"));
    EXPECT_EQ(image.Int(plant.Rec("Wv", "value")), 0);
    EXPECT_EQ(image.Int(plant.Rec("Wfv", "value")), 1);
    EXPECT_EQ(image.Int(plant.Rec("Wfv", "day")), 3);
    EXPECT_EQ(image.Int(plant.Rec("Scan", "entries")), 0);
    EXPECT_EQ(image.Num(plant.Rec("Scan", "rate.value")), 2.5);
    // The fixture sets nothing on the brightness block, so 100 is the value it comes with.
    EXPECT_EQ(image.Num(plant.Rec("LBR", "in.value")), 100.0);
  }
}

// A filter constant read from a project file may be any float: a NaN or an
// infinity gives no filter (the byte reads 0, as the x86 cut's low byte),
// never an undefined conversion.
TEST(KelvarProg, FilterConstantsThatAreNoNumberOrBeyondTheRangeGiveTheirByte) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  struct Case {
    double filter;
    int expected;
  };
  // 1e9 is 0x3B9ACA00 and ends in a zero byte, so a huge constant gives no filter either. 100.4
  // doubles to 200.8 and is cut, not rounded, to 200.
  const Case cases[] = {{std::numeric_limits<double>::quiet_NaN(), 0},
                        {std::numeric_limits<double>::infinity(), 0},
                        {-std::numeric_limits<double>::infinity(), 0},
                        {1e30, 0},    // held at 1e9, whose low byte is 0
                        {100.4, 200}, // the doubled constant, cut
                        {1.7, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filter);
    KelvarPlant plant(26);
    // Changes the block inside the device, so it has to happen before the compile. The reference
    // cast throws if "Tint" is not an analog input.
    dynamic_cast<AIFncBlkDef &>(*plant.device->GetBlock(plant.Index("Tint"))).Filter = BlkInput::Constant(c.filter);
    KelvarProgram program = KelvarCompile(*plant.device, 33);
    ASSERT_TRUE(program);
    KelvarDecoded image(*program);
    ASSERT_TRUE(image.Ok());
    EXPECT_EQ(image.Int(plant.Rec("Tint", "filter")), c.expected);
    if (c.expected == 0)
      EXPECT_EQ(image.Int(plant.Rec("Tint", "state")), 0) << "no filter, no state";
  }
}

TEST(KelvarProg, FormulaStepsAreNarrowerAtVersion23) {
  for (int32_t version : {23, 29}) {
    RefHolder<DeviceDef> device = KelvarEmptyDevice(27);
    revodfixtures::Add(*device, new AVFncBlkDef("A"));
    revodfixtures::Add(*device, new FXFncBlkDef("F"))->SetFormula("A * 2 + 1");
    KelvarProgram program = KelvarCompile(*device, version);
    const uint32_t records = ImageU32(*program, 14);
    // The value block comes first with a record of 4 bytes, so the formula's record starts at 4
    // and its first byte is the step count.
    const int32_t steps = program->Data()[records + 4];
    ASSERT_GT(steps, 0);
    // The word at 34 is the start of the input definitions, which is the end of the records. The
    // difference is the 4-byte value record, 2 bytes of formula header and the steps.
    EXPECT_EQ(ImageU32(*program, 34) - records, static_cast<uint32_t>(4 + 2 + steps * (version == 23 ? 16 : 21)));
  }
}

// ---------------------------------------------------------------- rows

TEST(KelvarProg, RowsCarryFlagsIndexesAndStores) {
  KelvarPlant plant(26);
  KelvarProgram program = KelvarCompile(*plant.device);
  const uint8_t *d = program->Data();
  auto row = [](int32_t i) { return 569 + 65 * i; };
  constexpr uint32_t kComputedNv = 0xEEEE; // settable in the model: its place among the settable blocks
  struct Case {
    int32_t block;
    uint8_t format, access, ovByte, ovMask;
    // Values that mean "none" are 0xFF with mask 0 for the override bit and 0xFFFF for register
    // and non-volatile place.
    uint32_t mb, nv;
  };
  const Case cases[] = {
      // AI degF thermistor, 1 decimal, overridable first.
      {plant.Index("Tint"), 0x10, 0x83, 0, 0x01, 0xFFFF, 0xFFFF},
      // AV: broadcast, Float32, read-only on com2, second override bit, settable.
      {plant.Index("Sp"), 0x03, 0x01, 0, 0x02, 9, 0},
      // DV: digital, settable.
      {plant.Index("Mode"), 0xF0, 0x03, 0xFF, 0, 0xFFFF, 0},
      {plant.Index("Door"), 0xF0, 0x03, 0xFF, 0, 0xFFFF, 0xFFFF},
      // WV and WFV with their temperature selectors in Fahrenheit.
      {plant.Index("Wv"), 0x00, 0x83, 0xFF, 0, 0xFFFF, kComputedNv},
      {plant.Index("Wfv"), 0x00, 0x83, 0xFF, 0, 0xFFFF, kComputedNv},
  };
  std::vector<int32_t> analog, digital;
  std::map<int32_t, uint32_t> nonVolatile;
  uint32_t analogNv = 0, digitalNv = 0;
  for (int32_t i = 0; i < plant.device->BlockCount(63); ++i) {
    RefHolder<FncBlkDef> block = plant.device->GetBlock(i);
    (block->IsDigital() ? digital : analog).push_back(i);
    // Settable blocks are numbered from 0 separately for analog and digital ones, which is why
    // "Sp" and "Mode" can both have place 0. The counters run in block order, as the rows do.
    nonVolatile[i] = !block->IsNonVolatile() ? 0xFFFFu : block->IsDigital() ? digitalNv++ : analogNv++;
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.block);
    const int32_t r = row(c.block);
    RefHolder<FncBlkDef> block = plant.device->GetBlock(c.block);
    const auto &kind = block->IsDigital() ? digital : analog;
    // The data index counts only blocks of the same kind, so it is the position in that list and
    // not the block index.
    const auto place = std::find(kind.begin(), kind.end(), c.block) - kind.begin();
    EXPECT_EQ(d[r + 32], c.format);
    EXPECT_EQ(d[r + 33], block->GetType());
    EXPECT_EQ(ImageU16(*program, r + 34), static_cast<uint32_t>(place));
    EXPECT_EQ(ImageU16(*program, r + 36), c.mb);
    EXPECT_EQ(ImageU32(*program, r + 42), c.nv == kComputedNv ? nonVolatile[c.block] : c.nv);
    EXPECT_EQ(d[r + 54], c.ovByte);
    EXPECT_EQ(d[r + 55], c.ovMask);
    EXPECT_EQ(ImageU32(*program, r + 56), block->BlockId);
    EXPECT_EQ(d[r + 60], c.access);
    float range;
    // Copied because byte 61 of a row need not be aligned for a float. The value is one percent of
    // the display range: for "Tint" (160 + 40) / 100 = 2.
    std::memcpy(&range, d + r + 61, 4);
    EXPECT_FLOAT_EQ(range, std::fabs((block->Format.GetMax() - block->Format.GetMin()) / 100.0f));
  }
  // The text block carries bit 3.
  EXPECT_EQ(d[row(plant.Index("Txt")) + 32] & 0x08, 0x08);
  // Record positions are counted from the first record.
  EXPECT_EQ(ImageU32(*program, row(0) + 38), 0u);
  // The first record is that of an analog input and takes 26 bytes, so the second starts at 26.
  EXPECT_EQ(ImageU32(*program, row(1) + 38), 26u);
}

TEST(KelvarProg, FahrenheitAccessRules) {
  struct Case {
    int32_t kind, channel;
    const char *units;
    bool fahrenheit;
  };
  // Kinds 0 and 9 depend on the unit alone. Kind 3 counts as a temperature only on channel -111,
  // so the same kind on channel 4 does not, and neither does kind 1.
  const Case cases[] = {{0, 3, "degF", true}, {9, 3, "F", true},    {0, 3, "degC", false},
                        {3, -111, "F", true}, {3, 4, "F", false},   {1, 3, "F", false}};
  for (const Case &c : cases) {
    RefHolder<DeviceDef> device = KelvarEmptyDevice(26);
    auto *ai = revodfixtures::Add(*device, new AIFncBlkDef("A", c.channel));
    ai->InputKind = c.kind;
    ai->Format.Set(c.units, 0, 0, 100);
    KelvarProgram program = KelvarCompile(*device);
    EXPECT_EQ((program->Data()[569 + 60] & 0x80) != 0, c.fahrenheit) << c.kind << " " << c.units;
    const uint32_t records = ImageU32(*program, 14);
    // The record's own bit is set for kinds 0 and 9 only. Channel -111 with kind 3 therefore has
    // the flag in its row but not in its record.
    EXPECT_EQ((program->Data()[records] & 0x80) != 0, c.fahrenheit && (c.kind == 0 || c.kind == 9));
  }
}

TEST(KelvarProg, TenSchedulesFillTheStoreAndTheTenthFindsNoPlace) {
  RefHolder<DeviceDef> device = KelvarEmptyDevice(26);
  for (int i = 0; i < 10; ++i)
    revodfixtures::Add(*device, new SCHFncBlkDef(("S" + std::to_string(i)).c_str()));
  KelvarProgram program = KelvarCompile(*device);
  for (int32_t i = 0; i < 10; ++i) {
    const int32_t row = 569 + 65 * i;
    // The store has 128 words and a schedule takes 14, so 9 fit (126 words) and the 2 left over
    // are too few. The tenth block still gets a row, with 0xFFFF as its place and no words.
    EXPECT_EQ(ImageU32(*program, row + 46), i < 9 ? static_cast<uint32_t>(i) : 0xFFFFu) << i;
    EXPECT_EQ(ImageU32(*program, row + 50), i < 9 ? 14u : 0u) << i;
  }
  EXPECT_EQ(ImageU16(*program, 426 + 54), 9u);
  // 128 + 64 + r(8 * 9) + 4 * 126
  EXPECT_EQ(AsKelvar(program).DataBytes(), 128 + 64 + 128 + 504);
}

TEST(KelvarProg, DigitalBytesAndBlockInfo) {
  RefHolder<DeviceDef> device = KelvarEmptyDevice(26);
  for (int i = 0; i < 40; ++i)
    revodfixtures::Add(*device, new DVFncBlkDef(("D" + std::to_string(i)).c_str()));
  for (int i = 0; i < 300; ++i)
    revodfixtures::Add(*device, new AVFncBlkDef(("A" + std::to_string(i)).c_str()));
  KelvarProgram program = KelvarCompile(*device);
  // 40 digital values need 5 bytes, but the area grows in steps of four bytes, so it takes 8.
  EXPECT_EQ(ImageU16(*program, 426 + 56), 8u);
  EXPECT_EQ(ImageU16(*program, 426 + 58), 300u);
  uint16_t index = 0xEEEE, base = 0xEEEE;
  bool digital = true;
  program->BlockInfo(index, base, digital, device->FindBlockIndex("A299"));
  EXPECT_EQ(index, 299); // beyond one byte
  // Analog data starts behind the digital bytes, so its base is their size. Digital data starts at
  // 0.
  EXPECT_EQ(base, 8);
  EXPECT_FALSE(digital);
  program->BlockInfo(index, base, digital, device->FindBlockIndex("D39"));
  EXPECT_EQ(index, 39);
  EXPECT_EQ(base, 0);
  EXPECT_TRUE(digital);
  // The marker shows that a bad index leaves the result alone. The device has 340 blocks, so 340
  // is the first index beyond the last one.
  index = 0xEEEE;
  program->BlockInfo(index, base, digital, 340);
  program->BlockInfo(index, base, digital, -1);
  EXPECT_EQ(index, 0xEEEE);

  RefHolder<DeviceDef> few = KelvarEmptyDevice(26);
  // 33 is the first count that no longer fits 32 bits, so it already takes the second group of
  // four bytes.
  for (int i = 0; i < 33; ++i)
    revodfixtures::Add(*few, new DVFncBlkDef(("D" + std::to_string(i)).c_str()));
  EXPECT_EQ(ImageU16(*KelvarCompile(*few), 426 + 56), 8u);
}

// ---------------------------------------------------------------- usage and listing

TEST(KelvarProg, ResourceUsage) {
  RefHolder<DeviceDef> device = KelvarEmptyDevice(26);
  for (int i = 0; i < 250; ++i)
    revodfixtures::Add(*device, new AVFncBlkDef(("A" + std::to_string(i)).c_str()));
  for (int i = 0; i < 500; ++i)
    revodfixtures::Add(*device, new DVFncBlkDef(("D" + std::to_string(i)).c_str()));
  KelvarProgram program = KelvarCompile(*device);
  ResourceUsageRecord usage;
  program->ResourceUsage(usage);
  // The model allows 1000 analog and 1000 digital values, so 250 and 500 are 25 and 50 percent.
  EXPECT_FLOAT_EQ(usage.analogs, 25);
  EXPECT_FLOAT_EQ(usage.digitals, 50);
  EXPECT_FLOAT_EQ(usage.program, static_cast<float>(program->Size()) * 100.0f / 262144.0f);
  EXPECT_FLOAT_EQ(usage.data, 0);
  EXPECT_FLOAT_EQ(usage.extra, static_cast<float>(AsKelvar(program).DataBytes()) * 100.0f / 32768.0f);
  EXPECT_FLOAT_EQ(usage.count, 0);
  // Without snapshots the program size is the plain image length. Only snapshots bring in the
  // rounding to 128, as the filled plant shows below.
  EXPECT_EQ(AsKelvar(program).ProgramBytes(), program->Size());

  KelvarPlant plant(26);
  KelvarProgram full = KelvarCompile(*plant.device);
  const KELVARProgImpl &kel = AsKelvar(full);
  EXPECT_EQ(kel.SnapshotTotal(), 10);
  EXPECT_EQ(kel.ProgramBytes(), RoundUpTo128(full->Size()) + 10);
  ResourceUsageRecord fullUsage;
  full->ResourceUsage(fullUsage);
  EXPECT_FLOAT_EQ(fullUsage.count, 2); // weather and mail
  ErrorHandler errors;
  EXPECT_TRUE(CheckDeviceCapacity(*full, errors));
}

TEST(KelvarProg, ListingShowsEveryRowAndTheFullCounts) {
  RefHolder<DeviceDef> device = KelvarEmptyDevice(26);
  // More than 255 values, so a count or index cut to one byte would show in the listing.
  for (int i = 0; i < 300; ++i)
    revodfixtures::Add(*device, new AVFncBlkDef(("A" + std::to_string(i)).c_str()));
  revodfixtures::Add(*device, new DIFncBlkDef("In", 5));
  KelvarProgram program = KelvarCompile(*device);
  std::istringstream in(ListingText(*program));
  std::string line;
  int rows = 0;
  bool analogWords = false, blocks = false, input = false;
  while (std::getline(in, line)) {
    // Both parts must be on one line: a name in parentheses that starts with A, followed by the
    // type AV. The digital input and the count lines do not match.
    if (line.find(" (A") != std::string::npos && line.find("):AV") != std::string::npos)
      ++rows;
    analogWords = analogWords || line.find("Number of analog data words:300") != std::string::npos;
    blocks = blocks || line.find("Number of blocks:301") != std::string::npos;
    // Compares the whole line: port 13 for channel 5, then the block's index. The index is looked
    // up because the input, though added last, does not stand last in the device.
    input = input || line == "13, " + std::to_string(device->FindBlockIndex("In"));
  }
  EXPECT_EQ(rows, 300);
  EXPECT_TRUE(analogWords);
  EXPECT_TRUE(blocks);
  EXPECT_TRUE(input);
}

// ---------------------------------------------------------------- capacity

TEST(KelvarProg, ProgramsBeyondTheDeviceAreRefused) {
  const OversizeCase cases[] = {
      {"43 inputs", [](DeviceDef &d) { AddInputBlocks(d, 43, 3); }},
      {"image bytes",
       [](DeviceDef &d) {
         // 128 points is the most a table record keeps, so each of the 330 records is as long as
         // it can get.
         std::string table;
         for (int i = 0; i < 128; ++i)
           table += std::to_string(i) + ", 1\n";
         for (int i = 0; i < 330; ++i)
           revodfixtures::Add(d, new TBLFncBlkDef(("T" + std::to_string(i)).c_str()))->Points.Parse(table.c_str());
       }},
  };
  for (const OversizeCase &c : cases) {
    RefHolder<DeviceDef> device = KelvarEmptyDevice(26);
    c.fill(*device);
    KelvarProgram program = KelvarCompile(*device);
    // A device that is too large still gives a program. The refusal comes from the capacity check
    // on it, not from a null result.
    ASSERT_TRUE(program) << c.what;
    ExpectRefusedAsTooLarge(*program, 262144, c.what);
  }
  // 42 inputs still fit.
  RefHolder<DeviceDef> device = KelvarEmptyDevice(26);
  AddInputBlocks(*device, 42, 3);
  KelvarProgram program = KelvarCompile(*device);
  EXPECT_FALSE(AsKelvar(program).Overflowed());
  // The input count is a single byte in the info section, and 42 is the largest value the device
  // takes.
  EXPECT_EQ(program->Data()[426 + 72], 42);
}

// Fields of the image that hold 16 bits (or one byte) refuse a value beyond
// them instead of wrapping it: the start of the block records, a block
// row's record position, the snapshot storage and the option-block count.
void KelvarAddValues(DeviceDef &d, int analogs, int digitals) {
  for (int i = 0; i < analogs; ++i)
    revodfixtures::Add(d, new AVFncBlkDef(("A" + std::to_string(i)).c_str()));
  for (int i = 0; i < digitals; ++i)
    revodfixtures::Add(d, new DVFncBlkDef(("D" + std::to_string(i)).c_str()));
}

void KelvarAddMessages(DeviceDef &d, int count, int length) {
  for (int i = 0; i < count; ++i) {
    auto *em = revodfixtures::Add(d, new EMFncBlkDef(("E" + std::to_string(i)).c_str()));
    // The fill writes no terminator, so the next line adds it. The message buffer must hold length
    // + 1 characters.
    std::memset(em->Message, 'x', static_cast<size_t>(length));
    em->Message[length] = 0;
  }
}

void KelvarAddSnapshot(DeviceDef &d, int32_t depth) {
  // No points are listed, so a snapshot is only its 6 fixed bytes and the total is 6 * depth. That
  // makes 10,923 (65,538) the first depth beyond 16 bits and 10,922 (65,532) the last one within.
  revodfixtures::Add(d, new SNPFncBlkDef("Snp"))->Depth = depth;
}

void KelvarAddOptionRows(DeviceDef &d, int rows) {
  revodfixtures::Add(d, new AVFncBlkDef("Shown"));
  DisplayParmList &list = d.GetDisplayParmList();
  for (int i = 0; i < rows; ++i) {
    // The entry has to exist before it is fetched. The rows share one block, so only the row count
    // grows and no other limit is met first.
    list.EnsureEntry(i);
    list.EntryAt(i)->BlockName = "Shown";
  }
}

TEST(KelvarProg, FieldsThatCannotHoldTheirValueAreRefused) {
  const OversizeCase refused[] = {
      // 569 + 65 * 1000 = 65,569 for the 16-bit start of the records.
      {"1000 AV", [](DeviceDef &d) { KelvarAddValues(d, 1000, 0); }},
      {"500 AV and 500 DV", [](DeviceDef &d) { KelvarAddValues(d, 500, 500); }},
      // About 5,000 bytes a record: E7 lies beyond 32,767 bytes of records.
      {"15 EM of 4000 characters", [](DeviceDef &d) { KelvarAddMessages(d, 15, 4000); }},
      // 6 * 20,000 = 120,000 bytes of snapshots for the 16-bit total.
      {"SNP depth 20000", [](DeviceDef &d) { KelvarAddSnapshot(d, 20000); }},
      {"SNP depth 10923", [](DeviceDef &d) { KelvarAddSnapshot(d, 10923); }},
      // The option record counts its rows in one byte.
      {"256 option rows", [](DeviceDef &d) { KelvarAddOptionRows(d, 256); }},
      {"300 option rows", [](DeviceDef &d) { KelvarAddOptionRows(d, 300); }},
  };
  for (const OversizeCase &c : refused) {
    RefHolder<DeviceDef> device = KelvarEmptyDevice(26);
    c.fill(*device);
    KelvarProgram program = KelvarCompile(*device);
    ASSERT_TRUE(program) << c.what;
    ExpectRefusedAsTooLarge(*program, 262144, c.what);
  }

  // The largest values each field holds still build and pass the precheck.
  struct Fits {
    const char *what;
    std::function<void(DeviceDef &)> fill;
    std::function<void(const qnHwProg &)> check;
  };
  const Fits fits[] = {
      {"999 AV", [](DeviceDef &d) { KelvarAddValues(d, 999, 0); },
       [](const qnHwProg &p) { EXPECT_EQ(ImageU32(p, 14), 569u + 65u * 999u); }},
      {"6 EM of 4000 characters", [](DeviceDef &d) { KelvarAddMessages(d, 6, 4000); },
       [](const qnHwProg &p) {
         // Reads the record position in the row of the sixth message. The bounds below show that
         // the case lies in the upper part of the range and still fits.
         const auto last = static_cast<int32_t>(ImageU32(p, 569 + 65 * 5 + 38));
         EXPECT_GT(last, 20000);
         EXPECT_LE(last, 32767);
       }},
      {"SNP depth 10922", [](DeviceDef &d) { KelvarAddSnapshot(d, 10922); },
       [](const qnHwProg &p) { EXPECT_EQ(ImageU32(p, 46), 6u * 10922u); }},
      {"255 option rows", [](DeviceDef &d) { KelvarAddOptionRows(d, 255); },
       [](const qnHwProg &p) {
         const uint32_t record = ImageU32(p, 18);
         EXPECT_EQ(p.Data()[record + 2], 255);
         // The option rows are the last section here, so their start plus 255 rows of 27 bytes
         // must meet the end of the image.
         EXPECT_EQ(ImageU32(p, 22) + 27u * 255u, static_cast<uint32_t>(p.Size()));
       }},
  };
  for (const Fits &c : fits) {
    RefHolder<DeviceDef> device = KelvarEmptyDevice(26);
    c.fill(*device);
    KelvarProgram program = KelvarCompile(*device);
    ASSERT_TRUE(program) << c.what;
    EXPECT_FALSE(AsKelvar(program).Overflowed()) << c.what;
    ErrorHandler errors;
    EXPECT_TRUE(CheckDeviceCapacity(*program, errors)) << c.what;
    c.check(*program);
  }
}

TEST(KelvarProg, AMessageOfTabsKeepsItsTail) {
  // Each tab becomes four "&nbsp;" (24 characters): 2,000 tabs give 48,000
  // characters before the tail.
  RefHolder<DeviceDef> device = KelvarEmptyDevice(26);
  auto *em = revodfixtures::Add(*device, new EMFncBlkDef("Mail"));
  // Strings of this form need a count and a character. With the tail the message has 2,007
  // characters, and each of the tabs grows to 24 in the image.
  std::string message(2000, '\t');
  message += "the end";
  std::strcpy(em->Message, message.c_str());
  KelvarProgram program = KelvarCompile(*device);
  ASSERT_FALSE(AsKelvar(program).Overflowed());
  const uint32_t record = ImageU32(*program, 14);
  // The item count is a 16-bit value at byte 515 of the record, and the items follow at 517. At 64
  // characters an item, 48,007 characters need at least 751 items, far more than one byte could
  // count.
  const uint32_t items = ImageU16(*program, static_cast<int32_t>(record + 515));
  ASSERT_GT(items, 0u);
  std::string text;
  for (uint32_t k = 0; k < items; ++k) {
    const auto *item = reinterpret_cast<const char *>(program->Data() + record + 517 + 70 * k + 6);
    // An item is 70 bytes, 6 in front and 64 of text. A full one has no terminator, so the length
    // is limited to 64 to keep the read from running into the next item.
    text.append(item, strnlen(item, 64));
  }
  EXPECT_EQ(text.size(), 48000u + 7u);
  // The last 13 characters are one "&nbsp;" of 6 and the 7 of the tail, which shows that the text
  // is joined without a gap or a cut.
  EXPECT_EQ(text.substr(text.size() - 13), "&nbsp;the end");
}

TEST(KelvarProg, ChannelMapsMatchTheDecoderTables) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  auto text = RunPeer(std::string("python3 ") + QUILLON_TESTDATA_DIR + "/compiler/kelvar_decode.py --channels");
  ASSERT_TRUE(text.has_value());
  std::istringstream lines(*text);
  std::string kind;
  int32_t model = 0, channel = 0, port = 0, checked = 0;
  // Reading stops at the first line that does not have this form or at the end, without an error.
  // The count checked after the loop catches output that was empty or cut short.
  while (lines >> kind >> model >> channel >> port) {
    // CI and FI share the counter map, and the remaining kinds fall through to the input map, so
    // an unknown kind would be checked as an input.
    const KelvarChannelKind k = kind == "AO"   ? KelvarChannelKind::kAO
                                : kind == "DO" ? KelvarChannelKind::kDO
                                : kind == "CI" || kind == "FI" ? KelvarChannelKind::kCounter
                                                               : KelvarChannelKind::kInput;
    EXPECT_EQ(KelvarChannelPort(k, model, channel), port) << kind << " " << model << " " << channel;
    ++checked;
  }
  EXPECT_GT(checked, 500);
}

} // namespace
