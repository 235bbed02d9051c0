/*
 * Tests the mirror, a device that shows another device's program under its own name and address,
 * and the conversion of a definition to another model. A mirror stores just its source's address
 * and looks the source up through its parent, so it shows the source once both have been added to
 * one FakeComm. Stored and ReadStoredDevice take a device to bytes and back, which checks the kind
 * tag and the record together. The transmute tests also depend on the controller service in force,
 * which ControllersGuard sets for the test.
 */
#include "project/DeviceDefCopy.h"

#include "DeviceFixtures_test.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "project/DisplayParmList.h"
#include "project/MarloEDisplayDef.h"
#include "project/TransmuteDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace devicefixtures;
using Strings = std::vector<std::string>;

TEST(DeviceDefCopy, MirrorShowsItsSourceAndFollowsIt) {
  FakeComm comm;
  RefHolder<DeviceDef> source = CreateDeviceDef(3, "Source", 4, 0);
  source->SetPassword("pw");
  comm.Add(source);
  RefHolder<DeviceDef> mirror = CreateDeviceDefCopy(9, *source);
  comm.Add(mirror);
  EXPECT_TRUE(mirror->IsCopy());
  EXPECT_STREQ(mirror->GetName(), "Source");
  EXPECT_EQ(mirror->GetAddress(), 9);
  EXPECT_EQ(mirror->GetSourceAddress(), 4);
  EXPECT_EQ(mirror->GetModelType(), 3);
  EXPECT_STREQ(mirror->GetPassword(), "pw");
  EXPECT_TRUE(mirror->DependsOnDevice(4));
  EXPECT_EQ(mirror->GetOwnerController(), nullptr);

  // Editing the mirror's program edits the source.
  mirror->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Set")));
  EXPECT_TRUE(source->FindBlock("Set"));
  mirror->SetName("Mirror");
  EXPECT_STREQ(source->GetName(), "Source");
  Cord cord;
  // Block 0 is the source's default Tint input, which sorts ahead of Set and ADD. The text joins
  // it to the mirror's own name and its address padded to two digits, so 9 shows as 09.
  mirror->GetBlockCord(cord, 0);
  EXPECT_STREQ(mirror->CordText(cord), "Mirror(09).Tint");

  // The source moves: the comm tells every device and the mirror follows.
  source->SetAddress(5);
  EXPECT_EQ(mirror->GetSourceAddress(), 5);
  EXPECT_EQ(mirror->GetModelType(), 3);

  // Stored as record 3021 and read back as a mirror.
  const Bytes bytes = Stored(*mirror);
  int32_t kind = 0;
  // The tag's value sits at byte 24 of the stored bytes, so this offset depends on the headers
  // written ahead of it. The copy avoids reading an int32 through a byte pointer.
  std::memcpy(&kind, bytes.data() + 24, 4);
  EXPECT_EQ(kind, kDeviceKindMirror);
  RefHolder<DeviceDef> back = ReadStoredDevice(bytes);
  ASSERT_TRUE(back->IsCopy());
  comm.Add(back);
  EXPECT_EQ(back->GetSourceAddress(), 5);
  EXPECT_EQ(back->GetScanMode(), kScanAuto);

  // Expanded, it becomes a full device with the mirror's name and address.
  RefHolder<DeviceDef> full = DeviceDefCloneExpanded(*mirror);
  EXPECT_FALSE(full->IsCopy());
  EXPECT_STREQ(full->GetName(), "Mirror");
  EXPECT_EQ(full->GetAddress(), 9);
  EXPECT_TRUE(full->FindBlock("Set"));
  EXPECT_TRUE(full->GetStamps() == mirror->GetStamps());

  // Source deleted: the placeholder shows, and writing stores address 0.
  comm.devices.erase(comm.devices.begin());
  EXPECT_EQ(mirror->GetModelType(), 19);
  const Bytes orphan = Stored(*mirror);
  RefHolder<DeviceDef> orphanBack = ReadStoredDevice(orphan);
  EXPECT_EQ(orphanBack->GetSourceAddress(), 0);
}

TEST(DeviceDefCopy, PlaceholderCases) {
  RefHolder<DeviceDef> source = CreateDeviceDef(3, "S", 4, 0);
  RefHolder<DeviceDef> detached = CreateDeviceDefCopy(9, *source);
  EXPECT_EQ(detached->GetModelType(), 19); // no parent yet
  EXPECT_STREQ(PlaceholderDevice().GetName(), "unknown");

  FakeComm comm;
  // The source itself is not added to this comm, so a lookup of address 4 finds the mirror.
  RefHolder<DeviceDef> self = CreateDeviceDefCopy(4, *source);
  comm.Add(self);
  EXPECT_EQ(self->GetModelType(), 19); // its source address is its own

  // Two mirrors of each other show the placeholder instead of looping.
  RefHolder<DeviceDef> a = CreateDeviceDefCopy(1, *source);
  // A copy of a mirror records that mirror's own address, 1, and not the address 4 it points to.
  // With b placed at 4, the two name each other.
  RefHolder<DeviceDef> b = CreateDeviceDefCopy(4, *a);
  comm.Add(a);
  comm.Add(b);
  a->OnDeviceAddressChanged(4, 4);
  EXPECT_EQ(b->GetSourceAddress(), 1);
  EXPECT_EQ(a->GetModelType(), 19);
  EXPECT_EQ(b->GetModelType(), 19);
}

TEST(DeviceDefCopy, AMirrorIsStoredAsAMirrorWhateverItsSourceIs) {
  // The mirror answers its source's model; an ESP32-family source (with or
  // without its internal-device flag) must not turn the mirror's tag into a
  // full device's, or the mirror's record comes back as a device of defaults.
  struct Case {
    int32_t model;
    uint8_t internalFlag;
  };
  // Model 31 runs with the flag clear and set, to show that the mirror's tag does not depend on
  // it.
  for (const Case c : {Case{3, 0}, Case{26, 0}, Case{27, 0}, Case{28, 1}, Case{29, 0}, Case{31, 0}, Case{31, 1}}) {
    SCOPED_TRACE("source model " + std::to_string(c.model) + " flag " + std::to_string(c.internalFlag));
    FakeComm comm;
    RefHolder<DeviceDef> source = CreateDeviceDef(c.model, "Source", 5, c.internalFlag);
    comm.Add(source);
    RefHolder<DeviceDef> mirror = CreateDeviceDefCopy(6, *source);
    comm.Add(mirror);
    // Off differs from the automatic mode a mirror has by default, so finding it after the read
    // proves that it came from the record.
    mirror->SetScanMode(kScanOff);
    // Unless the mirror really answers its source's model, the tag checks below would prove
    // nothing, so the test stops here.
    ASSERT_EQ(mirror->GetModelType(), c.model);
    EXPECT_EQ(DeviceKindTagOf(*mirror), kDeviceKindMirror);

    const Bytes once = Stored(*mirror);
    int32_t kind = 0;
    std::memcpy(&kind, once.data() + 24, 4);
    EXPECT_EQ(kind, kDeviceKindMirror);

    FakeComm again;
    // The clone keeps address 5, so the mirror read back finds a source in a comm that shares no
    // device with the first.
    again.Add(DeviceDefClone(*source));
    RefHolder<DeviceDef> back = ReadStoredDevice(once);
    ASSERT_TRUE(back->IsCopy());
    again.Add(back);
    EXPECT_EQ(back->GetAddress(), 6);
    EXPECT_EQ(back->GetSourceAddress(), 5);
    EXPECT_EQ(back->GetScanMode(), kScanOff);
    EXPECT_EQ(back->GetModelType(), c.model);
    // Writing the mirror read back must give the same bytes, so a field lost or altered on the way
    // fails here even if no getter shows it.
    EXPECT_EQ(Stored(*back), once);
  }
}

TEST(TransmuteDevice, SameModelCopiesAndOtherModelsAreRefused) {
  RefHolder<DeviceDef> source = CreateDeviceDef(3, "S", 4, 0);
  // The extra block makes the source differ from the default program that sameTarget starts with,
  // so equal lists prove that the blocks were copied.
  source->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Set")));
  RefHolder<DeviceDef> sameTarget = CreateDeviceDef(3, "T", 4, 0);
  RefHolder<DeviceDef> copy = TransmuteDeviceDef(*source, *sameTarget);
  ASSERT_TRUE(copy);
  EXPECT_EQ(BlockList(*copy), BlockList(*source));
  RefHolder<DeviceDef> other = CreateDeviceDef(4, "T", 4, 0);
  EXPECT_FALSE(TransmuteDeviceDef(*source, *other));
  // Without the controller service no MarloE target can be made (any
  // controller made earlier in the run installs it).
  ControllersGuard noControllers(nullptr);
  RefHolder<DeviceDef> marloE = CreateDeviceDef(31, "M", 4, 0);
  EXPECT_FALSE(TransmuteDeviceDef(*source, *marloE));
}

TEST(TransmuteDevice, ToMarloE) {
  FakeControllers controllers;
  // Declared after the service it points to, so the guard is destroyed first.
  ControllersGuard guard(&controllers);
  RefHolder<DeviceDef> source = CreateDeviceDef(19, "Old", 6, 0);
  source->FindBlock("Tint")->Name = "Room";
  source->FindBlock("MPB")->Name = "Button";
  source->AddBlock(RefHolder<FncBlkDef>(new DOFncBlkDef("Relay", -8)));
  source->AddBlock(RefHolder<FncBlkDef>(new DOFncBlkDef("Out1", 0)));
  source->AddBlock(RefHolder<FncBlkDef>(new AIFncBlkDef("Ext", 2)));
  source->AddBlock(RefHolder<FncBlkDef>(new AIFncBlkDef("Special", -7)));
  source->AddBlock(RefHolder<FncBlkDef>(new DVFncBlkDef("Mode")));
  DisplayParmList &list = source->GetDisplayParmList();
  list.RotatePeriod = 30;
  list.BlankDelay = 99;
  // Gone names no block of the source, so the three entries must become two pages.
  const char *shown[] = {"Room", "Gone", "Mode"};
  for (int i = 0; i < 3; ++i) {
    auto entry = list.EntryAt(list.EnsureEntry(i));
    entry->BlockName = shown[i];
    std::snprintf(entry->Label, sizeof entry->Label, "L%d", i);
    entry->FlagA = 1;
    entry->FlagB = 1;
    // Each entry gets its own value, so the pages can be traced back: the second page must show 2,
    // from the third entry, and not 1.
    entry->FlagC = static_cast<uint8_t>(i);
    entry->FlagD = 1;
  }

  RefHolder<DeviceDef> target = CreateDeviceDef(31, "New", 0, 0);
  RefHolder<DeviceDef> result = TransmuteDeviceDef(*source, *target);
  ASSERT_TRUE(result);
  EXPECT_STREQ(result->GetName(), "New");
  // The name is the target's but the address is the source's; the target was made with address 0.
  EXPECT_EQ(result->GetAddress(), 6);
  // Tint, now Room, moves from channel -3 to -20, PCL from -2 to -19 and the button from -1 to
  // -31, while Ext and Out1 keep 2 and 0. Relay on -8 and Special on -7 are dropped. Hum is not in
  // the source, so it comes from the target side.
  EXPECT_EQ(BlockList(*result), (Strings{"AI:Hum:-112", "AI:Room:-20", "AI:PCL:-19", "AI:Ext:2", "DI:Button:-31",
                                         "DO:Out1:0", "DV:Mode", "SYS:ADD"}));

  const MarloEDisplayDef &pages = result->GetMarloEDisplayDef();
  // The rotate period of 30 does not carry over, while the blank delay of 99 does.
  EXPECT_EQ(pages.RotatePeriod, 5);
  EXPECT_EQ(pages.BlankDelay, 99);
  ASSERT_EQ(pages.Count(), 2);
  auto first = pages.EntryAt(0);
  EXPECT_EQ(first->Layout, 0);
  EXPECT_EQ(first->TitleHidden, 1);
  EXPECT_EQ(first->PageFlag1, 1);
  EXPECT_EQ(first->PageFlag2, 0);
  EXPECT_STREQ(first->Params[0].Input.Text(), "Room");
  EXPECT_STREQ(first->Params[0].Label, "L0");
  EXPECT_EQ(first->Params[0].ReadOnly, 0);
  EXPECT_EQ(first->Params[0].TemperatureUnit, 1);
  EXPECT_EQ(first->Params[0].ParamType, HomePageParam::kAnalog);
  auto second = pages.EntryAt(1);
  EXPECT_STREQ(second->Params[0].Input.Text(), "Mode");
  EXPECT_EQ(second->PageFlag2, 2);
  EXPECT_EQ(second->Params[0].ParamType, HomePageParam::kDigital);
}
