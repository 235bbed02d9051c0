// Checks every image builder's tests make: the listing's text, a device
// that does not fit refused by the upload precheck, and devices filled with
// physical inputs or full tables.
#pragma once

#include "base/ErrorHandler.h"
#include "base/TestPeer.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "compiler/qnHwProg.h"
#include "project/DeviceDef.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

/// The program's listing as PrintListing writes it to a file.
inline std::string ListingText(const qnHwProg &program) {
  TempFolder folder;
  const std::string path = folder / "listing.txt";
  FILE *file = std::fopen(path.c_str(), "w");
  EXPECT_NE(file, nullptr);
  if (!file)
    return {};
  program.PrintListing(file);
  std::fclose(file);
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// A build that did not fit: marked overflowed, no larger than the image,
/// and refused by the upload precheck with "Program exceeds device capacity.".
inline void ExpectRefusedAsTooLarge(const qnHwProg &program, int32_t imageSize, const std::string &what) {
  const auto *base = dynamic_cast<const qnHwProgBase *>(&program);
  ASSERT_TRUE(base) << what;
  EXPECT_TRUE(base->Overflowed()) << what;
  EXPECT_LE(program.Size(), imageSize) << what;
  ErrorHandler errors;
  EXPECT_FALSE(CheckDeviceCapacity(program, errors)) << what;
  EXPECT_STREQ(errors.ErrorText(), "Program exceeds device capacity.") << what;
}

/// A way to fill a device beyond what its image holds.
struct OversizeCase {
  const char *what;
  std::function<void(DeviceDef &)> fill;
};

/// Adds count DI blocks "I0", "I1" … on the channel.
inline void AddInputBlocks(DeviceDef &device, int count, int32_t channel) {
  for (int i = 0; i < count; ++i)
    device.AddBlock(RefHolder<FncBlkDef>(new DIFncBlkDef(("I" + std::to_string(i)).c_str(), channel)));
}

/// Adds count TBL blocks "T0", "T1" … of 128 points each.
inline void AddFullTables(DeviceDef &device, int count) {
  for (int i = 0; i < count; ++i) {
    auto *tbl = new TBLFncBlkDef(("T" + std::to_string(i)).c_str());
    tbl->Points.Points.resize(128);
    device.AddBlock(RefHolder<FncBlkDef>(tbl));
  }
}
