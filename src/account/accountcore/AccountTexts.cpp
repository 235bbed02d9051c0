// The window-free texts and checks of the account and credit dialogs.
#include "accountcore/AccountTexts.h"

#include "base/TextHelpers.h"
#include "net/Emailer.h"

#include <cstdio>
#include <cstring>
#include <sys/random.h>

namespace {

// Fills bytes from the kernel's random source, retrying on interruption.
void RandomBytes(uint8_t *bytes, size_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(bytes, n, 0);
    if (got < 0)
      continue;
    // getrandom may deliver fewer bytes than asked, so pointer and count move on by what came.
    bytes += got;
    n -= static_cast<size_t>(got);
  }
}

} // namespace

std::string TemporaryPassword() {
  // Bytes from 195 on (3 x 65) are drawn again, so that each character is
  // equally likely.
  std::string password;
  // About three quarters of the bytes are usable (195 of 256), so one batch of 32 usually yields
  // the ten characters. The loop covers the batches that fall short.
  while (static_cast<int32_t>(password.size()) < kTemporaryPasswordLength) {
    uint8_t bytes[32];
    RandomBytes(bytes, sizeof bytes);
    for (uint8_t b : bytes) {
      if (b >= 3 * kTemporaryPasswordChoices || static_cast<int32_t>(password.size()) >= kTemporaryPasswordLength)
        continue;
      // 0, 65 and 130 all give index 0, and 194 gives 64, the last choice. 195 would give index 0
      // a fourth chance, hence the limit above.
      password.push_back(kTemporaryPasswordSet[b % kTemporaryPasswordChoices]);
    }
  }
  return password;
}

// The "@" may stand anywhere: " @ " passes. No other part of the address form is checked.
bool IsAccountEmail(const char *text) { return !IsBlankText(text) && std::strchr(text, '@') != nullptr; }

std::string NewAccountNotifyAddresses(const char *account) {
  std::string text = GetSupportEmailAddress() + "," + (account ? account : "");
  // 255 characters and a terminator just fill AccountRecord::NotifyAddresses. The cut falls at the
  // end, so a long account loses its tail before the support address is touched.
  if (text.size() > 255)
    text.resize(255);
  return text;
}

std::string PriceText(int32_t priceCents) {
  char text[40];
  // Whole-number arithmetic, so nothing is rounded: 1550 splits into 15 and 50, and 5 into 0 and
  // 05.
  std::snprintf(text, sizeof text, "$%d.%02d", priceCents / 100, priceCents % 100);
  return text;
}

std::string CreditButtonText(int32_t credits, int32_t priceCents) {
  char text[64];
  std::snprintf(text, sizeof text, "Buy %d Credits\n$%.2f...", credits, priceCents / 100.0);
  return text;
}

PurchaseOrderText MakePurchaseOrderText(const AccountRecord &record, int32_t credits, int32_t priceCents,
                                        const char *vendor) {
  PurchaseOrderText order;
  std::string block = vendor && !IsBlankText(vendor) ? vendor : kDefaultPurchaseOrderVendor;
  size_t start = 0;
  // Stops at four lines, so in "A|B|C|D|E" the E is left out.
  while (order.vendor.size() < 4) {
    const size_t bar = block.find('|', start);
    order.vendor.push_back(block.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos)
      break;
    start = bar + 1;
  }
  // A shorter block such as "A|B" gets two empty lines, keeping the count at four.
  while (order.vendor.size() < 4)
    order.vendor.emplace_back();
  // The account goes in without a blank check, unlike the contact lines, so billTo has at least
  // one entry.
  order.billTo.emplace_back(record.Account);
  for (const char *line : {record.ContactName, record.CompanyName, record.Address1, record.Address2, record.Address3})
    if (!IsBlankText(line))
      order.billTo.emplace_back(line);
  char text[256];
  std::snprintf(text, sizeof text,
                "(%d) Talvora Web Services Credits.\n\n**\tCredits will be applied immediately\n\tand billed "
                "seperately.\n\n",
                credits);
  order.description = text;
  order.price = PriceText(priceCents);
  // Built from order.price, so the two amounts cannot differ.
  order.total = "Total     " + order.price;
  order.footer = "  ** All prices in USD.";
  return order;
}
