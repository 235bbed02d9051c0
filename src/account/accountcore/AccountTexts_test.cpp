// The window-free texts of the account and credit dialogs.
#include "accountcore/AccountTexts.h"

#include "net/Emailer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Checks the temporary password's character distribution, the e-mail check, the price and button
// texts, the notify addresses and the purchase order. The functions are called directly with
// literal input, and the outcomes are compared with fixed texts, apart from the random passwords,
// which are judged by counting. The notify test also changes the shared support address and sets
// it again at its end.
TEST(AccountTextsTest, TemporaryPasswordsDrawOnlyTheFirst65Characters) {
  // The set's tail "456" is left out here, but those digits also stand earlier in it, so the
  // search below cannot notice a draw from the tail. The counts can: such digits would come about
  // twice as often.
  const std::string allowed(kTemporaryPasswordSet, kTemporaryPasswordChoices);
  std::map<char, int> counts;
  for (int n = 0; n < 10000; ++n) {
    const std::string password = TemporaryPassword();
    ASSERT_EQ(10u, password.size());
    for (char c : password) {
      ASSERT_NE(std::string::npos, allowed.find(c)) << c;
      ++counts[c];
    }
  }
  // 100,000 characters over 65 places: about 1538 times each place. The
  // digits 1, 2 and 3 stand twice among them, so they come twice as often.
  EXPECT_EQ(62u, counts.size());
  for (auto [c, count] : counts) {
    // A single place must land between 1200 and 1900, a double one between 2400 and 3800 around an
    // expected 3077. The spread of a single count is only about 39, so chance failures are very
    // unlikely.
    const int places = c >= '1' && c <= '3' ? 2 : 1;
    EXPECT_TRUE(count > 1200 * places && count < 1900 * places) << c << " " << count;
  }
  EXPECT_GT(counts['A'], 0);
  EXPECT_GT(counts['0'], 0);
}

TEST(AccountTextsTest, AccountEmailsNeedAnAtAndMoreThanBlanks) {
  const struct {
    const char *text;
    bool ok;
  } cases[] = {{"a@b", true}, {"no-at.example.com", false}, {"   ", false}, {" ,\t", false},
               {"", false},   {nullptr, false},            {" @ ", true}};
  for (const auto &c : cases)
    EXPECT_EQ(c.ok, IsAccountEmail(c.text)) << (c.text ? c.text : "null");
}

TEST(AccountTextsTest, PricesAndButtonTexts) {
  EXPECT_EQ("$15.50", PriceText(1550));
  EXPECT_EQ("$0.05", PriceText(5));
  EXPECT_EQ("$100.00", PriceText(10000));
  EXPECT_EQ("Buy 100 Credits\n$15.50...", CreditButtonText(100, 1550));
  EXPECT_EQ("Buy 5000 Credits\n$0.05...", CreditButtonText(5000, 5));
}

TEST(AccountTextsTest, NewAccountsNotifyTheSupportAddressFirst) {
  SetSupportEmailAddress("help@maker.example");
  EXPECT_EQ("help@maker.example,me@x.org", NewAccountNotifyAddresses("me@x.org"));
  // 18 characters of support address, a comma and 300 more make 319, which is cut to 255.
  EXPECT_EQ(255u, NewAccountNotifyAddresses(std::string(300, 'm').c_str()).size());
  SetSupportEmailAddress("support@localhost");
}

TEST(AccountTextsTest, PurchaseOrderLeavesOutBlankAddressLines) {
  AccountRecord r;
  std::snprintf(r.Account, sizeof r.Account, "me@x.org");
  std::snprintf(r.ContactName, sizeof r.ContactName, "Me");
  // Not empty, but made of blank characters only, so it must be left out just like the empty
  // CompanyName and Address3.
  std::snprintf(r.Address1, sizeof r.Address1, " , ");
  std::snprintf(r.Address2, sizeof r.Address2, "Street 2");
  const PurchaseOrderText order = MakePurchaseOrderText(r, 100, 1550, "Maker Inc|1 Road|Town|Land");
  EXPECT_EQ((std::vector<std::string>{"me@x.org", "Me", "Street 2"}), order.billTo);
  EXPECT_EQ((std::vector<std::string>{"Maker Inc", "1 Road", "Town", "Land"}), order.vendor);
  EXPECT_EQ("$15.50", order.price);
  EXPECT_EQ("Total     $15.50", order.total);
  EXPECT_EQ(0u, order.description.find("(100) Talvora Web Services Credits.\n"));
  // Null and empty vendors both fall back to the placeholder block.
  EXPECT_EQ(4u, MakePurchaseOrderText(r, 1, 5, nullptr).vendor.size());
  EXPECT_EQ("$0.05", MakePurchaseOrderText(r, 1, 5, "").price);
}

} // namespace
