// RecordingForm: a form for the forms tests that writes down every event it
// gets, in order, as short texts ("newselect 1402 0 1"), and takes the tree
// callbacks as well, answering them as the test sets.
#pragma once

#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/TreePath.h"

#include <string>
#include <vector>

// Each overridden callback appends one line to a shared log before it answers, so a test can
// compare both the events and their order. Control events write their line themselves, while the
// tree callbacks that carry a path go through one private helper. The public flags and drag words
// are read at the moment of a callback, so a test sets them before it causes the event and then
// calls take() for what has happened since.
class RecordingForm : public Form, public TreeControlParent {
public:
  RecordingForm(int32_t resourceId, const ItemDef *const *defs) : Form(resourceId, defs, nullptr) {}

  // Logged before the base class acts, so events that Form::Action itself causes land after this
  // line.
  bool Action(int32_t id) override {
    log.push_back("Action " + std::to_string(id));
    return Form::Action(id);
  }
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    log.push_back("newvalue " + std::to_string(id) + " \"" + value->text() + "\" " + std::to_string(sx));
    return acceptValues;
  }
  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    log.push_back("newselect " + std::to_string(id) + " " + std::to_string(sx) + " " + std::to_string(select));
    return true;
  }
  void ScrollEvent(int32_t id, ScrollInfo *info) override {
    log.push_back("ScrollEvent " + std::to_string(id) + " top " + std::to_string(info->top()) + " len " +
                  std::to_string(info->len()));
  }
  void newscrollselect(int32_t id, int32_t sx) override {
    log.push_back("newscrollselect " + std::to_string(id) + " " + std::to_string(sx));
  }

  void treeselect(int32_t id, const TreePath &path) override { tree("treeselect", id, path); }
  void treedelete(int32_t id) override { log.push_back("treedelete " + std::to_string(id)); }
  void treeexpand(int32_t id, const TreePath &path) override { tree("treeexpand", id, path); }
  void treecollapse(int32_t id, const TreePath &path) override { tree("treecollapse", id, path); }
  void treerclick(int32_t id, const TreePath &path) override { tree("treerclick", id, path); }
  // The drag words are filled in even when allowDrag is false.
  bool treebegindrag(int32_t id, int32_t *data, const TreePath &path) override {
    tree("treebegindrag", id, path);
    data[0] = dragWords[0];
    data[1] = dragWords[1];
    return allowDrag;
  }
  bool treedragover(int32_t id, const int32_t *data, const TreePath &path) override {
    tree("treedragover", id, path, data);
    return acceptOver;
  }
  bool treedrop(int32_t id, const int32_t *data, const TreePath &path) override {
    tree("treedrop", id, path, data);
    return acceptDrop;
  }

  /// The events since the last call, which empties the log.
  std::vector<std::string> take() {
    // Swapping with an empty vector hands the lines over without copying them and empties the log
    // in the same step.
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }

  std::vector<std::string> log;
  bool acceptValues = true;
  bool allowDrag = true;
  bool acceptOver = true;
  bool acceptDrop = true;
  int32_t dragWords[2] = {7, 8};

private:
  // data stays null for callbacks without drag words; otherwise exactly two words are read, as in
  // "treedrop 1402 [ 1 0 ] 7 8".
  void tree(const char *what, int32_t id, const TreePath &path, const int32_t *data = nullptr) {
    std::string line = std::string(what) + " " + std::to_string(id) + " " + path.text();
    if (data)
      line += " " + std::to_string(data[0]) + " " + std::to_string(data[1]);
    log.push_back(line);
  }
};
