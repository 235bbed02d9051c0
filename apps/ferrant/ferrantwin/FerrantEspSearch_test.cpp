// The ESP32 panel's Find as start-up installs it: the process's device
// finder broadcasts on loopback to stand-in controllers that answer from
// 127.0.0.2 and 127.0.0.3, and the picked one fills the panel.
#include "ferrantwin/FerrantEspSearch.h"
#include "ferrantwin/FerrantMainForm.h"

#include "base/ApplicationName.h"
#include "base/TestPeer.h"
#include "esp32/KelvarFinder.h"
#include "esp32/KelvarFinderFake_test.h"
#include "forms/CommonDialogs.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kDiscoveryFindButton = 1023;
constexpr int32_t kDiscoveryAddressField = 1332;

TEST(FerrantDiscovery, FindListsTheControllersOnTheLocalNetworkAndTakesThePickedOne) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3 with cryptography");
  TempFolder folder;
  ScopedEnv home{"QUILLON_HOME", folder.Path()};
  theApplicationName = "Ferrant";
  FormHarness harness;
  const uint16_t port = FreeFinderPort();
  SetKelvarFinderPort(port); // before the process's finder opens
  FinderFakeEsp32 first(port, "127.0.0.2", 71, 4);
  FinderFakeEsp32 second(port, "127.0.0.3", 71, 9);
  ASSERT_TRUE(first.Ready() && second.Ready());

  std::vector<std::string> lines;
  std::string address, connectName, field;
  harness.answer(kFerrantMainDialog, [&](Form &f) {
    // Start-up installed the Ethernet interface; the search runs on
    // loopback with a local address whose subnet is 127.0.0.0/8.
    ScopedFinderNet net("127.0.0.1", "255.0.0.0");
    auto &window = dynamic_cast<FerrantMainForm &>(f);
    harness.press(f, kIdKindEsp);
    Form &esp = window.panelOf(kFerrantEsp)->form();
    harness.answer(kNameListDialogId, [&](Form &list) {
      if (auto *view = qobject_cast<QAbstractItemView *>(harness.widget(list, 1212)))
        for (int row = 0; row < view->model()->rowCount(); ++row)
          lines.push_back(view->model()->index(row, 0).data().toString().toStdString());
      int pick = 0;
      for (int row = 0; row < static_cast<int>(lines.size()); ++row)
        if (lines[static_cast<size_t>(row)].rfind("127.0.0.3", 0) == 0)
          pick = row;
      harness.choose(list, 1212, pick);
      harness.press(list, 1164);
    });
    harness.press(esp, kDiscoveryFindButton);
    address = window.settings().espAddress;
    connectName = window.settings().espConnectName;
    field = harness.text(esp, kDiscoveryAddressField);
    harness.closebox(f);
  });
  ASSERT_TRUE(FerrantAppInit(""));
  harness.settle();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"127.0.0.2 - VexoE4", "127.0.0.3 - VexoE9"}));
  EXPECT_EQ(address, "127.0.0.3");
  EXPECT_EQ(connectName, "VexoE9");
  EXPECT_EQ(field, "127.0.0.3");
  EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
}

} // namespace
