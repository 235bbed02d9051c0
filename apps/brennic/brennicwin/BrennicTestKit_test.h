// Test helpers of the Modbus test tool's window: a fixture that opens the
// window on mapped serial ports, and shortcuts to its pages and controls.
#pragma once

#include "base/TestPeer.h"
#include "brennicwin/BrennicMainForm.h"
#include "brennic/MBServer.h"
#include "brennicwin/RegisterPages.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "net/SerialPorts.h"
#include "project/RTResultCodes.h"
#include "runtime/DevCommands.h"
#include "runtime/qnNet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QTabBar>
#include <QWidget>

#include <string>
#include <vector>

/// Scans 5 to 8 through the client: devices 5 and 6 give their identities
/// (0x0A00 + address), 7 and 8 fail with a text that holds silentText.
inline void ExpectScanOfFiveToEight(qnNet &client, const char *silentText) {
  for (int address : {5, 6}) {
    DevIdentInfo info;
    const StatusResult found = DevIdentScan(client, address, info);
    EXPECT_EQ(found.code, kRTOK) << address << ": " << found.text;
    EXPECT_EQ(info.programId, static_cast<uint64_t>(0x0A00 + address)) << "the identity of device " << address;
  }
  for (int address : {7, 8}) {
    DevIdentInfo info;
    const StatusResult silent = DevIdentScan(client, address, info);
    EXPECT_NE(silent.code, kRTOK) << address;
    EXPECT_NE(std::string(silent.text).find(silentText), std::string::npos) << silent.text;
  }
}

class BrennicWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    qnNet::SetTransactPause(0);
    // No real serial device is touched: every COM name leads nowhere
    // unless a test maps it to a pty.
    for (int i = 1; i <= kBrennicPortNames; ++i)
      SetCommPortPath(("COM" + std::to_string(i)).c_str(), (folder / ("no-com" + std::to_string(i))).c_str());
  }
  void TearDown() override {
    while (theOpenDialogList.count() > 0)
      theOpenDialogList.at(0)->form->close();
    harness.settle();
    for (int i = 1; i <= kBrennicPortNames; ++i)
      SetCommPortPath(("COM" + std::to_string(i)).c_str(), nullptr);
    qnNet::SetTransactPause(qnNet::kTransactPauseMs);
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }

  BrennicMainForm *Open() {
    window = new BrennicMainForm("Brennic");
    harness.settle();
    return window;
  }
  Form &Page(int32_t index) { return *dynamic_cast<Form *>(window->page(index)); }
  /// Chooses a tab as a click on it does.
  void ChooseTab(int index) {
    qobject_cast<QTabBar *>(harness.widget(*window, kIdTabs))->setCurrentIndex(index);
    harness.settle();
  }
  /// Switches the window to the Modbus TCP gateway on the loopback port.
  void UseGateway(int port) {
    ASSERT_TRUE(harness.press(*window, kIdKindGateway));
    Retype(*window, kIdHost, "127.0.0.1");
    Retype(*window, kIdTcpPort, std::to_string(port));
  }
  /// Replaces an edit's text as typed.
  void Retype(Form &form, int32_t id, const std::string &text) {
    form.settext(id, "");
    ASSERT_TRUE(harness.type(form, id, text + "\t"));
  }
  /// On the server page (tab serverPage), "Run Server" on any free port with
  /// the user and password, as the page is filled in; the port it listens
  /// on (0 when it does not run).
  int RunServerGateway(int serverPage, const std::string &user, const std::string &password) {
    ChooseTab(serverPage);
    Form &page = Page(serverPage);
    Retype(page, kIdPageServerPort, "0"); // any free port
    Retype(page, kIdPageServerUser, user);
    Retype(page, kIdPageServerPassword, password);
    if (!harness.press(page, kIdPageRunServer))
      return 0;
    harness.settle();
    EXPECT_TRUE(harness.checked(page, kIdPageRunServer)) << harness.text(page, kIdPageLog);
    return PageServer(window->page(serverPage))->LocalPort();
  }

  TempFolder folder;
  /// Each test starts without settings files.
  ScopedEnv home{"QUILLON_HOME", folder.Path()};
  FormHarness harness;
  BrennicMainForm *window = nullptr;
};
