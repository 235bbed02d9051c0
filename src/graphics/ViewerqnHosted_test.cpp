// The viewer control in a form, showing a page of a small project whose
// points a hosted controller with a simulated comm serves: the real data
// manager reads them through the run time on its own thread.
#include "graphics/Viewerqn.h"

#include "blocks/AVFncBlkDef.h"
#include "forms/Cctrl.h"
#include "forms/CctrlWidget.h"
#include "forms/Form.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/GrValueItems.h"
#include "graphics/SizedDrawingTools.h"
#include "pages/PageDef.h"
#include "pages/PointItemDef.h"
#include "platform/ResourceScript.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "runtime/CommRTFactories.h"
#include "runtime/ControllerRTLocal.h"
#include "simulator/SimulatorFactories.h"
#include "simulator/UDPMyIP.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <QDir>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

// Form and viewer find each other through ids: this one only names the dialog, while the control
// inside it carries kViewerqnControlId, the id its factory is registered for.
constexpr int32_t kViewerDialog = 4990;

// Time for the graphic items, which moves only when a test advances it, so a tool tip's delay
// passes without real waiting. It is a global that is not set back between tests, so use it for
// differences and not for absolute times.
FILETIME tipNow = FileTimeFromHalves(0, 0x01DB0000);
FILETIME TipClock() { return tipNow; }

/// A dialog of 400 × 300 dialog units holding the viewer control.
DialogResource ViewerDialog() {
  DialogResource d;
  d.id = kViewerDialog;
  d.cx = 400;
  d.cy = 300;
  d.style = 0x80000000u | 0x10000000u | 0x00C00000u; // popup, visible, caption
  d.caption = "Viewer";
  ControlResource c;
  c.className = "formcctrl";
  c.id = kViewerqnControlId;
  c.style = 0x40000000u | 0x10000000u; // child, visible
  c.x = 0;
  c.y = 0;
  c.cx = 400;
  c.cy = 300;
  d.controls.push_back(c);
  return d;
}

// Plays both roles the viewer needs: the form that holds the control and the owner passed to
// getcontrol. OpenPage only records the name, so following a link leaves the shown page in place.
class ViewerHost : public Form, public ViewerqnParent {
public:
  ViewerHost() : Form(ViewerDialog(), nullptr, nullptr) {}
  void OpenPage(const char *name) override { opened = name; }
  const char *GetTitle() override { return "Main"; }
  std::string opened;
};

/// The project's pages find their blocks in the open project.
class ProjectPages : public PageDefParent {
public:
  void PageDefChanged() override {}
  FncBlkDef *GetBlockByCord(const Cord &cord) override {
    // The project manager is a global that the fixture creates and drops, so a lookup without one
    // gives null.
    return theProjectMgr ? theProjectMgr->GetBlockByCord(cord) : nullptr;
  }
};

// Builds the project Main / RS485 / device 3 with the blocks SAT, RAT and Fan. The control
// factories, item clock, run-time factories and project manager are process-wide, so the
// destructor has to undo what the constructor installs.
class ViewerHostedTest : public ::testing::Test {
protected:
  ViewerHostedTest() {
    EnsureFormsApplication();
    // Registration counts once per id, so the table is emptied first and the viewer's factory is
    // the one in it.
    ClearCctrlFactories();
    RegisterViewerqn(kViewerqnControlId);
    savedClock_ = SetGrItemClock(TipClock);
    ClearUDPMyIP();
    InstallSimulatorFactories();
    ControllerRTFactories factories;
    factories.CreateControllerRTLocal = [](ControllerDef &controller, int32_t) -> ControllerRT * {
      return CreateControllerRTLocal(controller, false);
    };
    SetControllerRTFactories(factories);
    theProjectMgr.reset(CreateProjectMgr());
    RefHolder<ControllerDef> main = CreateControllerDef(kControllerHosted, false, "Main");
    RefHolder<CommDef> comm = CreateCommDef(kPortSimulated, false, "RS485");
    main->InsertComm(comm, -1);
    // The 3 is the device number that Point() repeats; change both together, or the page's points
    // no longer find their blocks.
    RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "AHU", 3, 0);
    for (const char *name : {"SAT", "RAT", "Fan"}) {
      RefHolder<FncBlkDef> block(new AVFncBlkDef(name));
      // One decimal, which is why 55.5 is later expected as the text "55.5".
      block->Format.Set("degF", 1, 0.0f, 120.0f);
      device->AddBlock(block);
    }
    comm->InsertDevice(device, -1);
    // A plain pointer: the project holds the device once the local holders are gone, so it must
    // not be used after theProjectMgr is reset.
    device_ = device.get();
    theProjectMgr->AddController(main);
  }
  ~ViewerHostedTest() override {
    // The project goes first, while the factories its run time was made with are still installed.
    theProjectMgr.reset();
    SetControllerRTFactories(ControllerRTFactories());
    SetCommRTFactories(savedComms_);
    SetGrItemClock(savedClock_);
    ClearCctrlFactories();
  }

  // Addresses a block by its names, as page items and project lookups do; Block() gives the form
  // the run time takes.
  static Cord Point(const char *block) {
    Cord c;
    c.Set("Main", "RS485", 3, block);
    return c;
  }

  /// The run time's address of a block (with its index).
  Cord Block(const char *name) const {
    Cord c;
    device_->GetBlockCord(c, device_->FindBlockIndex(name));
    return c;
  }

  DeviceDef *device_ = nullptr;
  // Initialised before the constructor's body runs, so it holds the comm factories from before the
  // simulator's were installed.
  CommRTFactories savedComms_ = GetCommRTFactories();
  GrItemClock savedClock_ = nullptr;
  FormHarness harness;
  ProjectPages pages;
};

TEST_F(ViewerHostedTest, APageOfAHostedControllerShowsItsLiveValues) {
  theProjectMgr->RecreateControllerRT(Point("SAT"));
  ControllerRT *rt = theProjectMgr->GetControllerRT(Point("SAT"));
  ASSERT_NE(rt, nullptr);
  // The values are set in the run time before the page exists, so the items can only get them
  // through the data manager's reads.
  ASSERT_TRUE(rt->DevSetV(Block("SAT"), 55.5f).IsOK());
  ASSERT_TRUE(rt->DevSetV(Block("RAT"), 72.25f).IsOK());
  ASSERT_TRUE(rt->DevSetV(Block("Fan"), 1.0f).IsOK());

  RefHolder<PageDef> page = CreatePageDef(&pages, "AHU");
  // An ASSERT in here leaves only the lambda, not the test. A block that is not found then shows
  // up later as a wrong item count.
  auto add = [&](int32_t kind, int32_t x, int32_t y, const char *name) {
    FncBlkDef *block = theProjectMgr->GetBlockByCord(Point(name));
    ASSERT_NE(block, nullptr) << name;
    RefHolder<PageItemDef> item;
    if (kind == kItemLED)
      item.reset(new DigitalItemDef(page.get(), x, y, 8000, 8000, block, Point(name), false, false, kind));
    else
      item.reset(new AnalogItemDef(page.get(), x, y, 12000, 8000, block, Point(name), false, kind));
    page->InsertItem(item, -1);
  };
  // Insertion order fixes the indices used below: text 0, SAT 1, RAT 2, Fan 3, link 4.
  page->InsertItem(RefHolder<PageItemDef>(new TextItemDef(page.get(), 4000, 3000, 40000, 6000, 16, true,
                                                          "Air Handler 1")), -1);
  add(kItemNumeric, 8000, 20000, "SAT");
  add(kItemBarGraph, 45000, 15000, "RAT");
  add(kItemLED, 80000, 20000, "Fan");
  page->InsertItem(RefHolder<PageItemDef>(new LinkItemDef(page.get(), 8000, 80000, 20000, 6000, "Plant", "Plant")), -1);

  ViewerHost host;
  harness.settle();
  auto *viewer = dynamic_cast<Viewerqn *>(host.getcontrol(kViewerqnControlId, &host));
  ASSERT_NE(viewer, nullptr);
  auto *window = dynamic_cast<CctrlWidget *>(harness.widget(host, kViewerqnControlId));
  ASSERT_NE(window, nullptr);
  viewer->SetPage(page.get());
  // SetPage only marks the items as pending; Refresh builds them, so the count can be checked
  // without a tick.
  viewer->Refresh();
  ASSERT_EQ(viewer->ItemCount(), 5);

  // Ticks until the first pass has reached every point item.
  auto value = [&](int32_t i) { return dynamic_cast<GrPointItem *>(viewer->Item(i)->GetGraphic())->GetValue(); };
  // The reads finish on the manager's thread, so the number of ticks needed is not fixed. The
  // deadline keeps a value that never arrives from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Exact comparison works because 55.5, 72.25 and 1 have exact float forms; a value such as 0.1
  // would need a tolerance.
  while (!(value(1) == 55.5f && value(2) == 72.25f && value(3) == 1.0f) &&
         std::chrono::steady_clock::now() < deadline) {
    viewer->Tick();
    std::this_thread::yield();
  }
  EXPECT_FLOAT_EQ(value(1), 55.5f);
  EXPECT_FLOAT_EQ(value(2), 72.25f);
  EXPECT_FLOAT_EQ(value(3), 1.0f);
  EXPECT_EQ(dynamic_cast<GrValueItem *>(viewer->Item(1)->GetGraphic())->GetShownText(), "55.5");
  // "Main" comes from the host's GetTitle, not from the controller of the same name.
  EXPECT_EQ(viewer->BannerText(), "Main Viewer V636");

  // The hit map's owners; an entered value reaches the device.
  for (int32_t i = 0; i < viewer->ItemCount(); ++i) {
    ViewerPageItem *item = viewer->Item(i);
    const int32_t cx = item->GetX() + item->GetGraphic()->GetWidth() / 2;
    const int32_t cy = item->GetY() + item->GetGraphic()->GetHeight() / 2;
    if (i == 0)
      continue; // a text paints only its letters
    EXPECT_EQ(viewer->ItemAt(cx, cy), i) << i;
  }
  ViewerPageItem *sat = viewer->Item(1);
  // Keys go to the hovered item, so the pointer must be over SAT before anything is typed.
  window->control()->mouse(kMouseMove, 0, sat->GetX() + 4, sat->GetY() + sat->GetGraphic()->GetHeight() / 2, 0);
  ASSERT_EQ(viewer->Hovered(), 1);
  // The carriage return ends the entry and writes it; the digits alone only edit it.
  for (char c : std::string("60\r"))
    window->control()->character(c);
  // No tick runs in between: the item takes the entered value at once instead of waiting for the
  // next read.
  EXPECT_FLOAT_EQ(value(1), 60.0f);
  float stored = 0;
  ASSERT_TRUE(rt->DevGetV(Block("SAT"), &stored).IsOK());
  EXPECT_FLOAT_EQ(stored, 60.0f) << "written with the device's stamps";

  // A tool tip over the bar graph's title, then the picture for review.
  ViewerPageItem *bar = viewer->Item(2);
  bool shown = false;
  // Tries every second pixel until one lies on the title. Each try moves the pointer, advances the
  // item clock two seconds and ticks once; both loops stop at the first tip, so it is still
  // showing when the picture is taken.
  for (int32_t y = 0; y < bar->GetGraphic()->GetHeight() && !shown; y += 2)
    for (int32_t x = 0; x < bar->GetGraphic()->GetWidth() && !shown; x += 2) {
      window->control()->mouse(kMouseMove, 0, bar->GetX() + x, bar->GetY() + y, 0);
      tipNow = FileTimeAddSeconds(tipNow, 2);
      viewer->Tick();
      shown = !viewer->ToolTipText().empty();
    }
  EXPECT_EQ(viewer->ToolTipText(), "RAT");
  const QString folder = QString::fromStdString(testkit::ReviewFolder(QUILLON_REVIEW_DIR));
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(window->grab().save(folder + "/graphics_viewer.png"));

  // The link asks the host for its page.
  dynamic_cast<GrItemParent *>(viewer->Item(4))->ItemEvent(0, kGrEventLink);
  EXPECT_EQ(host.opened, "Plant");
  // The viewer does not own the page. Taking it away drops the items and the data manager while
  // the project and its run time still exist.
  viewer->SetPage(nullptr);
  host.close();
  harness.settle();
}

} // namespace
