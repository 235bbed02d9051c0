// The viewer page editor's page as the main window shows it until the page
// editor canvas is built: the items of the page in a list, each opened in
// the dialog of its kind (text, link, graph, image, group box, or the item
// properties of a point item) by a double-click or "Properties...".
#pragma once

#include <cstdint>

class Form;
class QNViewerPage;

enum ItemListPageControl : int32_t {
  kItemListDialogId = 2613,
  kItemListBox = 1001,
  kItemListProperties = 1002,
};

/// A new page inside parent; the main window owns it.
QNViewerPage *CreateItemListViewerPage(Form &parent);
