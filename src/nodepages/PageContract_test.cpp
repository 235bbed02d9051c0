// The contract every node page keeps with its host, over a table of the
// page factories: a page made under a host, loaded with a node, placed,
// hidden and shown, cleared with the empty Cord once the project is gone,
// then shown, hidden, ticked and asked for a clipboard command, and deleted
// through its interface with its form (the leak checker watches).
#include "nodepages/NodePages.h"
#include "nodepages/EspNodeIdent.h"

#include "nodepages/NodePageFixtures_test.h"
#include "shell/MainWindowPages.h"
#include "shell/ProjectTree_test.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace {

struct PageFactory {
  const char *name;
  std::function<AppPage *(Form &host, StartPageParent &owner)> make;
  /// Whether the page keeps the frame of the main window's page area; a
  /// sub-page that its editor places takes the rectangle as it is.
  bool framed = true;
};

// Later pages join this table.
const PageFactory kPages[] = {
    {"start page", [](Form &host, StartPageParent &owner) { return NewStartPageEditor(host, owner); }},
    {"project page", [](Form &host, StartPageParent &) -> AppPage * { return NewProjectDlg(host); }},
    {"I/O device page", [](Form &host, StartPageParent &) -> AppPage * { return CreateIODEVIdent(host); }, false},
    {"comm page", [](Form &host, StartPageParent &) -> AppPage * { return NewCOMMEditor(host); }},
    {"device editor", [](Form &host, StartPageParent &) -> AppPage * { return NewIODEVEditor(host); }},
    {"notes page", [](Form &host, StartPageParent &) -> AppPage * { return CreateIODEVNotes(host); }, false},
    {"history page", [](Form &host, StartPageParent &) -> AppPage * { return CreateIODEVHistory(host); }, false},
    {"Modbus device page", [](Form &host, StartPageParent &) -> AppPage * { return NewMBDEVEditor(host); }},
    {"network controller page",
     [](Form &host, StartPageParent &) -> AppPage * { return CreateControllerDefIdent(host); }},
    {"ESP32 node identity page", [](Form &host, StartPageParent &) -> AppPage * { return NewESPDefIdent(host); }},
    {"ESP32 node editor", [](Form &host, StartPageParent &) -> AppPage * { return NewESPDefEditor(host); }},
    {"network controller editor",
     [](Form &host, StartPageParent &) -> AppPage * { return NewControllerDefEditor(host); }},
};

using PageContractTest = nodepages::NodePageTest;

TEST_F(PageContractTest, EveryPageLivesThroughItsHostsCallsAndGoesWithItsForm) {
  for (const PageFactory &factory : kPages) {
    nodepages::RecordingOwner owner;
    auto project = std::make_unique<projecttree::ScopedProject>();
    projecttree::AddPlant(**project);
    std::unique_ptr<AppPage> page(factory.make(*host, owner));
    ASSERT_NE(page, nullptr) << factory.name;
    Form *form = dynamic_cast<Form *>(page.get());
    ASSERT_NE(form, nullptr) << factory.name << ": a page is a form";
    QWidget *window = form->intl() ? harness.widget(*form, 0) : nullptr;
    auto *node = dynamic_cast<QNDevPage *>(page.get());
    if (node)
      node->setdefcord(projecttree::CordOf("Plant", "radio", 10));
    // A page takes the host's rectangle less the frame of the page area.
    // (The rectangles hold the largest page's dialog.)
    page->place(4, 6, 940, 720);
    const int32_t left = form->left(0), top = form->top(0);
    page->place(14, 26, 1000, 800);
    EXPECT_EQ(form->left(0) - left, 10) << factory.name;
    EXPECT_EQ(form->top(0) - top, 20) << factory.name;
    EXPECT_EQ(form->width(0), factory.framed ? 998 : 1000) << factory.name;
    EXPECT_EQ(form->height(0), factory.framed ? 790 : 800) << factory.name;
    if (window)
      EXPECT_TRUE(window->isVisible()) << factory.name;
    page->hide();
    if (window)
      EXPECT_FALSE(window->isVisible()) << factory.name;
    page->show();
    if (window)
      EXPECT_TRUE(window->isVisible()) << factory.name;

    project.reset();
    if (node)
      node->setdefcord(Cord());
    page->show();
    page->hide();
    page->place(0, 0, 300, 200);
    harness.tick(40);
    for (int32_t command : {2139, 2140, 2141, 2142})
      EXPECT_FALSE(page->editcmd(command)) << factory.name << " " << command;
    page.reset();
    harness.settle();
  }
}

using espident::ESPDefIdent;

TEST_F(PageContractTest, InstallNodePagesFillsOnlyTheEntriesOfThisLibrary) {
  MainWindowPages pages;
  InstallNodePages(pages);
  EXPECT_TRUE(pages.startPage);
  EXPECT_TRUE(pages.projectPage);
  EXPECT_TRUE(pages.controllerPage);
  EXPECT_TRUE(pages.espPage);
  EXPECT_TRUE(pages.commPage);
  EXPECT_TRUE(pages.ioDevicePage);
  EXPECT_TRUE(pages.modbusDevicePage);
  EXPECT_FALSE(pages.viewerPage);

  nodepages::RecordingOwner owner;
  std::unique_ptr<AppPage> start(pages.startPage(*host, owner));
  EXPECT_NE(dynamic_cast<StartPageEditor *>(start.get()), nullptr);
  std::unique_ptr<QNDevPage> project(pages.projectPage(*host));
  EXPECT_NE(project, nullptr);
  std::unique_ptr<QNDevPage> device(pages.ioDevicePage(*host));
  EXPECT_NE(dynamic_cast<QNDevPagePlus *>(device.get()), nullptr);
  std::unique_ptr<QNDevPage> controller(pages.controllerPage(*host));
  EXPECT_NE(dynamic_cast<QNDevPagePlus *>(controller.get()), nullptr);
  EXPECT_NE(IODevPageTab(device.get(), 4), nullptr) << "the device editor with its five tabs";
  std::unique_ptr<QNDevPage> modbus(pages.modbusDevicePage(*host));
  EXPECT_NE(dynamic_cast<QNDevPagePlus *>(modbus.get()), nullptr);
  std::unique_ptr<QNDevPage> esp(pages.espPage(*host));
  EXPECT_NE(dynamic_cast<ESPDefIdent *>(NodeEditorTab(esp.get(), 0)), nullptr) << "the ESP32 node editor";
  EXPECT_NE(NodeEditorTab(controller.get(), 2), nullptr) << "the network controller editor with its three tabs";
}

} // namespace
