// ItemDef: the item definitions that tell the forms framework what to do with
// a dialog's controls beyond what the dialog resource says (initial lists,
// images, ranges, embedded dialogs, anchor flags). A dialog takes a
// null-terminated table of pointers to them; the tables are static.
#pragma once

#include <cstdint>

/// Anchor flags: how a control follows the dialog when it is resized.
enum AnchorFlags : uint32_t {
  kAnchorFollowBottom = 1,
  kAnchorStretchVertical = 2,
  kAnchorFollowRight = 4,
  kAnchorStretchHorizontal = 8,
};

/// Item-definition kinds.
enum ItemDefKind : int32_t {
  kAnyItemDef = 1,
  kFormItemDef = 2,
  kScrlSectDef = 3,
  kScrlSectDef2 = 4,
  kMultiLineGroupDef = 5,
  kEditItemDef = 6,
  kButtonItemDef = 7,
  kRadioGrpDef = 8,
  kListItemDef = 9,
  kTreeItemDef = 10,
  kComboItemDef = 11,
  kListBoxItemDef = 12,
  kProgressItemDef = 13,
  kUpDownItemDef = 14,
  kFrameItemDef = 15,
  kTabItemDef = 16,
  kScrlBarItemDef = 17,
  kToolBarItemDef = 18,
  kSliderItemDef = 19,
  kCctrlItemDef = 20,
};

class ItemDef {
public:
  ItemDef(int32_t id, int32_t kind, uint32_t anchor) : id_(id), kind_(kind), anchor_(anchor) {}
  virtual ~ItemDef() = default;

  /// True when the definition is for that control id.
  virtual bool matches(int32_t controlId) const { return controlId == id_; }
  virtual bool iskind(int32_t kind) const { return kind == kind_; }
  virtual uint32_t anchor() const { return anchor_; }

  int32_t id() const { return id_; }
  int32_t kind() const { return kind_; }

protected:
  int32_t id_;
  int32_t kind_;
  uint32_t anchor_;
};

/// Anchor flags for any control.
class AnyItemDef : public ItemDef {
public:
  AnyItemDef(int32_t id, uint32_t anchor = 0) : ItemDef(id, kAnyItemDef, anchor) {}
};

/// The dialog itself, matched against its resource id: its icons and anchor.
class FormItemDef : public ItemDef {
public:
  FormItemDef(int32_t id, int32_t bigIcon, int32_t smallIcon, uint32_t anchor = 0)
      : ItemDef(id, kFormItemDef, anchor), bigIcon(bigIcon), smallIcon(smallIcon) {}
  int32_t bigIcon;
  int32_t smallIcon;
};

/// Scroll section with tab-separated column headers.
class ScrlSectDef : public ItemDef {
public:
  ScrlSectDef(int32_t id, const char *headers, uint32_t anchor = 0)
      : ItemDef(id, kScrlSectDef, anchor), headers(headers ? headers : "") {}
  const char *headers;
};

/// One column of a scroll section with a header table.
struct ScrlSectHeader {
  const char *text;
  int32_t width;      ///< pixels
  int32_t templateId; ///< template control of the column
  int32_t lineId;     ///< id given to the column's line controls
};

/// Scroll section with a null-terminated table of column entries.
class ScrlSectDef2 : public ItemDef {
public:
  ScrlSectDef2(int32_t id, const ScrlSectHeader *const *headers, uint32_t anchor = 0)
      : ItemDef(id, kScrlSectDef2, anchor), headers(headers) {}
  const ScrlSectHeader *const *headers;
};

class MultiLineGroupDef : public ItemDef {
public:
  MultiLineGroupDef(int32_t id, int32_t value, uint32_t anchor = 0)
      : ItemDef(id, kMultiLineGroupDef, anchor), value(value) {}
  int32_t value; ///< not used
};

class EditItemDef : public ItemDef {
public:
  static constexpr int32_t kReportEveryChange = 1;
  EditItemDef(int32_t id, int32_t flags, uint32_t anchor = 0) : ItemDef(id, kEditItemDef, anchor), flags(flags) {}
  int32_t flags;
};

/// Push button: image and disabled image; check box and radio button:
/// unchecked and checked images.
class ButtonItemDef : public ItemDef {
public:
  ButtonItemDef(int32_t id, int32_t image, int32_t image2, uint32_t anchor = 0)
      : ItemDef(id, kButtonItemDef, anchor), image(image), image2(image2) {}
  int32_t image;
  int32_t image2;
};

/// A radio group from its first to its last id (either order); the id field
/// keeps the first id given.
class RadioGrpDef : public ItemDef {
public:
  RadioGrpDef(int32_t firstId, int32_t lastId, uint32_t anchor = 0)
      : ItemDef(firstId, kRadioGrpDef, anchor), low(firstId < lastId ? firstId : lastId),
        high(firstId < lastId ? lastId : firstId) {}
  bool matches(int32_t controlId) const override { return controlId >= low && controlId <= high; }
  int32_t low;
  int32_t high;
};

/// List view: tab-separated column headers, icon size and the icon id lists
/// (0-terminated; a missing list is an empty one).
class ListItemDef : public ItemDef {
public:
  ListItemDef(int32_t id, const char *headers, int32_t iconSize, const int32_t *icons = nullptr,
              const int32_t *overlays = nullptr, const int32_t *states = nullptr, uint32_t anchor = 0)
      : ItemDef(id, kListItemDef, anchor), headers(headers ? headers : ""), iconSize(iconSize),
        icons(icons ? icons : kEmpty), overlays(overlays ? overlays : kEmpty), states(states ? states : kEmpty) {}
  const char *headers;
  int32_t iconSize; ///< 0 or less: the system's icon size
  const int32_t *icons;
  const int32_t *overlays;
  const int32_t *states;

private:
  static constexpr int32_t kEmpty[] = {0};
};

/// Tree view: a strip of images in one bitmap, or a list of icon ids.
class TreeItemDef : public ItemDef {
public:
  TreeItemDef(int32_t id, int32_t bitmap, int32_t imageCount, uint32_t anchor = 0)
      : ItemDef(id, kTreeItemDef, anchor), bitmap(bitmap), imageCount(imageCount), icons(kEmpty) {}
  TreeItemDef(int32_t id, const int32_t *icons, uint32_t anchor = 0)
      : ItemDef(id, kTreeItemDef, anchor), bitmap(0), imageCount(0), icons(icons ? icons : kEmpty) {}
  int32_t bitmap;
  int32_t imageCount; ///< 0 for the icon-list form
  const int32_t *icons;

private:
  static constexpr int32_t kEmpty[] = {0};
};

/// Combo box with its initial entries (null-terminated list).
class ComboItemDef : public ItemDef {
public:
  ComboItemDef(int32_t id, const char *const *strings, uint32_t anchor = 0)
      : ItemDef(id, kComboItemDef, anchor), strings(strings) {}
  const char *const *strings;
};

/// List box with its initial entries (null-terminated list).
class ListBoxItemDef : public ItemDef {
public:
  ListBoxItemDef(int32_t id, const char *const *strings, uint32_t anchor = 0)
      : ItemDef(id, kListBoxItemDef, anchor), strings(strings) {}
  const char *const *strings;
};

class ProgressItemDef : public ItemDef {
public:
  ProgressItemDef(int32_t id, int32_t minimum, int32_t maximum, int32_t step, uint32_t anchor = 0)
      : ItemDef(id, kProgressItemDef, anchor), minimum(minimum), maximum(maximum), step(step) {}
  int32_t minimum, maximum, step;
};

class UpDownItemDef : public ItemDef {
public:
  UpDownItemDef(int32_t id, int32_t lower, int32_t upper, uint32_t anchor = 0)
      : ItemDef(id, kUpDownItemDef, anchor), lower(lower), upper(upper) {}
  int32_t lower, upper;
};

/// Gray-frame static that hosts the dialog of that resource id.
class FrameItemDef : public ItemDef {
public:
  FrameItemDef(int32_t id, int32_t dialogId, uint32_t anchor = 0)
      : ItemDef(id, kFrameItemDef, anchor), dialogId(dialogId) {}
  int32_t dialogId;
};

/// Tab control: tab-separated captions and the page dialog ids (0-terminated, may be null).
class TabItemDef : public ItemDef {
public:
  TabItemDef(int32_t id, const char *captions, const int32_t *pages, uint32_t anchor = 0)
      : ItemDef(id, kTabItemDef, anchor), captions(captions ? captions : ""), pages(pages) {}
  const char *captions;
  const int32_t *pages;
};

class ScrlBarItemDef : public ItemDef {
public:
  ScrlBarItemDef(int32_t id, int32_t maximum, int32_t page, uint32_t anchor = 0)
      : ItemDef(id, kScrlBarItemDef, anchor), maximum(maximum), page(page) {}
  int32_t maximum, page;
};

/// Toolbar: bitmap (99 or less: a standard set), image count, button
/// strings and a null-terminated list of button sets.
class ToolBarItemDef : public ItemDef {
public:
  ToolBarItemDef(int32_t id, int32_t bitmap, int32_t imageCount, const char *strings,
                 const int32_t *const *buttonSets, uint32_t anchor = 0)
      : ItemDef(id, kToolBarItemDef, anchor), bitmap(bitmap), imageCount(imageCount), strings(strings),
        buttonSets(buttonSets) {}
  int32_t bitmap;
  int32_t imageCount;
  const char *strings;
  const int32_t *const *buttonSets;
};

/// Track bar: flags (1 = report while the thumb is dragged), range, tick
/// frequency and page size.
class SliderItemDef : public ItemDef {
public:
  static constexpr int32_t kLive = 1;
  SliderItemDef(int32_t id, int32_t flags, int32_t minimum, int32_t maximum, int32_t tickAndPage,
                uint32_t anchor = 0)
      : ItemDef(id, kSliderItemDef, anchor), flags(flags), minimum(minimum), maximum(maximum),
        tickAndPage(tickAndPage) {}
  int32_t flags, minimum, maximum, tickAndPage;
};

/// Custom control with the parameter handed to it.
class CctrlItemDef : public ItemDef {
public:
  CctrlItemDef(int32_t id, intptr_t parameter, uint32_t anchor = 0)
      : ItemDef(id, kCctrlItemDef, anchor), parameter(parameter) {}
  intptr_t parameter;
};

/// The first definition of a null-terminated table that matches the id, or null.
const ItemDef *FindItemDef(const ItemDef *const *table, int32_t controlId);
