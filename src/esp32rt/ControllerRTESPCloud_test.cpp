// ControllerRTESP through the cloud relay: the stand-in relay client carries
// its datagrams by relay name to the stand-in ESP32.
#include "esp32rt/ControllerRTESP.h"

#include "esp32/KelvarCmds.h"
#include "esp32rt/EspRelayStandIn_test.h"
#include "esp32rt/EspRtRunTime_test.h"
#include "project/RTResultCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using esprttest::EspBlock;
using esprttest::EspRelayCliStandIn;

// Fixture for the relayed link: StartCloud swaps the direct run time of the base for one that
// sends by relay name.
class EspCloudLink : public esprttest::EspRunTimeTest {
protected:
  /// The stand-in controller with script, the relay client stand-in before
  /// it, and a run time through the cloud.
  void StartCloud(const std::string &script = "") {
    StartFake(script);
    // The direct run time goes first. The relay needs the fake's port, and must exist before the
    // new run time connects, or the link fails with "UDPVNodeMgr Not Init".
    rt.reset();
    relay = std::make_unique<EspRelayCliStandIn>("annex-7", fake->Port());
    rt = std::make_unique<ControllerRTESP>("annex-7", 8155, "", true, false);
  }
  // relay belongs to this class and rt to the base, so plain destruction would free the relay
  // before the run time that sends through it.
  void TearDown() override {
    rt.reset();
    relay.reset();
  }

  std::unique_ptr<EspRelayCliStandIn> relay;
};

TEST_F(EspCloudLink, OperationsTravelByRelayNameToPort10) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  StartCloud();
  float value = 0;
  ASSERT_EQ(kRTOK, rt->DevGetV(EspBlock("Annex", "Comm", 12, "Blk"), &value).code);
  EXPECT_EQ(3.5f, value);
  EXPECT_EQ(kEspLinkUp, rt->GetLinkState());
  EXPECT_EQ(1, relay->book.opened.load());
  std::lock_guard<std::mutex> hold(relay->book.lock);
  // With an empty list the loop below would pass without checking anything.
  ASSERT_FALSE(relay->book.sentTo.empty());
  for (const std::string &to : relay->book.sentTo)
    EXPECT_EQ("annex-7:10", to);
}

TEST_F(EspCloudLink, TimeOutIsRepeatedOnceThroughTheRelay) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  // The script silences just the first GET_VALUE, so the repeat is answered: two requests logged,
  // one good result.
  StartCloud("{\"" + std::to_string(kelvar::GET_VALUE) + "\": [\"silence\"]}");
  ASSERT_TRUE(rt->EnsureTransport());
  float value = 0;
  ASSERT_EQ(kRTOK, rt->DevGetV(EspBlock("Annex", "Comm", 12, "Blk"), &value).code);
  const std::vector<uint32_t> ids = Ids();
  EXPECT_EQ(2, std::count(ids.begin(), ids.end(), kelvar::GET_VALUE));
  std::lock_guard<std::mutex> hold(relay->book.lock);
  EXPECT_EQ(1, relay->book.queries);
}

TEST_F(EspCloudLink, DirectLinkDoesNotRepeatATimeOut) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  StartFake("{\"" + std::to_string(kelvar::GET_VALUE) + "\": [\"silence\"]}");
  ASSERT_TRUE(rt->EnsureTransport());
  float value = 0;
  // The same silence on the direct link surfaces at once as an address error, after a single
  // request.
  EXPECT_EQ(kRTAddressError, rt->DevGetV(EspBlock("Annex", "Comm", 12, "Blk"), &value).code);
  const std::vector<uint32_t> ids = Ids();
  EXPECT_EQ(1, std::count(ids.begin(), ids.end(), kelvar::GET_VALUE));
}

TEST_F(EspCloudLink, AnswersFromAnotherNodeAreDropped) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  StartCloud();
  {
    std::lock_guard<std::mutex> hold(relay->book.lock);
    relay->book.reportedName = "intruder";
  }
  // The request arrives, but its answer names a node other than "annex-7", so the link stays down.
  EXPECT_FALSE(rt->EnsureTransport());
  EXPECT_EQ(kEspLinkDown, rt->GetLinkState());
  EXPECT_FALSE(Ids().empty()) << "the controller was asked";
}

TEST(EspCloudLinkBlank, WithoutARelayClientTheLinkCannotBeBuilt) {
  ControllerRTESP rt("annex-7", 8155, "", true, false);
  EXPECT_FALSE(rt.EnsureTransport());
  EXPECT_EQ(kEspLinkDown, rt.GetLinkState());
  EXPECT_STREQ("UDPVNodeMgr Not Init", rt.ErrorText());
}

} // namespace
