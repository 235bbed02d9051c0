/*
 * Shows the items of a viewer page as rows of text and opens the dialog that fits the chosen item.
 * The viewer page object handed to the main window passes each call on to one inner form, which
 * holds the page pointer and the selected row. Setting a page rebuilds the rows, and a
 * double-click or the button leads to the edit step, which picks a dialog by the item's class.
 * Changes come back through ItemChanged, which tells the page and fills the list again.
 */
#include "pageeditor/ItemListPage.h"

#include "forms/Form.h"
#include "forms/ItemDef.h"
#include "graphics/SizedDrawingTools.h"
#include "pageeditor/ItemDialogs.h"
#include "pageeditor/MultiPointFinder.h"
#include "pageeditor/PageDialogs.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "pages/vPageItemDef.h"
#include "shell/AppPage.h"

#include <memory>
#include <string>

namespace {

// The list grows with the form in both directions while the button keeps to the bottom edge; the
// null entry ends the table.
const AnyItemDef kListDef(kItemListBox, kAnchorStretchHorizontal | kAnchorStretchVertical);
const AnyItemDef kPropertiesDef(kItemListProperties, kAnchorFollowBottom);
const ItemDef *const kItemListDefs[] = {&kListDef, &kPropertiesDef, nullptr};

/// The page's items, one row each: kind name, position and what it shows.
class ItemListForm final : public Form, public ItemEditorParent {
public:
  explicit ItemListForm(Form &parent) : Form(kItemListDialogId, kItemListDefs, &parent, true) {
    hideform();
  }

  void SetPage(PageDef *page) {
    page_ = page;
    // An index from the previous page would point at an unrelated item, so the selection is
    // dropped before the rows are rebuilt.
    selected_ = -1;
    Fill();
  }

  bool Action(int32_t id) override {
    if ((id == kItemListBox || id == kItemListProperties) && page_ && selected_ >= 0)
      Edit(selected_);
    return true;
  }
  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    // Reports of a row losing its selection are ignored, so the last chosen row stays the one to
    // edit.
    if (id == kItemListBox && select)
      selected_ = sx;
    return true;
  }

  void ItemChanged() override {
    if (page_)
      page_->PageItemChanged();
    Fill();
  }

private:
  void Fill() {
    clear(kItemListBox);
    // Without a page the loop ends at once and the list stays empty. Row i is item i, which lets
    // Edit use the row number as the item index.
    for (int32_t i = 0; page_ && i < page_->ItemCount(); ++i)
      settext(kItemListBox, Row(page_->Item(i)->GetVDef()).c_str(), kIndexAppend);
    // Clearing the list loses its selection, so the row is selected again after a rebuild.
    if (selected_ >= 0)
      select(kItemListBox, selected_);
  }
  static std::string Row(const vPageItemDef &def) {
    // A gauge at 120, 40 labelled Tank gives "Gauge at 120, 40  Tank"; a class not tested below
    // shows kind and position only.
    std::string row = std::string(PageItemKindName(def.Kind)) + " at " + std::to_string(def.X) + ", " +
                      std::to_string(def.Y);
    if (const auto *point = dynamic_cast<const vPointItemDef *>(&def))
      row += "  " + std::string(point->Common.Label);
    else if (const auto *text = dynamic_cast<const vTextItemDef *>(&def))
      row += "  " + std::string(text->Text);
    else if (const auto *box = dynamic_cast<const vGroupBoxItemDef *>(&def))
      row += "  " + std::string(box->Caption);
    else if (const auto *image = dynamic_cast<const vImgItemDef *>(&def))
      row += "  " + std::string(image->Path);
    return row;
  }
  void Edit(int32_t index) {
    PageItemDef *item = page_->Item(index);
    if (!item)
      return;
    vPageItemDef &def = item->GetVDef();
    if (auto *point = dynamic_cast<vPointItemDef *>(&def)) {
      ShowItemProperties(this, this, *point);
    } else if (auto *text = dynamic_cast<vTextItemDef *>(&def)) {
      ShowTextEditMain(this, this, *text);
    } else if (auto *link = dynamic_cast<vLinkItemDef *>(&def)) {
      ShowLinkPicker(this, this, *link);
    } else if (auto *image = dynamic_cast<vImgItemDef *>(&def)) {
      // The page's own scale: the canvas's tools at zoom 1 over the page size.
      std::unique_ptr<SizedDrawingTools> tools(CreateSizedDrawingTools(nullptr, 800, 600, 1.0));
      ShowImgItemDlg(this, this, *image, tools.get());
    } else if (auto *graph = dynamic_cast<vHistGraphItemDef *>(&def)) {
      // The finder works on a float, so the span goes through a local and is stored back
      // afterwards. This dialog is given no owner to notify, hence the direct call of ItemChanged.
      float span = static_cast<float>(graph->Span);
      ShowMultiPointFinder(this, graph->Curves, span, graph->Title);
      graph->Span = span;
      ItemChanged();
    } else if (auto *box = dynamic_cast<vGroupBoxItemDef *>(&def)) {
      ShowGroupBoxEdit(this, *box);
      ItemChanged();
    }
  }

  PageDef *page_ = nullptr;
  int32_t selected_ = -1;
};

class ItemListViewerPage final : public QNViewerPage {
public:
  explicit ItemListViewerPage(Form &parent) : form_(parent) {}
  void show() override { form_.showform(); }
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override {
    form_.moveform(x, y);
    form_.resize(0, width, height);
    form_.showform();
  }
  void hide() override { form_.hideform(); }
  void setpage(PageDef *page) override { form_.SetPage(page); }
  // With a null page the list empties and Action opens nothing, so no pointer to the old page is
  // kept.
  void ClearPage() override { form_.SetPage(nullptr); }
  void shutdown() override { form_.SetPage(nullptr); }

private:
  ItemListForm form_;
};

} // namespace

QNViewerPage *CreateItemListViewerPage(Form &parent) { return new ItemListViewerPage(parent); }
