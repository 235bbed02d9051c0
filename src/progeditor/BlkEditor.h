// The block editors: one modeless dialog class (FncBlkEditor) serves every
// block type; what makes an editor specific is its dialog resource and its
// ordered list of editor helpers, each binding a few controls to one field
// group of the block definition. Every dialog event goes to the helpers in
// list order and the first that takes it ends its routing. Edits are written
// into the block as the controls report them; there is no OK and no undo.
// The block editor manager (BlkEditorMgr) builds the editor of a block type
// from its table, caches it per (type, model), places it beside the clicked
// point and keeps at most one editor on screen.
#pragma once

#include "base/RefHolder.h"
#include "forms/Form.h"
// The editors' control ids (namespace blockeditor), named in the script.
#include "resources/quillon/blockeditors_ids.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DeviceDef;
class FncBlkDef;
class FormValue;
struct BlkInput;
struct BlkTimeInput;
struct Name16;

/// The program page's callback for the editors.
class BlkEditorMgrParent {
public:
  /// A block definition was changed through an editor: the page rebuilds its
  /// model and redraws the canvas.
  virtual void BlockEdited() = 0;

protected:
  ~BlkEditorMgrParent() = default;
};

class FncBlkEditor;

/// Binds a group of an editor's controls to a group of fields of the block.
class EditorHelper {
public:
  virtual ~EditorHelper() = default;

  virtual void SetForm(FncBlkEditor *form) { this->form = form; }
  /// Binds the helper to the block; every helper's own Attach ends with Show.
  virtual void Attach(FncBlkDef & /*block*/) {}
  /// Fills the helper's controls from the block.
  virtual void Show() {}
  virtual bool BlockPicked(int32_t /*blockIndex*/) { return false; }
  virtual bool Action(int32_t /*id*/) { return false; }
  virtual bool newvalue(int32_t /*id*/, FormValue * /*value*/, int32_t /*sx*/) { return false; }
  virtual bool newselect(int32_t /*id*/, int32_t /*sx*/, int32_t /*select*/) { return false; }
  virtual bool newfocus(int32_t /*id*/, int32_t /*gained*/) { return false; }
  /// True for a control that only changes what the editor shows, never the
  /// block: it stays usable in a read-only editor, and its selections reach
  /// the helpers there too.
  virtual bool SeesWhileReadOnly(int32_t /*id*/) const { return false; }

  /// Stores the device, then attaches the block.
  void AttachTo(DeviceDef &device, FncBlkDef &block);
  /// Tells the editor's parent that a field the canvas draws changed.
  void NotifyChanged();

protected:
  bool ReadOnly() const;
  /// The number typed for a field that holds lowest to highest (whole
  /// numbers only when whole is set), read as TypedNumberIn reads it; a
  /// blank text gives blank, or is refused as no number when the field has
  /// no blank value (blank empty). A refused number shows the helper's
  /// fields again and gives nothing.
  std::optional<double> TypedFor(const FormValue &value, double lowest, double highest, bool whole,
                                 std::optional<double> blank);

  DeviceDef *device = nullptr;
  FncBlkEditor *form = nullptr;
};

/// A field group of a block, found in the block as the helper attaches:
/// null when the block is not of the class the field belongs to.
template <typename T> using BlockField = std::function<T *(FncBlkDef &)>;

namespace blockfield_detail {
template <typename M> struct MemberOf;
template <typename C, typename T> struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};
} // namespace blockfield_detail

/// The field a member pointer names, in blocks of the member's class.
template <auto Member, typename T = typename blockfield_detail::MemberOf<decltype(Member)>::Type>
BlockField<T> FieldOf() {
  using C = typename blockfield_detail::MemberOf<decltype(Member)>::Class;
  return [](FncBlkDef &block) -> T * {
    auto *owner = dynamic_cast<C *>(&block);
    return owner ? &(owner->*Member) : nullptr;
  };
}

/// The block editor dialog.
class FncBlkEditor : public Form {
public:
  /// Builds the dialog from the resource as an owned window of owner; the
  /// editor owns the helpers and stays hidden until the first ShowEditor.
  FncBlkEditor(int32_t resourceId, const ItemDef *const *defs, Form *owner, BlkEditorMgrParent *parent,
               std::vector<std::unique_ptr<EditorHelper>> helpers);
  ~FncBlkEditor() override;

  /// Binds every helper, in list order, to the block of the device; the
  /// editor keeps the block so it can tell when the device drops it. The
  /// helpers attach knowing whether the editor is read-only.
  void AttachBlock(DeviceDef &device, const RefHolder<FncBlkDef> &block, bool readOnly = false);
  /// Enables the common controls unless read-only, shows every helper's
  /// fields and shows the window.
  void ShowEditor(bool readOnly);
  void HideEditor();
  /// Closes the editor as its close button does, but without any question
  /// or warning to the user (the page closes it so when it binds another
  /// device).
  void CloseQuietly();
  /// True while CloseQuietly closes the editor.
  bool ClosingQuietly() const { return closingQuietly_; }
  bool IsHidden() const { return hidden_; }
  bool IsReadOnly() const { return readOnly_; }
  /// Offers a block picked on the canvas to the helpers in list order.
  bool BlockPicked(int32_t blockIndex);
  /// Shows every helper's fields again.
  void RefreshAll();
  BlkEditorMgrParent *Parent() const { return parent_; }
  /// The block the editor is attached to, while it is still in its device.
  FncBlkDef *AttachedBlock() const;
  int32_t HelperCount() const { return static_cast<int32_t>(helpers_.size()); }
  EditorHelper *Helper(int32_t index) const { return helpers_.at(static_cast<size_t>(index)).get(); }

  // ---- Form ----
  bool Action(int32_t id) override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
  void newfocus(int32_t id, int32_t gained) override;
  void timer() override;

private:
  /// False, after hiding the editor, when its block is no longer in its
  /// device: nothing may be written into a block the device has dropped.
  bool StillAttached();
  /// A read-only editor: every control that takes input is disabled but
  /// the ones that close the editor, open its help or only change the view.
  void LockInput();
  /// Enables again what LockInput disabled (before the helpers show, which
  /// set their controls' own states).
  void UnlockInput();
  bool KeepsWhileReadOnly(int32_t id) const;

  std::vector<std::unique_ptr<EditorHelper>> helpers_;
  BlkEditorMgrParent *parent_;
  Form *owner_;
  // Set while the editor is shown: the page closes the editor before its
  // device goes.
  DeviceDef *device_ = nullptr;
  RefHolder<FncBlkDef> block_;
  bool hidden_ = true;
  bool closingQuietly_ = false;
  bool readOnly_ = false;
  /// The controls LockInput disabled.
  std::vector<int32_t> locked_;
};

/// True, after warning and putting the block's register back into its edit,
/// when another block of the device uses one of the registers the block
/// would occupy starting at reg.
bool CheckRegisterInUse(int32_t reg, FncBlkDef &block, DeviceDef &device, Form &form);

/// The range of a 32-bit float field in which it keeps every whole number
/// as typed (above it a float keeps only about seven digits).
inline constexpr double kFloatFieldLimit = 16777216.0;
/// The ranges of the other number fields: a 64-bit float holds any finite
/// number, a 32-bit integer its own range, a TCP port 0 to 65535.
inline constexpr double kDoubleFieldLimit = 1.7976931348623157e308;
inline constexpr double kIntFieldLowest = -2147483648.0;
inline constexpr double kIntFieldHighest = 2147483647.0;
inline constexpr double kPortFieldHighest = 65535.0;

/// The number typed into an edit of a block editor, read whole: the text
/// (spaces aside) must be one number (a whole one when whole is set) from
/// lowest to highest. Otherwise a warning names the valid range and the
/// answer is empty; the caller shows the stored value again.
std::optional<double> TypedNumberIn(Form &form, const FormValue &value, double lowest, double highest,
                                    bool whole);

/// The help page of a block type ("" for a type without one).
const char *BlockHelpTopic(int32_t type);
/// Opens the block type's help page beside the main window's help files;
/// nothing for a type without one.
void ShowBlockHelp(Form &owner, int32_t type);

/// The reserved block names, compared without regard to case.
bool IsReservedBlockName(const char *name);

// ---- the helpers every editor combines ----

/// The common fields: name, register, description, format, flags.
class FncBlkEditorHlp : public EditorHelper {
public:
  /// The second read-only box is kReadOnly2 but in the motion sensor's
  /// editor, whose kReadOnly2 is a sensitivity edit.
  explicit FncBlkEditorHlp(int32_t secondReadOnlyId = blockeditor::kReadOnly2) : readOnly2Id_(secondReadOnlyId) {}
  /// Also gives the name and units edits the lengths the block keeps.
  void SetForm(FncBlkEditor *form) override;
  void Attach(FncBlkDef &block) override;
  void Show() override;
  bool Action(int32_t id) override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;

private:
  void Rename(const char *typed);
  std::vector<uint8_t> Record() const;

  int32_t readOnly2Id_;
  FncBlkDef *block_ = nullptr;
  std::vector<uint8_t> snapshot_;
  /// A formula block's formula as it was attached.
  std::string formulaAttached_;
};

/// Base of the helpers that link a source list to a block: the list's focus
/// and the block picked on the canvas.
class LinkEditorHlp : public EditorHelper {
public:
  bool BlockPicked(int32_t blockIndex) override;
  bool newfocus(int32_t id, int32_t gained) override;

protected:
  LinkEditorHlp(int32_t listId, int32_t anyKindId) : listId_(listId), anyKindId_(anyKindId) {}
  /// Fills the list with "--none--" and the names of the mask's blocks that
  /// are not physical outputs, sorted without regard to case, and selects
  /// source (the first entry when it is blank or not listed).
  void FillList(int32_t mask, const char *source);
  /// The kinds a picked block may be of (63: any).
  virtual int32_t PickMask() const = 0;
  /// Stores a picked block's name (at most 15 characters).
  virtual void Store(const char *name) = 0;

  int32_t listId_;
  int32_t anyKindId_;
  bool listHasFocus_ = false;
};

/// One input link's source name.
class InputEditorHlp : public LinkEditorHlp {
public:
  InputEditorHlp(int32_t listId, int32_t mask, int32_t anyKindId, BlockField<Name16> field);
  void Attach(FncBlkDef &block) override;
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;

protected:
  int32_t PickMask() const override { return 63; }
  void Store(const char *name) override;

private:
  int32_t mask_;
  BlockField<Name16> field_;
  Name16 *source_ = nullptr;
  bool anyKind_ = false;
};

/// Base of the three helpers of a BlkInput parameter.
class BlkInputEditorHlp : public LinkEditorHlp {
protected:
  BlkInputEditorHlp(int32_t listId, int32_t dynId, int32_t anyKindId, int32_t mask, const int32_t *palette,
                    BlockField<BlkInput> field);
  void Attach(FncBlkDef &block) override;
  /// The any-kind box and the list, filled and selected.
  void ShowLink();
  /// Shows and hides the controls by the linked flag.
  virtual void Visibility() = 0;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
  int32_t PickMask() const override;
  void Store(const char *name) override;
  void Enable(int32_t id, bool on);

  int32_t dynId_;
  int32_t mask_;
  const int32_t *palette_;
  BlockField<BlkInput> field_;
  BlkInput *input_ = nullptr;
};

/// An analog parameter: a constant edit, or a source when "Dyn" is checked.
class ParameterEditorHlp : public BlkInputEditorHlp {
public:
  ParameterEditorHlp(int32_t constId, int32_t listId, int32_t dynId, int32_t anyKindId, BlockField<BlkInput> field);
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;

protected:
  void Visibility() override;

private:
  int32_t constId_;
};

/// A digital parameter: ON and OFF radios, or a source when "Dyn" is
/// checked; with an enable check box whose byte, when 0, hides it all.
class ParameterEditorHlpD : public BlkInputEditorHlp {
public:
  ParameterEditorHlpD(int32_t onId, int32_t offId, int32_t listId, int32_t dynId, int32_t anyKindId,
                      BlockField<BlkInput> field, int32_t enableId = 0, BlockField<uint8_t> enable = {});
  void Attach(FncBlkDef &block) override;
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;

protected:
  void Visibility() override;

private:
  int32_t onId_, offId_, enableId_;
  BlockField<uint8_t> enableField_;
  uint8_t *enable_ = nullptr;
};

/// A digital parameter shown as one check box, or a source when "Dyn" is
/// checked, with its "on" and "off" labels.
class ToggleParameterEditorHlp : public BlkInputEditorHlp {
public:
  ToggleParameterEditorHlp(int32_t checkId, int32_t listId, int32_t dynId, int32_t anyKindId, int32_t onLabelId,
                           int32_t offLabelId, BlockField<BlkInput> field);
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;

protected:
  void Visibility() override;

private:
  int32_t checkId_, onLabelId_, offLabelId_;
};

/// A 32-bit flag on a check box.
class ToggleEditorHlp : public EditorHelper {
public:
  ToggleEditorHlp(int32_t checkId, BlockField<int32_t> field);
  void Attach(FncBlkDef &block) override;
  void Show() override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;

private:
  int32_t checkId_;
  BlockField<int32_t> field_;
  int32_t *flag_ = nullptr;
};

/// The time unit of a time parameter on three radios: 0 hours, 1 minutes,
/// 2 seconds. The value is not converted.
class HMSEditorHlp : public EditorHelper {
public:
  HMSEditorHlp(int32_t hoursId, int32_t minutesId, int32_t secondsId, BlockField<BlkTimeInput> field);
  void Attach(FncBlkDef &block) override;
  void Show() override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;

private:
  int32_t ids_[3];
  BlockField<BlkTimeInput> field_;
  BlkTimeInput *input_ = nullptr;
};

// ---- the manager ----

class BlkEditorMgr {
public:
  virtual ~BlkEditorMgr() = default;
  /// Opens the editor of the device's block: x and y are relative to the
  /// owner form's top-left corner; the editor's right edge is put there,
  /// centred on it vertically. Nothing for a missing block or an unknown type.
  virtual void EditBlock(int32_t x, int32_t y, DeviceDef &device, int32_t blockIndex, bool readOnly) = 0;
  /// Closes the visible editor as its own close command does.
  virtual void CloseEditor() = 0;
  /// Offers a block picked on the canvas to the visible editor.
  virtual bool BlockPicked(int32_t blockIndex) = 0;
  /// The editor last shown (visible or not), or null.
  virtual FncBlkEditor *CurrentEditor() = 0;
};

std::unique_ptr<BlkEditorMgr> CreateBlkEditorMgr(Form &owner, BlkEditorMgrParent &parent);

/// Builds the editor of the block's type, or null for a type without one.
std::unique_ptr<FncBlkEditor> MakeBlockEditor(DeviceDef &device, int32_t blockIndex, Form &owner,
                                              BlkEditorMgrParent &parent);

/// The dialog resource of a block type's editor, 0 for a type without one.
int32_t BlockEditorDialog(int32_t type);
