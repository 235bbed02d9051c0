#include "pageeditor/DevHistqn.h"

#include "base/MsgBase.h"
#include "forms/Cctrl.h"
#include "forms/CctrlWidget.h"
#include "forms/DrawContext.h"
#include "graphics/GrHistItem.h"
#include "graphics/SizedDrawingTools.h"

#include <memory>
#include <utility>

namespace {

/// The point-path level the item starts a hovered curve's label at: 4 shows
/// no path above the curve (the page is about one device already).
constexpr int32_t kLabelLevel = 4;

/// A drag of the plot: moves and the release go to the item, which stays
/// owned by the control.
class HistDragProcessor final : public DragProcessor {
public:
  explicit HistDragProcessor(GrHistItem *item) : item_(item) {}
  void Drag(int32_t x, int32_t y) override { item_->MouseMove(x, y); }
  void Drop(int32_t x, int32_t y) override { item_->LButtonUp(x, y); }

private:
  GrHistItem *item_;
};

class DevHistqnImpl final : public DevHistqn, public Cctrl, public GrHistItemParent, public MsgBase {
public:
  DevHistqnImpl(CctrlWidget *window, GrHistItemMaker maker)
      : Cctrl(window), MsgBase("DevHistqn"), maker_(std::move(maker)) {
    if (!maker_)
      maker_ = [](SizedDrawingTools *tools, int32_t width, int32_t height, const HistTimeWindow &window,
                  int32_t id, GrHistItemParent *parent, int32_t labelLevel) {
        return CreateGrHistItem(tools, width, height, window, id, parent, labelLevel);
      };
  }

  /// The drag goes first, as it points into the item; the parameters are
  /// the owner's and only the list goes.
  ~DevHistqnImpl() override {
    EndCapture();
    drag_.reset();
    parameters_.clear();
    item_.reset();
    tools_.reset();
  }

  // ------------------------------------------------------------ DevHistqn
  void SetTimeWindow(HistTimeWindow window) override {
    window_ = window;
    if (item_)
      item_->SetTimeWindow(window_);
    pending_ |= kHistPendRedraw;
  }
  void SetTrendParms(std::vector<HistqnParm *> parameters) override {
    parameters_ = std::move(parameters);
    if (item_) {
      item_->SetCurves(parameters_);
      item_->RefreshData();
    }
    pending_ |= kHistPendRedraw;
  }
  void RefreshCurves() override {
    if (item_)
      item_->RefreshData();
    pending_ |= kHistPendRedraw;
  }
  void Update() override { ProcessPending(); }
  void UpdateNow() override { ProcessPending(); }

  uint32_t Pending() const override { return pending_; }
  GrHistItem *GetItem() const override { return item_.get(); }
  SizedDrawingTools *GetTools() const override { return tools_.get(); }
  const HistTimeWindow &GetTimeWindow() const override { return window_; }
  bool Dragging() const override { return drag_ != nullptr; }
  bool Capturing() const override { return capturing_; }

  // ---------------------------------------------------------------- Cctrl
  /// The form and the creation value are kept as every control does; the
  /// trend control does not use them.
  void attach(Form *form, intptr_t parameter) override {
    form_ = form;
    attachParameter_ = parameter;
  }
  Form *AttachedForm() const { return form_; }
  intptr_t AttachParameter() const { return attachParameter_; }
  void do_resize(int32_t width, int32_t height) override {
    if (width == width_ && height == height_)
      return;
    width_ = width;
    height_ = height;
    pending_ |= kHistPendTools;
    if (owner_)
      owner_->ControlResized();
  }
  void paint(DrawContext &dc) override {
    if (!tools_ || !tools_->GetBackDC())
      return;
    dc.bitblt(tools_->ToDeviceX(0), tools_->ToDeviceY(0), tools_->GetBackWidth(), tools_->GetBackHeight(),
              *tools_->GetBackDC(), 0, 0);
  }
  void key(int32_t, int32_t pressed, int32_t) override {
    if (pressed)
      ProcessPending();
  }
  void character(int32_t) override { ProcessPending(); }
  void mouse(int32_t kind, int32_t state, int32_t x, int32_t y, int32_t flags) override {
    // The second press of a quick pair comes as a double click: it is a
    // press all the same (two clicks on zoom in zoom in twice).
    if (kind == kMouseLeft && (state == 1 || state == 2)) {
      if (item_ && item_->LButtonDown(x, y, flags)) {
        pending_ |= kHistPendRedraw;
        drag_ = std::make_unique<HistDragProcessor>(item_.get());
      }
      if (drag_)
        BeginCapture();
    } else if (kind == kMouseLeft && state == 0) {
      if (drag_) {
        std::unique_ptr<DragProcessor> drag = std::move(drag_);
        drag->Drop(x, y);
        EndCapture();
      }
    } else if (kind == kMouseMove || kind == kMouseEnter) {
      // The framework reports the first move inside the window as the entry.
      if (drag_)
        drag_->Drag(x, y);
      else if (item_ && item_->MouseHover(x, y))
        pending_ |= kHistPendRedraw;
    }
    ProcessPending();
  }
  FormControl *getcontrol(FormControlParent *parent) override {
    owner_ = dynamic_cast<DevHistqnParent *>(parent);
    return static_cast<DevHistqn *>(this);
  }

  // ------------------------------------------------------ GrHistItemParent
  bool ItemEvent(int32_t, int32_t code) override {
    if (code != 0)
      return false;
    pending_ |= kHistPendRedraw;
    return true;
  }
  void WindowChanged(int32_t, HistTimeWindow window) override {
    window_ = window;
    pending_ |= kHistPendRedraw;
    if (owner_)
      owner_->TimeWindowChanged(&window_);
    else
      RMsg("a new time window without an owner to fetch it");
  }

private:
  /// Each step replaces the whole word, so a rebuild always ends in a fresh
  /// drawing and an invalidation.
  void ProcessPending() {
    if (pending_ & kHistPendTools) {
      pending_ = kHistPendItem;
      tools_.reset(CreatePageDrawingTools(nullptr, width_, height_, width_, height_, 1.0));
      tools_->ClearBack();
    }
    if (pending_ & kHistPendItem) {
      pending_ = kHistPendRedraw;
      // A drag points into the item it began on.
      drag_.reset();
      EndCapture();
      item_.reset(maker_(tools_.get(), width_, height_, window_, 0, this, kLabelLevel));
      if (item_) {
        item_->SetCurves(parameters_);
        item_->RefreshData();
      }
    }
    if (pending_ & kHistPendRedraw) {
      if (tools_) {
        tools_->ClearBack();
        if (item_)
          item_->Draw(tools_->GetBackDC(), 0, 0, false, false);
      }
      pending_ = kHistPendRepaint;
    }
    if (pending_ & kHistPendOverlay) {
      if (tools_ && item_)
        item_->Draw(tools_->GetBackDC(), 0, 0, false, false);
      pending_ = kHistPendRepaint;
    }
    if (pending_ & kHistPendRepaint) {
      if (window)
        window->update();
      pending_ = 0;
    }
  }

  void BeginCapture() {
    capturing_ = true;
    if (window && window->isVisible())
      window->grabMouse();
  }
  void EndCapture() {
    if (!capturing_)
      return;
    capturing_ = false;
    if (window && window->isVisible())
      window->releaseMouse();
  }

  GrHistItemMaker maker_;
  Form *form_ = nullptr;
  intptr_t attachParameter_ = 0;
  DevHistqnParent *owner_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::unique_ptr<SizedDrawingTools> tools_;
  std::unique_ptr<GrHistItem> item_;
  HistTimeWindow window_;
  std::vector<HistqnParm *> parameters_;
  std::unique_ptr<DragProcessor> drag_;
  uint32_t pending_ = kHistPendTools;
  bool capturing_ = false;
};

class HistoryqnFactory final : public CctrlFactory {
public:
  Cctrl *create(int32_t, CctrlWidget *window, intptr_t) override { return CreateDevHistqn(window); }
};

} // namespace

Cctrl *CreateDevHistqn(CctrlWidget *window, GrHistItemMaker maker) {
  return new DevHistqnImpl(window, std::move(maker));
}

void RegisterDevHistqnFactory(int32_t id) {
  static HistoryqnFactory factory;
  RegisterCctrlFactory(&factory, id);
}
