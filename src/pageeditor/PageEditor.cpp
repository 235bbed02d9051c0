/*
 * Connects the main window's table to the page editor through small forwarding functions, to be
 * installed before the table is used.
 */
#include "pageeditor/PageEditor.h"

#include "pageeditor/ItemPasteBuffer.h"
#include "pageeditor/PageDialogs.h"
#include "pageeditor/ViewerEditorPage.h"
#include "shell/MainWindowPages.h"

void InstallPageEditor(MainWindowPages &pages) {
  pages.newItemClipboard = [] { CreateItemPasteBuffer(); };
  pages.newPageDialog = [](Form &parent, std::string &name) { return ShowNewPageDlg(parent, name); };
  pages.viewerPage = [](Form &parent) { return CreateViewerEditorMainForm(parent); };
  pages.pageSizeDialog = [](QNViewerPage &editor, PageDef &page) {
    auto *form = dynamic_cast<ViewerEditorMainForm *>(&editor);
    if (!form)
      return;
    // A page already shown is not set again. An editor of another class was turned away above,
    // leaving no dialog.
    if (form->Page() != &page)
      form->setpage(&page);
    form->ShowPageProperties();
  };
  pages.createViewerDialog = [](Form &parent, const char *pageName) { ShowCreateViewerDlg(&parent, pageName); };
}
