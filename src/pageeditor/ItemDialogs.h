// The item dialogs of the page editor: the item properties dialog of every
// point item with the forms it places into itself (point finder, common
// properties, and the analog, digital, alarm, small graph, dynamic text and
// text style forms of the item's kind), the group box caption dialog, the
// text item dialog and the image item dialog. Each runs modally, owned by the
// window of the form it is opened from, which takes no input meanwhile (so no
// second dialog opens on the item and writes older values over newer ones);
// it changes the item in place while it is open and tells the canvas after
// every change (ItemEditorParent::ItemChanged).
#pragma once

#include "pageeditor/PageDialogs.h"
// The ids of the dialogs, forms and controls, named in the script.
#include "resources/quillon/itemdialogs_ids.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class FncBlkDef;
class Form;
class SizedDrawingTools;
class vGroupBoxItemDef;
class vImgItemDef;
class vPointItemDef;
class vTextItemDef;

/// The action the item forms send their dialog after a change.
inline constexpr int32_t kItemPropertiesChanged = 9283473;

/// One entry of the page editor's colour boxes: the name shown and the
/// components of kNamedColors at the same place.
struct ItemColour {
  const char *name;
  int32_t red;
  int32_t green;
  int32_t blue;
};
/// The 14 colours of the text style form, the analog form and the page size
/// dialog; entry 0 "Custom Color" (-1, -1, -1) is any other colour.
const std::array<ItemColour, 14> &ItemColourTable();
/// The entry whose components all equal the colour; 0 ("Custom Color") when
/// none does.
int32_t ItemColourIndex(int32_t red, int32_t green, int32_t blue);

/// The start folder of the image file dialogs for the program's run.
std::string &ImageItemFolder();

/// The name an image is kept under in the project: the SHA-256 of its bytes
/// as 64 upper-case hexadecimal digits and the extension of the image kind.
std::string NamedImageName(const void *bytes, size_t size, int32_t imageKind);

/// Shows a value in an edit of form as the shortest text that reads back
/// the same float ("" for the unset value, -1e37 and below -1e36).
void ShowItemFloat(Form &form, int32_t id, float value);

/// The pixel size of encoded image bytes (PNG, JPEG, GIF); false when they
/// do not decode.
bool ImagePixelSize(const std::vector<uint8_t> &bytes, int32_t &width, int32_t &height);

/// The item properties dialog of a point item (kinds 3-5, 8, 9, 11-22).
void ShowItemProperties(ItemEditorParent *owner, Form *parent, vPointItemDef &item);
/// The group box caption dialog: Close stores the typed caption, Escape
/// leaves it.
void ShowGroupBoxEdit(Form *parent, vGroupBoxItemDef &item);
/// The text item dialog.
void ShowTextEditMain(ItemEditorParent *owner, Form *parent, vTextItemDef &item);
/// The image item dialog; tools are the canvas's (the image's pixel size is
/// turned into page units with them; null keeps pixels).
void ShowImgItemDlg(ItemEditorParent *owner, Form *parent, vImgItemDef &item, SizedDrawingTools *tools);

// ---- the forms placed into a dialog ----

/// The graph properties of a small graph item, a visible child of its parent.
class SmallGraphItemPropertiesForm {
public:
  virtual ~SmallGraphItemPropertiesForm() = default;
  virtual void SubFormMoveShow(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void SubFormShow() = 0;
  virtual void SubFormHide() = 0;
  /// The span in seconds: unchanged unless the user typed a value or chose
  /// another unit, then the whole units shown; units (16 bytes) cut to 15.
  virtual void SubFormGet(float *span, float *minimum, float *maximum, char *units, int32_t *format,
                          uint8_t *useBlockDefs, uint8_t *autoScale) = 0;
  virtual void SubFormSet(float span, float minimum, float maximum, int32_t format, const char *units,
                          uint8_t useBlockDefs, uint8_t autoScale, FncBlkDef *block) = 0;
};
/// The form inside parent, which receives kItemPropertiesChanged; owned by
/// the caller.
SmallGraphItemPropertiesForm *CreateSmallGraphForm(Form *parent);

/// Text, font size, bold and colour; the text "_BLANK_" hides the text edit
/// (a dynamic text's style, whose text comes from its point).
class TextItemPropertiesForm {
public:
  virtual ~TextItemPropertiesForm() = default;
  virtual void SubFormMoveShow(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void SubFormShow() = 0;
  virtual void SubFormHide() = 0;
  virtual void SubFormSet(const char *text, int32_t fontSize, uint8_t bold, int32_t red, int32_t green,
                          int32_t blue) = 0;
  /// text: 256 bytes.
  virtual void SubFormGet(char *text, int32_t *fontSize, uint8_t *bold, int32_t *red, int32_t *green,
                          int32_t *blue) = 0;
};
/// A hidden form inside parent, which receives kItemPropertiesChanged on
/// every change but Bold; owned by the caller.
TextItemPropertiesForm *CreateTextEditForm(Form *parent);
