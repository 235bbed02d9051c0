#include "project/DevQNPointDefList.h"

#include "blocks/AVFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A device with an analog value, a digital input and a value with named
// states; the list picks them out of order and once past the last block.
TEST(DevQNPointDefList, EachBlockKindAndAMissingBlock) {
  RefHolder<DeviceDef> device = CreateDeviceDef(kModelUnknown, "Dev", 3, 0);
  auto *temp = new AVFncBlkDef("Temp");
  temp->Format.Set("degC", 2, -10, 50);
  device->AddBlock(RefHolder<FncBlkDef>(temp));
  device->AddBlock(RefHolder<FncBlkDef>(new DIFncBlkDef("Pump", 0)));
  auto *mode = new AVFncBlkDef("Mode");
  mode->Format.SetStatesFromText("0, Off\n1, Auto\n");
  device->AddBlock(RefHolder<FncBlkDef>(mode));

  const int32_t tempAt = device->FindBlockIndex("Temp");
  const int32_t pumpAt = device->FindBlockIndex("Pump");
  const int32_t modeAt = device->FindBlockIndex("Mode");
  DevQNPointDefList list(device.get(), {modeAt, pumpAt, tempAt, device->BlockCount(63)});
  ASSERT_EQ(list.Count(), 4);

  PointValueFormat format;
  EXPECT_STREQ(list.Name(0), "Mode");
  list.Format(format, 0);
  EXPECT_EQ(format.kind, PointValueFormat::kText);
  EXPECT_EQ(format.pointIndex, 0);
  EXPECT_STREQ(format.text, "");

  EXPECT_STREQ(list.Name(1), "Pump");
  list.Format(format, 1);
  EXPECT_EQ(format.kind, PointValueFormat::kDigital);
  EXPECT_STREQ(format.digital.firstState, "On");
  EXPECT_STREQ(format.digital.secondState, "Off");

  EXPECT_STREQ(list.Name(2), "Temp");
  list.Format(format, 2);
  EXPECT_EQ(format.kind, PointValueFormat::kAnalog);
  EXPECT_EQ(format.pointIndex, 2);
  EXPECT_STREQ(format.analog.units, "degC");
  EXPECT_EQ(format.analog.decimals, 2);
  EXPECT_EQ(format.analog.minimum, -10.0f);
  EXPECT_EQ(format.analog.maximum, 50.0f);

  // Past the device's blocks, and outside the list itself.
  for (int32_t i : {3, -1, 4}) {
    EXPECT_STREQ(list.Name(i), "") << i;
    list.Format(format, i);
    EXPECT_EQ(format.kind, PointValueFormat::kNone) << i;
  }

  // The layout made from the view reads back the same entries.
  std::unique_ptr<QNPointDefList> copy(CreateQNPointDefListCopy(list));
  ASSERT_EQ(copy->Count(), 4);
  PointValueFormat stored;
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(copy->Name(i), list.Name(i));
    list.Format(format, i);
    copy->Format(stored, i);
    EXPECT_EQ(std::memcmp(&format, &stored, sizeof format), 0) << i;
  }
}

} // namespace
