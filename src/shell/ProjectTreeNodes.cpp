#include "shell/ProjectTreeNodes.h"

#include "pages/PageDef.h"
#include "project/ProjectMgr.h"
#include "shellcore/OemConfig.h"

namespace {

/// Levels whose Cord names a definition with children to show; the pages
/// folder and the pages carry the empty Cord, which is not their parent's.
bool HasDefinitionChildren(const DefCord &node) {
  return node.GetLevel() >= kDefCordNone && node.GetLevel() <= kDefCordDevice;
}

/// Calls f with the DefCord of each child of the node's definition that may
/// have a node (levels below blocks), in project order.
template <typename F> void ForEachDefinitionChild(const DefCord &node, F f) {
  ProjectMgr *project = theProjectMgr.get();
  if (!project || !HasDefinitionChildren(node))
    return;
  for (Cord c = project->GetFirstChildCord(node.GetCord()); !c.IsEmpty() && c.GetLevel() < kDefCordBlock;
       c = project->GetNextSiblingCord(c))
    f(DefCord(c));
}

} // namespace

bool ProjectTreeNodes::IsInternal(const DefCord &node) {
  ProjectMgr *project = theProjectMgr.get();
  return project && project->GetDefFlag(node.GetCord()) != 0;
}

DefCord ProjectTreeNodes::SelectedDefCord(const TreePath &currentPath) {
  return treeModel_ ? treeModel_->GetDefCord(currentPath) : DefCord();
}

TreePath ProjectTreeNodes::AddTreeNode(const TreePath &parentPath, const DefCord &node) {
  if (!treeModel_)
    return parentPath;
  const int32_t n = treeModel_->ChildCount(parentPath);
  const TreePath last = parentPath.child(n - 1);
  if (n > 0 && treeModel_->GetDefCord(last).GetLevel() == kDefCordPagesFolder) {
    const DefCord folder = treeModel_->GetDefCord(last);
    treeModel_->RemoveNode(last);
    // The folder goes after whatever the insertion added (an internal
    // definition adds its children, or nothing), so it stays last.
    InsertTreeNode(InsertTreeNode(last, node), folder);
    return last;
  }
  const TreePath added = parentPath.child(n);
  InsertTreeNode(added, node);
  return added;
}

TreePath ProjectTreeNodes::InsertTreeNode(const TreePath &path, const DefCord &node) {
  if (IsInternal(node))
    return InsertInternalChildren(path, node);
  if (treeModel_)
    treeModel_->InsertNode(path, node);
  return InsertChildNodes(path, node);
}

TreePath ProjectTreeNodes::InsertChildNodes(const TreePath &path, const DefCord &node) {
  TreePath child = path.child(0);
  if (node.GetLevel() == kDefCordPagesFolder) {
    if (ProjectMgr *project = theProjectMgr.get())
      for (int32_t i = 0; PageDef *page = project->GetPage(i); ++i)
        child = InsertTreeNode(child, MakePageDefCord(page->GetName()));
  } else {
    ForEachDefinitionChild(node, [&](const DefCord &c) { child = InsertTreeNode(child, c); });
  }
  return path.next();
}

TreePath ProjectTreeNodes::InsertInternalChildren(const TreePath &path, const DefCord &node) {
  TreePath next = path;
  ForEachDefinitionChild(node, [&](const DefCord &c) { next = InsertTreeNode(next, c); });
  return next;
}

void ProjectTreeNodes::UpdateTreeNode(const TreePath &path, const DefCord &node) {
  if (!IsInternal(node) && treeModel_)
    treeModel_->UpdateNode(path, node);
  int32_t index = 0;
  UpdateChildNodes(path, node, index);
}

void ProjectTreeNodes::UpdateChildNodes(const TreePath &path, const DefCord &node, int32_t &index) {
  // An internal child takes no index; its own shown children stand where
  // the insertion put them, among its siblings.
  ForEachDefinitionChild(node, [&](const DefCord &c) {
    if (IsInternal(c))
      UpdateChildNodes(path, c, index);
    else
      UpdateTreeNode(path.child(index++), c);
  });
}

void ProjectTreeNodes::RebuildTreeFrom(const DefCord &node, const TreePath &path) {
  DefCord from = node;
  TreePath at = path;
  while (from.GetLevel() != kDefCordNone && IsInternal(from)) {
    from = from.Parent();
    at = at.parent();
  }
  if (treeModel_)
    treeModel_->ClearChildren(at);
  InsertChildNodes(at, from);
  if (CreateViewerMenuItem) {
    const TreePath folder = AddTreeNode(at, LevelDefCord(kDefCordPagesFolder));
    parent_.ExpandTreeNode(folder);
    parent_.SetProjectOpen();
  }
}
