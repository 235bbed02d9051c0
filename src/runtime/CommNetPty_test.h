// A test fixture: the serial transport on "COM1", mapped onto end A of a
// fresh socat pty pair; end B is the test's to answer on.
#pragma once

#include "base/TestPeer.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "runtime/CommNet.h"

#include <gtest/gtest.h>

#include <memory>

class CommNetOnPty : public ::testing::Test {
protected:
  /// replyWaitMs: how long the transport waits for a device's reply.
  explicit CommNetOnPty(int replyWaitMs = 500) : replyWaitMs_(replyWaitMs) {}

  /// Skipped without socat; a derived SetUp goes on only when
  /// PtyReady() says so.
  void SetUp() override {
    SKIP_WITHOUT_PEER(pair_.Ready(), "socat");
    SetCommPortPath("COM1", pair_.A().c_str());
    net_.reset(CreateCommNet());
    net_->Open("COM1", 19200, replyWaitMs_, 'N');
  }
  void TearDown() override {
    net_.reset();
    SetCommPortPath("COM1", nullptr);
  }
  bool PtyReady() const { return net_ && !IsSkipped() && !HasFatalFailure(); }

  const int replyWaitMs_;
  serialtest::PtyPair pair_;
  std::unique_ptr<CommNet> net_;
};
