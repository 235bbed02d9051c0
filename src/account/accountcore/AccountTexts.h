// The texts and checks of the account panels and the credit dialogs that
// need no window: the account e-mail check, the temporary password, the
// notify addresses of a new account, the price texts and the lines of the
// purchase order.
#pragma once

#include "accountcore/AccountRecord.h"

#include <cstdint>
#include <string>
#include <vector>

/// The characters a temporary password is drawn from: the first 65 of the
/// set the accounts server knows.
inline constexpr const char kTemporaryPasswordSet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890123456";
inline constexpr int32_t kTemporaryPasswordChoices = 65;
inline constexpr int32_t kTemporaryPasswordLength = 10;

/// Ten characters drawn uniformly from the first 65 of the set, with the
/// system's cryptographic random source.
std::string TemporaryPassword();

/// An account e-mail is not blank (space, comma, tab, CR, LF only) and holds
/// an "@".
bool IsAccountEmail(const char *text);

/// The notify addresses of a new account: the support address, a comma and
/// the account, cut to 255 characters.
std::string NewAccountNotifyAddresses(const char *account);

/// "$%d.%02d" of a price in cents (1550 -> "$15.50", 5 -> "$0.05").
std::string PriceText(int32_t priceCents);
/// A package button's caption: "Buy %d Credits\n$%.2f...".
std::string CreditButtonText(int32_t credits, int32_t priceCents);

/// The vendor block of the purchase order: four lines from the OEM value
/// "PurchaseOrderVendor" (lines separated by "|"), or a neutral placeholder.
inline constexpr const char *kDefaultPurchaseOrderVendor = "Vendor Name|Street Address|City, Region Postcode|Country";

/// What the purchase order shows, line by line, before it is drawn.
struct PurchaseOrderText {
  std::vector<std::string> vendor;  ///< four lines
  std::vector<std::string> billTo;  ///< the account, then each non-blank contact line
  std::string description;          ///< the item text with the credits
  std::string price;                ///< the price text
  std::string total;                ///< "Total     " and the price text
  std::string footer;
};

/// The purchase order's texts for the account, the credits and the price;
/// vendor is the "|"-separated vendor block.
PurchaseOrderText MakePurchaseOrderText(const AccountRecord &record, int32_t credits, int32_t priceCents,
                                        const char *vendor);
