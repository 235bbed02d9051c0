// Filling a DefCordTree from the open project: every controller with its
// comms and devices, or one named controller, or the subtree of one
// definition. Internal definitions (the project's default controller, a
// controller's internal comm) get no node: their children stand in their
// place. Blocks are never added.
#pragma once

#include "forms/TreePath.h"

class Cord;
class DefCordTree;

/// Clears the tree and adds, in project order, the controllers named
/// controllerName (every controller when the name is null or blank) with
/// what they show below them. Returns the empty path.
TreePath FillDefCordTree(DefCordTree &tree, const char *controllerName);
/// Appends the definition at the Cord as a top-level node, with what it
/// shows below that node; the tree is not cleared. Returns the top-level
/// path after what it added.
TreePath FillDefCordSubtree(DefCordTree &tree, const Cord &cord);
