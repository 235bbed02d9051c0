// The credit dialogs against the stand-in accounts server: the prices
// fetched once per run, a failed fetch, buying through the purchase order,
// cancelling it, redeeming a code, and the drawn order for review.
#include "account/CreditDialogs.h"

#include "account/AccountFixture_test.h"
#include "forms/DrawContext.h"
#include "forms/Form.h"
#include "testkit/ReviewFolder.h"

#include <QImage>

#include <filesystem>
#include <memory>

namespace {

// Drives the dialogs through a form harness and checks what reaches the accounts server. The price
// table belongs to the process, so it is cleared both before and after a test to keep prices from
// leaking between tests. A modal call does not return until its form closes, so the handlers that
// press the buttons are queued with the harness before the form is opened. For a form opened from
// another form, the inner handler is queued inside the outer one. Results are then read from the
// server's request list, the account's credits and the collected errors.
class CreditDialogsTest : public AccountDialogsTest {
protected:
  void SetUp() override {
    AccountDialogsTest::SetUp();
    ResetCreditPrices();
    // Prices are in cents: 1550 appears as $15.50, and 5 checks the padding to $0.05.
    for (auto [credits, price] : {std::pair{100, 1550}, {1000, 5}, {2000, 19000}, {5000, 45000}})
      server.SetPrice(credits, price);
    client.reset(AccountsIntfFactory());
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp, with the client released before the base fixture
    // ends.
    client.reset();
    ResetCreditPrices();
    AccountDialogsTest::TearDown();
  }
  static std::string Review(const char *name) {
    return testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/" + name + ".png";
  }

  std::unique_ptr<AccountsIntf> client;
};

TEST_F(CreditDialogsTest, PricesAreFetchedOncePerRunAndShownOnTheButtons) {
  // The second opening must show the same texts from the table alone.
  for (int opening = 0; opening < 2; ++opening) {
    harness.answer(kPurchaseCreditDialog, [&](Form &f) {
      EXPECT_EQ("Purchase Web Services Credit", f.intl()->window()->windowTitle().toStdString());
      EXPECT_EQ("Buy 100 Credits\n$15.50...", harness.text(f, kCreditBuy100Button));
      EXPECT_EQ("Buy 1000 Credits\n$0.05...", harness.text(f, kCreditBuy1000Button));
      EXPECT_EQ("Buy 5000 Credits\n$450.00...", harness.text(f, kCreditBuy5000Button));
      EXPECT_TRUE(harness.enabled(f, kCreditRedeemButton));
      if (opening == 0)
        FormHarness::render(f, Review("purchase_credit"));
      // Cancels the form, which is why both openings return false.
      harness.press(f, 2);
    });
    EXPECT_FALSE(ShowPurchaseCredit(nullptr, client.get(), "alice@example.com"));
  }
  // Four packages asked once make 4 requests; fetching again on the second opening would make 8.
  EXPECT_EQ(4u, server.CountRequests(kAcctGetCreditPrice));
  EXPECT_EQ(0u, harness.pending());
}

TEST_F(CreditDialogsTest, AFailedPriceFetchShowsErrorAndTheDialogDoesNotOpen) {
  std::vector<std::string> errors;
  ExpectError(&errors);
  // The error meets the first price request, which ends the fetch. No handler is queued for the
  // purchase form, since it must not open.
  server.Kit().SetErrorReply(600102, "No such credit package");
  EXPECT_FALSE(ShowPurchaseCredit(nullptr, client.get(), "alice@example.com"));
  EXPECT_EQ(std::vector<std::string>{"Error|No such credit package"}, errors);
  EXPECT_EQ(0u, harness.pending());
}

TEST_F(CreditDialogsTest, ACancelledOrderBuysNothingAndASubmittedOneBuysAtTheShownPrice) {
  bool orderSeen = false;
  harness.answer(kPurchaseCreditDialog, [&](Form &f) {
    harness.answer(kPurchaseOrderDialog, [&](Form &order) {
      orderSeen = true;
      EXPECT_EQ("Purchase Talvora Web Services Credit", order.intl()->window()->windowTitle().toStdString());
      harness.press(order, 2);
    });
    // Returns once the nested order form has closed, so the checks below see the state after the
    // cancel.
    harness.press(f, kCreditBuy100Button);
    EXPECT_EQ(0u, server.CountRequests(kAcctPurchaseCredits));
    EXPECT_TRUE(f.intl()->window()->isVisible()); // still open
    harness.answer(kPurchaseOrderDialog, [&](Form &order) {
      FormHarness::render(order, Review("purchase_order_dialog"));
      harness.press(order, kPurchaseOrderSubmit);
    });
    harness.press(f, kCreditBuy100Button);
  });
  EXPECT_TRUE(ShowPurchaseCredit(nullptr, client.get(), "alice@example.com"));
  EXPECT_TRUE(orderSeen);
  const std::vector<KitAccountsRequest> requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(kAcctPurchaseCredits, requests.back().requestId);
  // The price sent must equal the 1550 cents that the button and the order were made from.
  EXPECT_EQ((std::vector<std::string>{"t:alice@example.com", "i:100", "i:1550"}), requests.back().fields);
  // The 100 bought credits come on top of a starting balance of 10.
  EXPECT_FLOAT_EQ(110.0f, server.Account("alice@example.com").credits);
}

TEST_F(CreditDialogsTest, ARedeemedCodeClosesBothDialogs) {
  server.AddRedeemCode("GOOD-CODE", 250);
  std::vector<std::string> errors;
  harness.answer(kPurchaseCreditDialog, [&](Form &f) {
    harness.answer(kRedeemCreditDialog, [&](Form &redeem) {
      EXPECT_EQ("Redeem Pre-authorized credits", redeem.intl()->window()->windowTitle().toStdString());
      FormHarness::render(redeem, Review("redeem_credit"));
      harness.type(redeem, kRedeemCodeEdit, "BAD-CODE");
      ExpectError(&errors);
      harness.press(redeem, kRedeemSubmitButton);
      EXPECT_TRUE(redeem.intl()->window()->isVisible());
      // Eight backspaces remove the eight characters of BAD-CODE before the good code is typed
      // into the same edit.
      harness.type(redeem, kRedeemCodeEdit, std::string(8, '\b') + "GOOD-CODE");
      harness.press(redeem, kRedeemSubmitButton);
    });
    harness.press(f, kCreditRedeemButton);
  });
  // Redeeming closes the inner form with true, which makes the purchase form close with true as
  // well.
  EXPECT_TRUE(ShowPurchaseCredit(nullptr, client.get(), "alice@example.com"));
  EXPECT_EQ(std::vector<std::string>{"Error|Invalid redeem code"}, errors);
  EXPECT_FLOAT_EQ(260.0f, server.Account("alice@example.com").credits);
}

TEST_F(CreditDialogsTest, ThePurchaseOrderIsDrawnAtAFixedSizeForReview) {
  AccountRecord r;
  std::snprintf(r.Account, sizeof r.Account, "alice@example.com");
  std::snprintf(r.ContactName, sizeof r.ContactName, "Alice Liddell");
  std::snprintf(r.Address1, sizeof r.Address1, "1 Rabbit Hole");
  std::snprintf(r.Address3, sizeof r.Address3, "Wonderland");
  QImage image(640, 540, QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    // The context lives in its own block so that drawing has ended before the image is saved and
    // read.
    DrawContext dc(&image);
    DrawPurchaseOrder(dc, image.width(), image.height(), MakePurchaseOrderText(r, 100, 1550, nullptr));
  }
  EXPECT_TRUE(image.save(QString::fromStdString(Review("purchase_order"))));
  // The label boxes are drawn in their blue.
  EXPECT_EQ(qRgb(0, 0, 160), image.pixel(640 * 2 / 100 + 2, 640 * 8 / 100 + 2));
}

} // namespace
