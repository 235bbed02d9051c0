// ViewEditorqn: the page canvas, the drawn control on which one viewer page
// is edited. It draws the page's background and items into the back buffer
// of its drawing tools and every item into a hit map in a colour that codes
// its index, keeps the editing model of the page, turns presses into drag
// processors (placing an item, moving the selection, a selection band,
// resizing a graph or a resizable item), handles the keyboard and opens an
// item's dialog on a double click. The editor page binds itself as the
// canvas's owner through Form::getcontrol on the control id 128.
#pragma once

#include "forms/Cctrl.h"

#include <cstdint>
#include <functional>

class Form;
class GroupBoxItemDef;
class ImgItemDef;
class ItemEditorParent;
class PageDef;
class PageItemDef;
class SizedDrawingTools;
class TextItemDef;

/// The canvas's control id in the editor page's dialog.
inline constexpr int32_t kPageCanvasId = 128;

/// Bits of the canvas's pending work: rebuild the tools, background, hit
/// map and model; redraw the items; repaint the window.
enum ViewEditorqnRefresh : int32_t {
  kPageRefreshInvalidate = 0x04,
  kPageRefreshRedraw = 0x10,
  kPageRefreshRebuild = 0x20,
};

/// The editor page's commands to the canvas.
class ViewEditorqn : public FormControl {
public:
  /// Shows the page (null: none); drops a drag in progress and rebuilds.
  virtual void SetPage(PageDef *page) = 0;
  /// 0 plain editing, 1 to 22 place an item of that kind; any other value
  /// is a tool that places nothing and only ends at the next press.
  virtual void SetTool(int32_t tool) = 0;
  virtual bool Paste() = 0;
  virtual bool Delete() = 0;
  virtual void Copy() = 0;
  virtual bool Cut() = 0;
  /// Rebuilds when the page's scale, size or background colour differ
  /// from those of the last rebuild.
  virtual void CheckPage() = 0;
  virtual void AlignCenterVertically() = 0;
  virtual void AlignCenterHorizontally() = 0;
  virtual void DistributeHorizontally() = 0;
  virtual void DistributeVertically() = 0;
  virtual void AlignTop() = 0;
  virtual void AlignBottom() = 0;
  virtual void AlignRight() = 0;
  /// The clicked items are selected again after the sizes changed.
  virtual void SameHeight() = 0;
  virtual void SameWidth() = 0;
  virtual void AlignLeft() = 0;
  /// The page's 50 ms timer.
  virtual void Tick() = 0;
};

/// What the canvas asks of its owner.
class ViewqnParent : public FormControlParent {
public:
  /// A placement ended: the owner presses its Pointer button again.
  virtual void ToolDone() = 0;
  virtual void CloseEditorPage() = 0;
  virtual void CanvasResized() = 0;
  /// The hovered item's information text and the page's left edge in the
  /// control.
  virtual void ShowItemText(const char *text, int32_t x) = 0;
};

class ViewqnFactory : public CctrlFactory {
public:
  Cctrl *create(int32_t id, CctrlWidget *window, intptr_t createData) override;
};

/// Registers the canvas's factory for control 128 (once per program).
void RegisterViewEditorqnFactory();

/// The cursor resource of a tool; 0 (the arrow) for the tools without one.
int32_t PageToolCursor(int32_t tool);

/// The item dialogs a double click opens beside the link picker and the
/// graph's curve finder: a text item's, an image item's, a group box's
/// caption and the item properties of every other kind. Each edits the
/// item in place and tells the canvas through its ItemEditorParent. They
/// are the page editor's item dialogs; tests put their own in their place,
/// and one that is not set opens nothing.
struct PageItemDialogs {
  std::function<void(Form *parent, ItemEditorParent *owner, TextItemDef &item)> text;
  std::function<void(Form *parent, ItemEditorParent *owner, ImgItemDef &item, SizedDrawingTools *tools)> image;
  std::function<void(Form *parent, ItemEditorParent *owner, GroupBoxItemDef &item)> groupBox;
  std::function<void(Form *parent, ItemEditorParent *owner, PageItemDef &item)> properties;
};
PageItemDialogs &ThePageItemDialogs();
