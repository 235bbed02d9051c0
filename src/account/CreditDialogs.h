// The web-services credit dialogs: buying one of four credit packages,
// whose prices the accounts server gives once per program run, after
// confirming a drawn purchase order; and redeeming a pre-authorized credit
// code. The hosted web-sites and cloud-history dialogs open them from their
// "Add Credit $ ..." buttons. GUI thread only.
#pragma once

#include "accountcore/AccountRecord.h"
#include "accountcore/AccountTexts.h"
#include "accountcore/AccountsIntf.h"
#include "forms/AppSetItem.h"
// The dialogs' and controls' ids, named in the script.
#include "resources/quillon/account_ids.h"

#include <cstdint>

class DrawContext;
class Form;

/// One credit package: its credits, its price (0 until fetched) and its
/// button.
struct CreditPackage {
  int32_t credits;
  int32_t priceCents;
  int32_t button;
};
inline constexpr int32_t kCreditPackageCount = 4;

/// The run's package table.
CreditPackage *CreditPackageTable();
/// Forgets the fetched prices (tests).
void ResetCreditPrices();

/// The purchase dialog: fetches the prices (once per run; a failure shows
/// "Error" and the dialog does not open), then runs modally. True when
/// credits were bought or redeemed.
bool ShowPurchaseCredit(Form *parent, AccountsIntf *client, const char *account);
/// The redeem dialog, modal; true when a code was redeemed.
bool ShowRedeemCredit(Form *parent, AccountsIntf *client, const char *account);
/// The purchase order for the account, modal; true on "Submit PO".
bool ShowPurchaseOrder(Form *parent, const AccountRecord &record, int32_t credits, int32_t priceCents);

/// The order control's own interface (getcontrol of control 1160).
class PurchaseOrderCtrl : public FormControl {
public:
  virtual void SetOrder(const AccountRecord &record, int32_t credits, int32_t priceCents) = 0;
};

/// Draws the purchase order's texts on a width x height area; positions are
/// hundredths of the width.
void DrawPurchaseOrder(DrawContext &dc, int32_t width, int32_t height, const PurchaseOrderText &order);
