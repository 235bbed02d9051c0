// The credit purchase, redeem and purchase-order dialogs.
#include "account/CreditDialogs.h"

#include "forms/Cctrl.h"
#include "forms/CctrlWidget.h"
#include "forms/CommonDialogs.h"
#include "forms/DrawContext.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "forms/ScaledFont.h"
#include "base/TextHelpers.h"
#include "shellcore/OemConfig.h"

#include <memory>
#include <string>

namespace {

// Runs three modal forms that lead into one another. The purchase form takes its prices from a
// process-wide table, filled through the client on the first opening that succeeds; a package
// button then fetches the account record and opens the order form, and a purchase request goes out
// only after that form is submitted. The forms keep a result flag that starts false and is set
// just before closing, so a cancelled form reads as a refusal. The Show functions build a form,
// place it, run it and return that flag.
constexpr int32_t kCancelId = 2;

// A price of 0 means not fetched yet. The last row also tells whether the whole table is filled,
// because the rows are filled in order.
CreditPackage theCreditPackages[kCreditPackageCount] = {
    {100, 0, kCreditBuy100Button},
    {1000, 0, kCreditBuy1000Button},
    {2000, 0, kCreditBuy2000Button},
    {5000, 0, kCreditBuy5000Button},
};

// Horizontally centred over the parent, level with its top.
void PlaceOver(Form &dialog, Form *parent) {
  if (!parent)
    return;
  // With a parent at 100 that is 800 wide and a dialog 400 wide, the left edge becomes 100 + 400 -
  // 200 = 300.
  dialog.moveform(parent->left(0) + parent->width(0) / 2 - dialog.width(0) / 2, parent->top(0));
}

class PurchaseOrderqnImpl final : public PurchaseOrderCtrl, public Cctrl {
public:
  // The size is read once here, and paint draws to it from then on.
  explicit PurchaseOrderqnImpl(CctrlWidget *w) : Cctrl(w), width_(w->width()), height_(w->height()) {}

  void SetOrder(const AccountRecord &record, int32_t credits, int32_t priceCents) override {
    // The texts are made once per order, so paint needs neither the record nor the amounts.
    order_ = std::make_unique<PurchaseOrderText>(MakePurchaseOrderText(record, credits, priceCents,
                                                                       PurchaseOrderVendor));
    window->update();
  }

  void paint(DrawContext &dc) override {
    // A paint that comes before SetOrder draws nothing.
    if (order_)
      DrawPurchaseOrder(dc, width_, height_, *order_);
  }
  FormControl *getcontrol(FormControlParent *) override { return this; }

private:
  int32_t width_;
  int32_t height_;
  std::unique_ptr<PurchaseOrderText> order_;
};

class PurchaseOrderCtrlFactory final : public CctrlFactory {
public:
  Cctrl *create(int32_t id, CctrlWidget *window, intptr_t) override {
    return id == kPurchaseOrderControl ? new PurchaseOrderqnImpl(window) : nullptr;
  }
};

class PurchaseOrderDlgImpl final : public Form {
public:
  explicit PurchaseOrderDlgImpl(Form *parent) : Form(kPurchaseOrderDialog, nullptr, parent) {}
  bool Action(int32_t id) override {
    if (id == kPurchaseOrderSubmit) {
      // Set before closing, since the caller reads the flag once domodal has returned; cancelling
      // leaves it false.
      result_ = true;
      close();
    } else if (id == kCancelId)
      close();
    return true;
  }
  bool Result() const { return result_; }

private:
  bool result_ = false;
};

const EditItemDef kCodeDef(kRedeemCodeEdit, EditItemDef::kReportEveryChange);
// The list is passed without a count, so the null entry marks its end.
const ItemDef *const kRedeemDefs[] = {&kCodeDef, nullptr};

class RedeemCreditDlgImpl final : public Form {
public:
  RedeemCreditDlgImpl(Form *parent, AccountsIntf *client, const char *account)
      : Form(kRedeemCreditDialog, kRedeemDefs, parent), client_(client) {
    SafeStrCopy(account_, account, sizeof account_);
  }
  bool Action(int32_t id) override {
    if (id == kRedeemSubmitButton) {
      const StatusResult result = client_->RedeemCredit(code_, account_);
      // A refused code leaves the form open with the server's text shown, so the user can correct
      // the code and submit again.
      if (result.code != 0) {
        ErrorDialog("Error", result.text, this, kRedeemSubmitButton);
        return true;
      }
      result_ = true;
      close();
    } else if (id == kCancelId)
      close();
    return true;
  }
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    // Every change of the edit lands in code_, so submitting need not read the control. A missing
    // text is stored as an empty code.
    if (id == kRedeemCodeEdit)
      SafeStrCopy(code_, value && value->text() ? value->text() : "", sizeof code_);
    return true;
  }
  bool Result() const { return result_; }

private:
  // Borrowed from the caller, and used for as long as the form runs.
  AccountsIntf *client_;
  char account_[256] = {};
  char code_[256] = {};
  bool result_ = false;
};

class PurchaseCreditDlgImpl final : public Form {
public:
  PurchaseCreditDlgImpl(Form *parent, AccountsIntf *client, const char *account)
      : Form(kPurchaseCreditDialog, nullptr, parent), parent_(parent), client_(client) {
    SafeStrCopy(account_, account, sizeof account_);
  }

  // The prices once per run; the buttons show them every time.
  bool FetchCreditPrices() {
    CreditPackage *table = CreditPackageTable();
    // The loop stops at the first failure, so a filled last row proves the earlier ones are filled
    // too. If the third request fails, two prices are stored but the last stays 0, and the next
    // opening asks for all four again.
    const bool fetched = table[kCreditPackageCount - 1].priceCents != 0;
    for (int32_t i = 0; i < kCreditPackageCount; ++i) {
      if (!fetched) {
        int32_t price = 0;
        const StatusResult result = client_->GetCreditPrice(account_, table[i].credits, &price);
        if (result.code != 0) {
          // The form is not on screen yet, so the error is shown over the parent instead.
          ErrorDialog("Error", result.text, parent_, 0);
          return false;
        }
        table[i].priceCents = price;
      }
      settext(table[i].button, CreditButtonText(table[i].credits, table[i].priceCents).c_str());
    }
    return true;
  }

  bool Action(int32_t id) override {
    const CreditPackage *table = CreditPackageTable();
    for (int32_t i = 0; i < kCreditPackageCount; ++i)
      if (id == table[i].button) {
        // A cancelled order or a failed purchase leaves this form open for another try.
        if (BuyCredits(table[i]))
          Done();
        return true;
      }
    if (id == kCreditRedeemButton) {
      if (ShowRedeemCredit(this, client_, account_))
        Done();
    } else if (id == kCancelId)
      close();
    return true;
  }

  bool Result() const { return result_; }

private:
  // Buying and redeeming both end here, so a true result does not tell which of the two happened.
  void Done() {
    result_ = true;
    close();
  }

  bool BuyCredits(const CreditPackage &package) {
    auto record = std::make_unique<AccountRecord>();
    // The record is fetched for each purchase, so the order is made out from what the server holds
    // at that moment.
    StatusResult result = client_->GetAccount(account_, record.get());
    if (result.code != 0) {
      ErrorDialog("Error", result.text, this, package.button);
      return false;
    }
    // Cancelling the order is not an error: nothing is sent and no message appears.
    if (!ShowPurchaseOrder(this, *record, package.credits, package.priceCents))
      return false;
    // The server decides what the credits cost; the price sent is the one
    // the user confirmed.
    result = client_->PurchaseCredits(account_, package.credits, package.priceCents);
    if (result.code != 0) {
      ErrorDialog("Error", result.text, this, package.button);
      return false;
    }
    return true;
  }

  Form *parent_;
  AccountsIntf *client_;
  char account_[256] = {};
  bool result_ = false;
};

} // namespace

CreditPackage *CreditPackageTable() { return theCreditPackages; }

void ResetCreditPrices() {
  for (CreditPackage &package : theCreditPackages)
    package.priceCents = 0;
}

bool ShowPurchaseCredit(Form *parent, AccountsIntf *client, const char *account) {
  auto dialog = std::make_unique<PurchaseCreditDlgImpl>(parent, client, account);
  // Fetching comes before placing and running, so on failure the form is dropped without having
  // been shown.
  if (!dialog->FetchCreditPrices())
    return false;
  PlaceOver(*dialog, parent);
  dialog->domodal();
  return dialog->Result();
}

bool ShowRedeemCredit(Form *parent, AccountsIntf *client, const char *account) {
  auto dialog = std::make_unique<RedeemCreditDlgImpl>(parent, client, account);
  PlaceOver(*dialog, parent);
  dialog->domodal();
  return dialog->Result();
}

bool ShowPurchaseOrder(Form *parent, const AccountRecord &record, int32_t credits, int32_t priceCents) {
  static PurchaseOrderCtrlFactory factory;
  // Registered on the first call only, and before the dialog is built, because the dialog's
  // control comes from this factory. The factory is static so that it outlives the registration.
  static const bool registered = (RegisterCctrlFactory(&factory, kPurchaseOrderControl), true);
  (void)registered;
  auto dialog = std::make_unique<PurchaseOrderDlgImpl>(parent);
  // The cast gives null if the control is missing or of another type; the order is then left unset
  // and the dialog still runs.
  if (auto *order = dynamic_cast<PurchaseOrderCtrl *>(dialog->getcontrol(kPurchaseOrderControl, nullptr)))
    order->SetOrder(record, credits, priceCents);
  PlaceOver(*dialog, parent);
  dialog->domodal();
  return dialog->Result();
}

void DrawPurchaseOrder(DrawContext &dc, int32_t w, int32_t h, const PurchaseOrderText &order) {
  // Vertical positions are scaled by the width as well, so the layout keeps its proportions. The
  // division drops the fraction: at a width of 640, u(8) is 5120 / 100 = 51.
  auto u = [w](int32_t n) { return n * w / 100; };
  const ColorRef labelBrush = RGBRef(0, 0, 160);
  const ColorRef labelText = RGBRef(232, 232, 232);
  const QFont labelFont = CreatePointFont(dc, "Arial", 12, 0);
  const QFont bodyFont = CreatePointFont(dc, "Times New Roman", 11, 0);
  const QFont totalFont = CreatePointFont(dc, "Times New Roman", 12, 1);
  dc.setbkmode(kBkTransparent);

  // The page: the button face around a white rounded sheet.
  dc.fillrect(QRect(0, 0, w, h), RGBRef(240, 240, 240));
  dc.setpen(RGBRef(0, 0, 0));
  dc.setbrush(RGBRef(255, 255, 255));
  dc.roundrect(0, 0, w, h, 5, 5);
  dc.setfont(CreatePointFont(dc, "Arial Black", 20, 0));
  dc.settextcolor(RGBRef(128, 128, 128));
  dc.drawtext(QRect(QPoint(0, u(1)), QPoint(u(99), h)), "PURCHASE ORDER", kDtRight);

  auto label = [&](const char *text, int32_t x, int32_t y, int32_t width) {
    dc.fillrect(QRect(QPoint(u(x), u(y)), QPoint(u(x + width), u(y + 4))), labelBrush);
    dc.setfont(labelFont);
    dc.settextcolor(labelText);
    dc.drawtext(QRect(QPoint(u(x) + u(1), u(y)), QPoint(u(x + width), u(y + 4))), text,
                kDtLeft | kDtSingleLine | kDtVCenter);
  };
  auto left = [&](int32_t x, int32_t y, const std::string &text, const QFont &font) {
    dc.setfont(font);
    dc.settextcolor(RGBRef(0, 0, 0));
    dc.drawtext(QRect(QPoint(u(x), u(y)), QPoint(u(100), h)), text, kDtLeft);
  };
  // Here x is the right edge that the text ends at, not its start.
  auto right = [&](int32_t x, int32_t y, const std::string &text, const QFont &font) {
    dc.setfont(font);
    dc.settextcolor(RGBRef(0, 0, 0));
    dc.drawtext(QRect(QPoint(0, u(y)), QPoint(u(x), h)), text, kDtRight);
  };
  auto lines = [](const std::vector<std::string> &parts) {
    std::string text;
    // The newline depends on the text gathered so far, so empty leading parts leave no blank line:
    // "", "A", "B" gives A and B on two lines.
    for (const std::string &part : parts)
      text += (text.empty() ? "" : "\n") + part;
    return text;
  };

  label("Vendor:", 2, 8, 40);
  left(2, 13, lines(order.vendor), bodyFont);
  label("Bill To Account:", 58, 8, 40);
  left(58, 13, lines(order.billTo), bodyFont);

  label("Description", 2, 28, 77);
  label("Cost", 81, 28, 17);
  dc.setpen(RGBRef(0, 0, 0));
  dc.setbrush(RGBRef(255, 255, 255));
  // The boxes continue the columns of the labels above: 2 + 77 = 79 and 81 + 17 = 98. Their texts
  // start at 4 and end at 96, two units inside.
  dc.roundrect(u(2), u(33), u(79), u(68), 3, 3);
  dc.roundrect(u(81), u(33), u(98), u(68), 3, 3);
  left(4, 35, order.description, bodyFont);
  right(96, 35, order.price, bodyFont);
  right(96, 70, order.total, totalFont);
  left(4, 76, order.footer, bodyFont);
}
