// Journey: a program made from nothing comes back as it was made. A new
// project; a comm added and switched to simulation, a Marlo6 added on it;
// on its program tab an AV, an FX computing from the device's analog input
// and the AV, and an AND reading the FX, placed from the tool bar and
// linked through their block editors; a block moved; several
// selected, copied, pasted, cut and pasted again; the program printed to a
// PDF file; the project saved and opened again: the program is back block
// for block, wire for wire, formula for formula.
#include "ProgramKit_test.h"

#include "blocks/FncBlkDef.h"
#include "shell/AddDeviceDlg.h"

#include <QPrintDialog>
#include <QPrinter>

#include <filesystem>
#include <string>

namespace {

/// The comm page's "Simulated" link.
constexpr int32_t kCommRadioSimulated = 1112;

class ProgramRoundTripJourney : public journey::ProgramJourney {};

TEST_F(ProgramRoundTripJourney, NewProjectProgramCopyPastePrintSaveAndReopen) {
  using namespace journey;
  Step("start the program without a project; Project > New");
  ASSERT_NE(Start(), nullptr);
  ASSERT_TRUE(Menu(kCmdNewProject));

  Step("Add Device(s) on the project: an RS485 comm");
  ASSERT_TRUE(AddRs485Comm(true));
  ASSERT_TRUE(Shown(window_->commPage)) << TreeText();

  Step("switch the comm to simulation on its page");
  auto *commPage = dynamic_cast<Form *>(window_->commPage);
  ASSERT_NE(commPage, nullptr);
  ASSERT_TRUE(harness_.press(*commPage, kCommRadioSimulated));
  harness_.settle();
  EXPECT_TRUE(harness_.checked(*commPage, kCommRadioSimulated));

  Step("Add Device(s) on the comm: a Marlo6 at address 5");
  const std::vector<std::string> devicePath = AddDevices("5");
  ASSERT_FALSE(devicePath.empty());
  ASSERT_TRUE(Shown(window_->ioDevicePage)) << TreeText();

  Step("open the program tab");
  OpenProgramTab(devicePath);
  if (HasFatalFailure())
    return;
  const std::string input = FirstOfType(kBlkAI);
  ASSERT_FALSE(input.empty()) << "the Marlo6 has an analog input";

  Step("place an AV, an FX and an AND from the tool bar");
  const std::string av = Place(kAddAVButton, QPoint(260, 60));
  ASSERT_FALSE(av.empty());
  const std::string fx = Place(kAddFXButton, QPoint(260, 170));
  ASSERT_FALSE(fx.empty());
  const std::string gate = Place(kAddANDButton, QPoint(420, 60));
  ASSERT_FALSE(gate.empty());

  Step("the FX's formula on the analog input and the AV, in its block editor");
  Form *editor = Edit(fx, kFxEditor);
  ASSERT_NE(editor, nullptr);
  const std::string formula = input + " + " + av;
  ASSERT_TRUE(Retype(*editor, kFxFormula, formula, kBlockName));
  EXPECT_EQ(harness_.text(*editor, kFxFormula), formula);
  harness_.closebox(*editor);
  harness_.settle();

  Step("the AND reads the FX, in its block editor");
  editor = Edit(gate, kAndEditor);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(harness_.press(*editor, kAndAnyKindA));
  ASSERT_TRUE(ChooseText(*editor, kAndInputA, fx)) << ::testing::PrintToString(harness_.entries(*editor, kAndInputA));
  harness_.closebox(*editor);
  harness_.settle();

  {
    const ProgramView made = Read();
    for (const std::string &wire : {input + " -> " + fx, av + " -> " + fx, fx + " -> " + gate})
      EXPECT_EQ(made.wires.count(wire), 1u) << wire << made;
  }

  Step("drag the AND further right");
  const int32_t gateX = Model()->Block(IndexOf(gate))->X();
  const QPoint from = At(gate);
  ASSERT_TRUE(harness_.sweep(*Page(), kProgramCanvasId, from, from + QPoint(60, 30)));
  harness_.settle();
  EXPECT_GT(Model()->Block(IndexOf(gate))->X(), gateX);

  Step("select the AV and the FX (a click, a Ctrl+click), Edit > Copy, Edit > Paste");
  ASSERT_TRUE(ClickCanvas(At(av)));
  ASSERT_TRUE(ClickCanvas(At(fx), Qt::ControlModifier));
  EXPECT_EQ(Selected(), (std::set<std::string>{av, fx}));
  const std::set<std::string> beforePaste = Names();
  ASSERT_TRUE(Menu(kCmdCopyBlocks));
  ASSERT_TRUE(Menu(kCmdPasteBlocks));
  std::set<std::string> pasted;
  for (const std::string &name : Names())
    if (!beforePaste.count(name))
      pasted.insert(name);
  ASSERT_EQ(pasted.size(), 2u) << "two copies pasted";
  EXPECT_EQ(Selected(), pasted) << "the copies are the selection";

  Step("drag the pasted copies down, off the originals");
  const std::string someCopy = *pasted.begin();
  const int32_t copyY = Model()->Block(IndexOf(someCopy))->Y();
  const QPoint copyAt = At(someCopy);
  ASSERT_TRUE(harness_.sweep(*Page(), kProgramCanvasId, copyAt, copyAt + QPoint(0, 230)));
  harness_.settle();
  EXPECT_GT(Model()->Block(IndexOf(someCopy))->Y(), copyY);
  EXPECT_EQ(Selected(), pasted) << "both moved as the selection";

  Step("Edit > Cut of the pasted copies, Edit > Paste");
  ASSERT_TRUE(Menu(kCmdCutBlocks));
  EXPECT_EQ(Names(), beforePaste) << "the cut copies are gone";
  ASSERT_TRUE(Menu(kCmdPasteBlocks));
  std::set<std::string> again;
  for (const std::string &name : Names())
    if (!beforePaste.count(name))
      again.insert(name);
  ASSERT_EQ(again.size(), 2u) << "the two back";
  std::string avCopy, fxCopy;
  for (const std::string &name : again)
    (Model()->Block(IndexOf(name))->Type() == kBlkAV ? avCopy : fxCopy) = name;
  ASSERT_FALSE(avCopy.empty());
  ASSERT_FALSE(fxCopy.empty());

  for (const std::string &name : again)
    EXPECT_NE(At(name), At(name == avCopy ? av : fx)) << name << " lies on its original";

  Step("the originals keep their formula and wires; the pasted AV feeds the pasted FX");
  const ProgramView pastedView = Read({fx, fxCopy});
  EXPECT_EQ(pastedView.formulas.at(fx), formula) << pastedView;
  EXPECT_EQ(pastedView.wires.count(avCopy + " -> " + fxCopy), 1u) << pastedView;
  for (const std::string &wire : {input + " -> " + fx, av + " -> " + fx, fx + " -> " + gate})
    EXPECT_EQ(pastedView.wires.count(wire), 1u) << wire << pastedView;

  Step("print the program to a PDF file");
  ASSERT_TRUE(ClickNode(devicePath));
  std::string pdf;
  harness_.answerdialog([&pdf](QDialog &d) {
    auto *dialog = dynamic_cast<QPrintDialog *>(&d);
    ASSERT_NE(dialog, nullptr);
    if (dialog->printer()->outputFormat() != QPrinter::PdfFormat) {
      d.reject(); // a machine with a printer: nothing is printed there
      return;
    }
    pdf = dialog->printer()->outputFileName().toStdString();
    d.accept();
  });
  ASSERT_TRUE(Menu(kCmdPrintProgram));
  if (!pdf.empty()) {
    EXPECT_EQ(Bytes(pdf).substr(0, 5), "%PDF-") << pdf;
    std::filesystem::remove(pdf);
  }

  Step("Project > Save As");
  const std::string path = DataFolder() + "Made.prj";
  OpenProgramTab(devicePath);
  if (HasFatalFailure())
    return;
  const ProgramView saved = Read({fx, fxCopy});
  ChooseFile(path);
  ASSERT_TRUE(Menu(kCmdSaveProjectAs));
  ASSERT_TRUE(std::filesystem::exists(path));

  Step("Project > Open of the saved project: the program is back as it was");
  ChooseFile(path);
  ASSERT_TRUE(Menu(kCmdOpenProject));
  OpenProgramTab(devicePath);
  if (HasFatalFailure())
    return;
  const ProgramView reopened = Read({fx, fxCopy});
  EXPECT_EQ(reopened, saved) << "saved:" << saved;

  // A pasted formula keeps reading the pasted AV; a block it read that was
  // not pasted but that the device has is renamed away with a trailing "_",
  // so the copy never silently reads an unrelated block: the user links it
  // again on purpose.
  Step("the pasted FX reads the pasted AV, and the analog input it was not pasted with as a name of its own");
  EXPECT_EQ(reopened.formulas.at(fxCopy), input + "_ + " + avCopy) << reopened;
  EXPECT_EQ(reopened.wires.count(input + " -> " + fxCopy), 0u) << reopened;

  Step("Exit without changes");
  ASSERT_TRUE(Menu(kCmdExit));
  EXPECT_FALSE(Running());
  window_ = nullptr;
}

} // namespace
