// Builds a comm of two devices from the bytes (a model, blocks of any type
// with any field values, links between them and to the other device, remote
// sources of every kind with MQTT parts, display entries and home pages,
// message texts, the controller's MQTT settings and published points) and
// compiles the first device or the controller's internal device through the
// compiler entry. The build must end, never write past the image, and answer every builder
// operation; an image that did not fit must be refused by the capacity
// check.
#include "base/ErrorHandler.h"
#include "base/NameList.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/CLKFncBlkDef.h"
#include "blocks/CTRFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DLYFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/DSPFncBlkDef.h"
#include "blocks/EMFncBlkDef.h"
#include "blocks/FIFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/FncBlkFactory.h"
#include "blocks/GateFncBlkDef.h"
#include "blocks/LVDFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/PULFncBlkDef.h"
#include "blocks/PWMFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/SCANFncBlkDef.h"
#include "blocks/SCHFncBlkDef.h"
#include "blocks/SELDFncBlkDef.h"
#include "blocks/SELFncBlkDef.h"
#include "blocks/SNPFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "blocks/TSTFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "blocks/WVFncBlkDef.h"
#include "compiler/CompileDeviceProgram.h"
#include "compiler/qnHwProg.h"
#include "compiler/qnProgParent.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DisplayParmList.h"
#include "project/MarloEDisplayDef.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A cursor over the input that cannot fail: once the bytes run out, U8 returns 0, so the rest of
// the build is decoded from zeros instead of stopping. It keeps only the pointer, so the input
// must outlive it. The order of calls is the input format; adding or moving a read gives later
// bytes a different meaning.
class Bytes {
public:
  Bytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  // Joins four bytes, lowest first, so 01 02 00 00 gives 0x0201, or 513. The shifts work on an
  // unsigned value because the top byte may reach the sign bit.
  int32_t I32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(U8()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  // Small numbers mostly, now and then an extreme one.
  double Value() {
    // Remainders 3 to 7 take one signed byte in quarters, from -32.0 to 31.75; 0x0A gives 2.5.
    // Exhausted input lands in case 0, so the value is then -1e37 and not zero.
    switch (U8() % 8) {
    case 0:
      return -1e37;
    case 1:
      return 1e30;
    case 2:
      return I32();
    default:
      return static_cast<int8_t>(U8()) / 4.0;
    }
  }
  // The length byte gives 0 to max characters inclusive, fewer if the input ends first. Zero bytes
  // may be among them, and callers that pass c_str() on then see only the part before the first
  // one.
  std::string Text(size_t max) {
    std::string s;
    for (size_t n = U8() % (max + 1); n > 0 && at_ < size_; --n)
      s.push_back(static_cast<char>(U8()));
    return s;
  }
  bool Done() const { return at_ >= size_; }

private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

// A name from the device's own blocks, a blank or a stray one.
std::string Name(Bytes &in) {
  // Values below 200 give B0 to B47, the naming FillDevice uses, so links often meet a real block:
  // 50 gives "B2". The block need not exist, since the device may hold fewer. Exhausted input
  // gives "B0".
  const uint8_t n = in.U8();
  if (n < 200)
    return "B" + std::to_string(n % 48);
  if (n < 220)
    return "";
  if (n < 240)
    return kNoneSource;
  return in.Text(20);
}

// The far end of a remote block: any kind, addresses on the comm, the
// internal device's or stray ones, texts of any length.
void FillSource(Bytes &in, RemoteSource &source) {
  source.Transport = in.U8() % 7;
  // "field" must stay the name of the comm created in LLVMFuzzerTestOneInput; otherwise no source
  // could point at the two devices there.
  std::strcpy(source.Comm, in.U8() & 1 ? "field" : kInternalCommName);
  const uint8_t address = in.U8();
  // Bytes below 200 give addresses 0 to 3, which cover the two devices at 1 and 2 and two
  // addresses neither of them has. 200 to 229 give 247, and 230 to 255 stand as they are.
  source.DevAddr = address < 200 ? address % 4 : address < 230 ? 247 : address;
  source.Name = Name(in).c_str();
  source.Register = in.I32();
  source.FuncCode = in.U8() % 6;
  source.DropScanOnError = in.U8() & 1;
  std::strncpy(source.IP, in.Text(70).c_str(), sizeof source.IP - 1);
  // One byte value in eight leads to an arbitrary port, negative or beyond 65535 included; the
  // others keep 502.
  source.TcpPort = in.U8() < 32 ? in.I32() : 502;
  std::strncpy(source.ExtraText, in.Text(20).c_str(), sizeof source.ExtraText - 1);
  source.CloudConnect = in.U8() & 1;
  source.JsonItemOn = in.U8() & 1;
  // Half the time the broker is one of just "b0", "b1" and "b2", so several sources in one build
  // can name the same broker. With the three ports below, sources can also agree on the broker and
  // differ in the port.
  std::strncpy(source.Broker, (in.U8() & 1 ? "b" + std::to_string(in.U8() % 3) : in.Text(140)).c_str(),
               sizeof source.Broker - 1);
  source.MqttPort = in.U8() % 3 + 1882;
  std::strncpy(source.Username, in.Text(140).c_str(), sizeof source.Username - 1);
  std::strncpy(source.Topic, in.Text(140).c_str(), sizeof source.Topic - 1);
  std::strncpy(source.JsonItem, in.Text(40).c_str(), sizeof source.JsonItem - 1);
}

// Knows every controller whose name starts with "C".
class FuzzParent : public qnProgParent {
public:
  // A null name or another first letter returns false and leaves out untouched. "C7" gives host
  // "C7.example", connect name "7" and port 5002; snprintf cuts longer names to fit and still
  // terminates them.
  bool GetControllerConnection(const char *name, ProgConnection &out) override {
    if (!name || name[0] != 'C')
      return false;
    std::snprintf(out.Host, sizeof out.Host, "%s.example", name);
    std::snprintf(out.ConnectName, sizeof out.ConnectName, "%s", name + 1);
    out.Port = 5002;
    return true;
  }
};

BlkInput Input(Bytes &in) { return BlkInput(Name(in).c_str(), in.U8() & 1, in.Value()); }

// The remainder of a signed byte keeps its sign, so the last argument runs from -4 to 4 and
// includes negative values.
BlkTimeInput TimeInput(Bytes &in) {
  return BlkTimeInput(Name(in).c_str(), in.U8() & 1, in.Value(), static_cast<int8_t>(in.U8()) % 5);
}

// Returns a new block that the caller must take over, or null when the factory makes none for the
// code. The six types listed get the channel; the others go through the factory with 0 in its
// place.
FncBlkDef *MakeBlock(Bytes &in, const std::string &name) {
  const int32_t code = in.U8() % 42;
  // The channel is a signed byte, multiplied by 16 in one case of four, so it spans -2048 to 2032.
  // Its bytes are consumed for every code, even where the channel goes unused.
  const int32_t channel = static_cast<int8_t>(in.U8()) * ((in.U8() & 3) == 0 ? 16 : 1);
  switch (code) {
  case kBlkAI:
    return new AIFncBlkDef(name.c_str(), channel);
  case kBlkAO:
    return new AOFncBlkDef(name.c_str(), channel);
  case kBlkDI:
    return new DIFncBlkDef(name.c_str(), channel);
  case kBlkDO:
    return new DOFncBlkDef(name.c_str(), channel);
  case kBlkCI:
    return new CIFncBlkDef(name.c_str(), channel);
  case kBlkFI:
    return new FIFncBlkDef(name.c_str(), channel);
  default:
    return CreateFncBlkDef(code, name.c_str(), 0);
  }
}

// Sets the fields common to all blocks, then those of the first type in the chain that matches. A
// class derived from another one in the chain has to be tested before its base, or its own branch
// is never reached. A type without a branch gets the common fields only.
void Fill(Bytes &in, FncBlkDef &b) {
  b.Register = in.U8() < 128 ? in.I32() : FncBlkDef::kNoRegister;
  b.AcceptBroadcasts = in.U8() & 1;
  b.Format.Set(in.Text(6).c_str(), static_cast<int8_t>(in.U8()) % 6, static_cast<float>(in.Value()),
               static_cast<float>(in.Value()));
  if (auto *ai = dynamic_cast<AIFncBlkDef *>(&b)) {
    ai->InputKind = static_cast<int8_t>(in.U8());
    ai->Filter = Input(in);
  } else if (auto *ao = dynamic_cast<AOFncBlkDef *>(&b)) {
    ao->Source = Name(in).c_str();
    ao->OutputKind = in.I32();
  } else if (auto *dout = dynamic_cast<DOFncBlkDef *>(&b)) {
    dout->Source = Name(in).c_str();
  } else if (auto *fx = dynamic_cast<FormulaFncBlkDef *>(&b)) {
    // Up to 40 arbitrary characters, then zero to three terms such as " + B2", so that formulas
    // also refer to blocks. A zero byte in the first part ends the formula there, because it is
    // passed on as a C string.
    std::string text = in.Text(40);
    for (int i = in.U8() % 4; i > 0; --i)
      text += " + " + Name(in);
    fx->SetFormula(text.c_str());
  } else if (auto *pid = dynamic_cast<PIDFncBlkDef *>(&b)) {
    // The order of this list decides which bytes each input receives.
    for (BlkInput *input : {&pid->PV, &pid->SetPoint, &pid->Proportional, &pid->Integral, &pid->Derivative,
                            &pid->DeadbandUp, &pid->DeadbandDown, &pid->Action, &pid->RampRate, &pid->RampEnable})
      *input = Input(in);
    pid->RampOption = in.I32();
    pid->RampTime = static_cast<float>(in.Value());
    pid->RampInMinutes = in.U8();
  } else if (auto *pwm = dynamic_cast<PWMFncBlkDef *>(&b)) {
    pwm->Input = Input(in);
    pwm->CycleTime = TimeInput(in);
  } else if (auto *lvd = dynamic_cast<LVDFncBlkDef *>(&b)) {
    lvd->Input = Input(in);
    lvd->Threshold = Input(in);
  } else if (auto *pul = dynamic_cast<PULFncBlkDef *>(&b)) {
    pul->Input = Input(in);
    pul->PulseWidth = TimeInput(in);
    pul->Slope = in.I32();
  } else if (auto *ctr = dynamic_cast<CTRFncBlkDef *>(&b)) {
    ctr->Count = Name(in).c_str();
    ctr->Reset = Name(in).c_str();
  } else if (auto *rv = dynamic_cast<RVFncBlkDef *>(&b)) {
    FillSource(in, rv->Source);
    rv->TimeOut = TimeInput(in);
    rv->Default = Input(in);
  } else if (auto *sel = dynamic_cast<SELFncBlkDef *>(&b)) {
    sel->InputA = Input(in);
    sel->InputB = Input(in);
    sel->Selector = Name(in).c_str();
  } else if (auto *seld = dynamic_cast<SELDFncBlkDef *>(&b)) {
    seld->InputA = Input(in);
    seld->InputB = Input(in);
    seld->Selector = Name(in).c_str();
  } else if (auto *tst = dynamic_cast<TSTFncBlkDef *>(&b)) {
    tst->Input = Input(in);
    tst->Hysteresis = TimeInput(in);
    tst->Action = Input(in);
  } else if (auto *gate = dynamic_cast<GateFncBlkDef *>(&b)) {
    gate->InputA = Input(in);
    gate->InputB = Input(in);
  } else if (auto *dly = dynamic_cast<DLYFncBlkDef *>(&b)) {
    dly->Input = Input(in);
    dly->OnDelay = TimeInput(in);
    dly->OffDelay = TimeInput(in);
  } else if (auto *tbl = dynamic_cast<TBLFncBlkDef *>(&b)) {
    tbl->Input = Name(in).c_str();
    // One byte value in sixteen asks for 300 points, the rest for 0 to 7. Only the count comes
    // from the input; the points keep their initial values. Exhausted input reads 0 and so takes
    // the 300.
    tbl->Points.Points.resize(in.U8() < 16 ? 300 : in.U8() % 8);
  } else if (auto *txt = dynamic_cast<TXTFncBlkDef *>(&b)) {
    txt->Input = Input(in);
    // The count alone ends this loop, not the end of the input. Exhausted input therefore adds 200
    // entries, each with the value -1e37 and an empty text.
    for (int n = in.U8() < 16 ? 200 : in.U8() % 4; n > 0; --n) {
      TxtTableEntry entry;
      entry.Value = static_cast<float>(in.Value());
      std::strncpy(entry.Text, in.Text(12).c_str(), sizeof entry.Text - 1);
      txt->Texts.Entries.push_back(entry);
    }
  } else if (auto *clk = dynamic_cast<CLKFncBlkDef *>(&b)) {
    for (ClockEntry &entry : clk->Entries) {
      for (uint8_t &day : entry.Days)
        day = in.U8() & 1;
      // The start is 0 to 99 and the end 0 to 7 later, so the end never precedes the start and
      // reaches 106 at most.
      const int first = in.U8() % 100;
      entry.Schedule.SetRange(first, first + in.U8() % 8);
    }
  } else if (auto *snp = dynamic_cast<SNPFncBlkDef *>(&b)) {
    snp->Trigger = Name(in).c_str();
    snp->Depth = in.U8() < 16 ? in.I32() : in.U8();
    // The list is filled through the mutable pointer first, since Points holds it as a plain
    // NameList. Names may be blank, repeated or unknown to the device.
    auto *points = CreateMutableNameList();
    for (int n = in.U8() < 16 ? 300 : in.U8() % 6; n > 0; --n)
      points->Add(Name(in).c_str());
    snp->Points = RefHolder<NameList>(points);
  } else if (auto *scan = dynamic_cast<SCANFncBlkDef *>(&b)) {
    scan->Input = Input(in);
    scan->ScanRate = Input(in);
  } else if (auto *dsp = dynamic_cast<DSPFncBlkDef *>(&b)) {
    dsp->Source = Name(in).c_str();
  } else if (auto *sys = dynamic_cast<SYSFncBlkDef *>(&b)) {
    sys->SysIndex = in.I32();
  } else if (auto *em = dynamic_cast<EMFncBlkDef *>(&b)) {
    em->Trigger = Name(in).c_str();
    // Joins pieces that are either "%" with a name or up to 80 raw characters. With 400 pieces the
    // text can far exceed Message, and the copy below cuts it, possibly in the middle of a name.
    std::string text;
    for (int n = in.U8() < 16 ? 400 : in.U8() % 6; n > 0; --n)
      text += in.U8() & 1 ? "%" + Name(in) : in.Text(80);
    std::strncpy(em->Message, text.c_str(), sizeof em->Message - 1);
  } else if (auto *sch = dynamic_cast<SCHFncBlkDef *>(&b)) {
    for (int d = 0; d < SCHFncBlkDef::kDays; ++d) {
      sch->Start[d] = in.U8() & 1 ? FncBlkDef::kNoRegister : in.I32();
      sch->End[d] = in.I32();
    }
  } else if (auto *wrv = dynamic_cast<WRVFncBlkDef *>(&b)) {
    wrv->Input = Input(in);
    wrv->Rate = TimeInput(in);
    FillSource(in, wrv->Source);
  } else if (auto *wv = dynamic_cast<WVFncBlkDef *>(&b)) {
    std::strncpy(wv->Location, in.Text(70).c_str(), sizeof wv->Location - 1);
  } else if (auto *wfv = dynamic_cast<WFVFncBlkDef *>(&b)) {
    std::strncpy(wfv->Location, in.Text(70).c_str(), sizeof wfv->Location - 1);
  }
}

// Adds at most the given number of blocks, fewer when the input ends, then fills the display
// entries and home pages. Names count from B0 on every device, so the same name can occur on
// several. A code that yields no block leaves a gap: B3 may be missing while B4 exists.
void FillDevice(Bytes &in, DeviceDef &device, int32_t blocks) {
  for (int32_t i = 0; i < blocks && !in.Done(); ++i) {
    FncBlkDef *block = MakeBlock(in, "B" + std::to_string(i));
    if (!block)
      continue;
    // The temporary holder is gone after this statement, so the Fill call relies on the device
    // keeping the block alive.
    device.AddBlock(RefHolder<FncBlkDef>(block));
    Fill(in, *block);
  }
  DisplayParmList &display = device.GetDisplayParmList();
  display.BlankDisplay = in.U8() & 1;
  display.BlankDelay = in.I32();
  display.ReturnToDefault = in.U8() & 1;
  display.ReturnDelay = in.U8() & 1 ? FncBlkDef::kNoRegister : in.I32();
  for (int n = in.U8() % 8; n > 0; --n) {
    auto *parm = new DisplayParm;
    parm->BlockName = Name(in).c_str();
    std::strncpy(parm->Label, in.Text(20).c_str(), sizeof parm->Label);
    parm->FlagA = in.U8();
    parm->FlagD = in.U8();
    display.Append(parm);
  }
  MarloEDisplayDef &pages = device.GetMarloEDisplayDef();
  // The check for the end of input matters here: exhausted input reads 0 and selects 300 pages,
  // and the check then stops the loop before the first one.
  for (int n = in.U8() < 8 ? 300 : in.U8() % 4; n > 0 && !in.Done(); --n) {
    auto *page = new HomePage;
    page->Layout = static_cast<int8_t>(in.U8()) % 9;
    std::strncpy(page->Title, in.Text(40).c_str(), sizeof page->Title);
    page->TitleHidden = in.U8() & 1;
    page->PageFlag1 = in.U8() & 1;
    for (HomePageIcon &icon : page->Icons) {
      icon.Input = Name(in).c_str();
      for (int k = in.U8() % 3; k > 0; --k)
        icon.Values.push_back({static_cast<float>(in.U8() % 3), in.U8() % 3});
    }
    for (HomePageParam &param : page->Params) {
      param.Input = Name(in).c_str();
      param.UseBlockDefinitions = in.U8() & 1;
      param.ParamType = in.U8() % 3;
      param.DisplayStyle = in.I32();
    }
    pages.Append(page);
  }
}

} // namespace

// Builds the project, compiles one device, then checks and queries the result. The holders for
// controller, comm and devices stay in scope until the return, because target is a bare pointer
// into them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Bytes in(data, size);
  const int32_t model = in.U8() % 32;
  const int32_t version = static_cast<int8_t>(in.U8());
  const bool addressOnly = (in.U8() & 7) == 0;
  // Now and then far more blocks than an image holds.
  const int32_t blocks = in.U8() < 8 ? 300 : in.U8() % 48;

  const bool esp = in.U8() & 1;
  // The second byte is read only for an ESP controller, so the two kinds decode the rest of the
  // input from different positions.
  const bool internal = esp && (in.U8() & 1);
  RefHolder<ControllerDef> controller = CreateControllerDef(esp ? kControllerESP : kControllerNetwork, false, "Plant");
  RefHolder<CommDef> comm = CreateCommDef(0, false, "field");
  controller->InsertComm(comm, -1);
  RefHolder<DeviceDef> device = CreateDeviceDef(model, "Dev", 1, 0);
  RefHolder<DeviceDef> peer = CreateDeviceDef(in.U8() % 32, "Peer", 2, 0);
  comm->InsertDevice(device, -1);
  comm->InsertDevice(peer, -1);
  FillDevice(in, *device, blocks);
  FillDevice(in, *peer, in.U8() % 16);
  DeviceDef *target = device.get();
  if (internal) {
    // From here on target is no longer the first device; the block loop after the compile must use
    // target to match the compiled program.
    target = controller->GetComm(0)->GetDevice(0);
    FillDevice(in, *target, in.U8() % 16);
  }
  MqttSettings mqtt;
  std::strncpy(mqtt.Broker, in.Text(70).c_str(), sizeof mqtt.Broker - 1);
  std::strncpy(mqtt.BaseTopic, in.Text(70).c_str(), sizeof mqtt.BaseTopic - 1);
  controller->SetMqttSettings(mqtt);
  CordList points;
  for (int n = in.U8() % 6; n > 0; --n) {
    Cord cord;
    DeviceDef &owner = in.U8() & 1 ? *device : *peer;
    // The index, 0 to 49, is not compared with the owner's block count, so a point may be
    // requested for a block that is not there.
    owner.GetBlockCord(cord, in.U8() % 50);
    points.push_back(cord);
  }
  controller->SetPublishedPoints(points, false);
  // This has to follow SetPublishedPoints, so that the point is published while its block still
  // exists. The count keeps RemoveBlock from being called on an empty device.
  if (in.U8() & 1 && device->BlockCount(63) > 0)
    device->RemoveBlock(0); // a published point may lose its block

  // Declared before program and so destroyed after it, which keeps the parent valid for the
  // program's whole life.
  FuzzParent parent;
  std::unique_ptr<qnHwProg> program(
      CompileDeviceProgram("fuzz", target, version, in.U8() & 1 ? &parent : nullptr, "topic", addressOnly));
  // Getting no program is an accepted outcome, not a failure; there is then nothing to check.
  if (!program)
    return 0;
  // The largest image of any family (the ESP32 family's).
  if (program->Size() < 0 || program->Size() > 262144 || !program->Data())
    __builtin_trap();
  // Reading each byte into a volatile makes the compiler keep the loop, so a memory checker can
  // notice if Size() claims more than Data() holds.
  volatile uint8_t sink = 0;
  for (int32_t i = 0; i < program->Size(); ++i)
    sink = sink ^ program->Data()[i];
  ResourceUsageRecord usage;
  program->ResourceUsage(usage);
  // Overflowed() is reached through the base class. If the cast yields null, the capacity check is
  // skipped; otherwise an overflowed image that CheckDeviceCapacity accepts ends the run with a
  // trap.
  auto *base = dynamic_cast<qnHwProgBase *>(program.get());
  ErrorHandler errors;
  if (base && base->Overflowed() && CheckDeviceCapacity(*program, errors))
    __builtin_trap();
  // Runs one step past both ends on purpose: with three blocks it asks for -1, 0, 1, 2 and 3, so
  // out-of-range indexes are exercised too.
  for (int32_t i = -1; i <= target->BlockCount(63); ++i) {
    uint16_t index = 0, dataBase = 0;
    bool digital = false;
    program->BlockInfo(index, dataBase, digital, i);
  }
  program->SetPassword(in.Text(12).c_str());
  // The listing is only formatted, not kept. The file must be closed on every run, as many runs
  // share one process and would use up its file descriptors.
  if (FILE *null = std::fopen("/dev/null", "w")) {
    program->PrintListing(null);
    std::fclose(null);
  }
  (void)program->ProgramId();
  (void)program->Password();
  return 0;
}
