// The main window's page factories this library fills.
#include "nodepages/NodePages.h"

#include "shell/MainWindowPages.h"

// Fills the page slots with lambdas that capture nothing, so installing builds no page; a maker
// runs only when its slot is called, with the parent form passed then.
void InstallNodePages(MainWindowPages &pages) {
  pages.startPage = [](Form &parent, StartPageParent &owner) { return NewStartPageEditor(parent, owner); };
  pages.commPage = [](Form &parent) { return NewCOMMEditor(parent); };
  pages.projectPage = [](Form &parent) { return NewProjectDlg(parent); };
  pages.controllerPage = [](Form &parent) -> QNDevPage * { return NewControllerDefEditor(parent); };
  pages.espPage = [](Form &parent) -> QNDevPage * { return NewESPDefEditor(parent); };
  pages.ioDevicePage = [](Form &parent) -> QNDevPage * { return NewIODEVEditor(parent); };
  // NewMBDEVEditor returns a QNDevPagePlus pointer; the written return type makes the lambda yield
  // its QNDevPage base instead.
  pages.modbusDevicePage = [](Form &parent) -> QNDevPage * { return NewMBDEVEditor(parent); };
}
