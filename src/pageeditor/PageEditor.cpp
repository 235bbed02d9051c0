#include "pageeditor/PageEditor.h"

#include "pageeditor/ItemPasteBuffer.h"
#include "shell/MainWindowPages.h"

void InstallPageEditor(MainWindowPages &pages) { pages.newItemClipboard = [] { CreateItemPasteBuffer(); }; }
