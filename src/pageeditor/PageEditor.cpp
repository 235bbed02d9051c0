#include "pageeditor/PageEditor.h"

#include "pageeditor/ItemListPage.h"
#include "pageeditor/ItemPasteBuffer.h"
#include "pageeditor/PageDialogs.h"
#include "shell/MainWindowPages.h"

void InstallPageEditor(MainWindowPages &pages) {
  pages.newItemClipboard = [] { CreateItemPasteBuffer(); };
  pages.newPageDialog = [](Form &parent, std::string &name) { return ShowNewPageDlg(parent, name); };
  pages.createViewerDialog = [](Form &parent, const char *pageName) { ShowCreateViewerDlg(&parent, pageName); };
  // Until the canvas comes, the editor page lists the items and opens their
  // dialogs.
  pages.viewerPage = [](Form &parent) { return CreateItemListViewerPage(parent); };
}
