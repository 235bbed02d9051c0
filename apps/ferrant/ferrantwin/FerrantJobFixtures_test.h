// The fixture of the uploader's job tests: the main form on COM1, which is
// one end of a pty pair, with scripted function-70 devices at the other end,
// the forms harness, and the helpers that run a job dialog to its end.
#pragma once

#include "base/TestPeer.h"
#include "ferrantwin/FerrantDeviceJobs.h"
#include "ferrantwin/FerrantMainForm.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "project/ProjectMgr.h"
#include "runtime/QNDevicePty_test.h"
#include "runtime/qnNet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class FerrantJobFixture : public ::testing::Test {
protected:
  void SetUp() override {
    qnNet::SetTransactPause(0);
    InstallFerrantJobs();
    savedProject = theProjectMgr;
    theProjectMgr = RefHolder<ProjectMgr>(CreateProjectMgr());
  }
  void TearDown() override {
    while (theOpenDialogList.count() > 0)
      theOpenDialogList.at(0)->form->close();
    harness.settle();
    SetCommPortPath("COM1", nullptr);
    qnNet::SetTransactPause(qnNet::kTransactPauseMs);
    theProjectMgr = savedProject;
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }

  /// The main form on COM1 = the pty, with that address list and its
  /// transport set up, and the devices of those addresses at the far end.
  bool Open(const char *addresses, const std::vector<int> &devices) {
    if (!pty.Ready())
      return false;
    SetCommPortPath("COM1", pty.A().c_str());
    responder = std::make_unique<qntest::PtyQNResponder>(pty.B(), devices);
    window = new FerrantMainForm(FerrantOem(), folder / "Ferrant.dat");
    std::snprintf(window->settings().addresses, sizeof window->settings().addresses, "%s", addresses);
    window->EnsureTransport();
    harness.settle();
    return responder->Ok();
  }
  /// Ticks until the form closes (a hang ends at the limit).
  void RunUntilClosed(Form &form) {
    for (int i = 0; i < 2000 && form.isopen(); ++i) {
      harness.tick();
      harness.settle();
    }
    EXPECT_FALSE(form.isopen()) << "the dialog never closed";
  }
  /// Expects the error box with that text next.
  void ExpectError(const std::string &text) {
    harness.answer(kErrorDialogId, [this, text](Form &box) {
      EXPECT_EQ(harness.text(box, kPromptMessage), text);
      box.Action(kPromptAffirm);
    });
  }
  std::string LogBox() { return harness.text(*window, kIdLog); }

  TempFolder folder;
  ScopedEnv home{"QUILLON_HOME", folder.Path()};
  ScopedEnv config{"XDG_CONFIG_HOME", folder.Path()};
  FormHarness harness;
  serialtest::PtyPair pty;
  std::unique_ptr<qntest::PtyQNResponder> responder;
  FerrantMainForm *window = nullptr;
  RefHolder<ProjectMgr> savedProject;
};
