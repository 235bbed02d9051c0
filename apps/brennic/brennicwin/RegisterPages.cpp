// The four pages of the Modbus test tool: General, Read Registers, Write
// Register and Server Gateway.
#include "brennicwin/RegisterPages.h"

#include "base/NumberText.h"
#include "base/ProgramFolders.h"
#include "brennic/RegisterText.h"
#include "brennicwin/MbDlg.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "forms/TextFileSave.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

namespace {

// The row number, not the code in the text, is what the settings keep: row 2 is "(03) Read Holding
// Regs". The nullptr ends the list, and the checks for 0 to 3 further down must follow any change
// in its length.
const char *const kReadFunctions[] = {"(01) Read Coils", "(02) Read Discrete Inputs", "(03) Read Holding Regs",
                                      "(04) Read Input Regs", nullptr};
const char *const kWriteFunctions[] = {"(05) Write Single Coil", "(06) Write Single Register", nullptr};

const AnyItemDef kGrowRequestDef(1012, kAnchorStretchHorizontal);
const AnyItemDef kGrowResponseDef(1013, kAnchorStretchHorizontal | kAnchorStretchVertical);
const AnyItemDef kSendDef(kIdPageSend, kAnchorFollowRight);
const AnyItemDef kAnswerGrowsDef(kIdPageAnswer, kAnchorStretchHorizontal | kAnchorStretchVertical);
const AnyItemDef kCopyDef(kIdPageCopyToFile, kAnchorFollowBottom);

const AnyItemDef kGeneralDataDef(kIdPageData, kAnchorStretchHorizontal);
// On this page the answer only widens. The register pages use kAnswerGrowsDef for the same id,
// which also grows downwards.
const AnyItemDef kGeneralAnswerDef(kIdPageAnswer, kAnchorStretchHorizontal);
const AnyItemDef kGeneralResponseDef(1013, kAnchorStretchHorizontal);
const ItemDef *const kGeneralDefs[] = {&kGeneralDataDef, &kSendDef, &kGeneralAnswerDef, &kGrowRequestDef,
                                       &kGeneralResponseDef, nullptr};

const ComboItemDef kReadFunctionsDef(kIdPageFunction, kReadFunctions);
const ItemDef *const kReadDefs[] = {&kReadFunctionsDef, &kSendDef, &kAnswerGrowsDef, &kCopyDef,
                                    &kGrowRequestDef,   &kGrowResponseDef, nullptr};

const ComboItemDef kWriteFunctionsDef(kIdPageFunction, kWriteFunctions);
const ItemDef *const kWriteDefs[] = {&kWriteFunctionsDef, &kSendDef, &kAnswerGrowsDef, &kCopyDef,
                                     &kGrowRequestDef,    &kGrowResponseDef, nullptr};

const AnyItemDef kServerLogDef(kIdPageLog, kAnchorStretchHorizontal | kAnchorStretchVertical);
const AnyItemDef kServerLogGroupDef(1001, kAnchorStretchHorizontal | kAnchorStretchVertical);
const AnyItemDef kServerGroupDef(1004, kAnchorStretchHorizontal);
const ItemDef *const kServerDefs[] = {&kServerLogDef, &kServerLogGroupDef, &kServerGroupDef, nullptr};

// Turns a missing value or a null text into "", so the newvalue handlers can hand the result to
// atoi, snprintf and string building without a check of their own.
const char *ValueText(FormValue *value) { return value && value->text() ? value->text() : ""; }

/// What every page shares: the child dialog and its place in the tab area.
class RegisterPage : public Form, public MbDlgChild {
public:
  RegisterPage(int32_t dialog, const ItemDef *const *defs, MbDlgParent *parent)
      : Form(dialog, defs, parent, true), parent_(parent) {}

  void Show(int32_t x, int32_t y, int32_t width, int32_t height) override {
    // A tab area at (0, 0) of 400 by 300 puts the page at (1, 8) with 398 by 290.
    moveform(x + 1, y + 8);
    resize(0, width - 2, height - 10);
    showform();
  }
  void Hide() override { hideform(); }

protected:
  /// A number field's new text: its value when the text is a whole number.
  /// Anything else leaves the value as it was and the field marked, so that
  /// no request goes out until a number is typed or shown there.
  bool takenumber(int32_t id, const char *text, int32_t &value) {
    int32_t number = 0;
    bool outOfRange = false;
    if (!WholeNumberText(text, number, outOfRange)) {
      // Only the reason and the text are kept; notanumber puts the label in front. "12x" typed as
      // the start register is later reported as: Start Reg No. is not a number: "12x".
      notNumbers_[id] = std::string(outOfRange ? " is out of range: \"" : " is not a number: \"") + text + "\"";
      return false;
    }
    notNumbers_.erase(id);
    value = number;
    return true;
  }
  // The program's own number replaces whatever was typed, so the mark goes too; otherwise Send
  // would still be refused for a text the field no longer shows.
  void shownumber(int32_t id, int32_t value) {
    setnum(id, value);
    notNumbers_.erase(id);
  }
  /// "" when each of the fields (id and label) holds a number, else what the
  /// first that does not holds and why it is refused.
  std::string notanumber(std::initializer_list<std::pair<int32_t, const char *>> fields) const {
    // The order of the list decides which field is reported when several are marked.
    for (const auto &[id, label] : fields) {
      const auto typed = notNumbers_.find(id);
      if (typed != notNumbers_.end())
        return label + typed->second;
    }
    return {};
  }

  MbDlgParent *parent_;

private:
  /// Fields whose text is refused, with why and the text.
  std::map<int32_t, std::string> notNumbers_;
};

// Sends a request typed as a function code and data bytes in hex. The edits feed settings_ through
// newvalue, and Send builds the request from settings_ alone, never from the fields.
class MBDlgGeneralImpl final : public RegisterPage {
public:
  explicit MBDlgGeneralImpl(MbDlgParent *parent) : RegisterPage(kGeneralPageDialog, kGeneralDefs, parent) {
    LoadPageSettings(kGeneralSettingsFile, settings_);
    char hex[8];
    settext(kIdPageFunctionHex, Hex4Text(hex, settings_.function));
    settext(kIdPageData, settings_.data);
  }

  bool Action(int32_t id) override {
    if (id != kIdPageSend)
      return Form::Action(id);
    // Saved before the transaction, so the request is kept even when the device does not answer.
    SavePageSettings(kGeneralSettingsFile, settings_);
    clear(kIdPageAnswer);
    // One byte for the function code, the rest for the data.
    uint8_t pdu[1 + kGeneralDataBytes];
    const int32_t length = BuildGeneralRequest(pdu, settings_.function, settings_.data);
    // Address 0 is below 1 and so means the window's device address. The unique_ptr deletes the
    // result, which belongs to the caller.
    std::unique_ptr<MBResult> result(parent_->Transaction(pdu, length, 0));
    // With any status but 1 the answer field stays empty, as cleared above.
    if (result->GetStatus() != 1)
      return true;
    const std::string text = HexBytesText(result->GetPDU(), result->GetPDULength());
    parent_->ReleaseComm();
    settext(kIdPageAnswer, text.c_str());
    return true;
  }

  void SaveSettings() override { SavePageSettings(kGeneralSettingsFile, settings_); }

  // Keeps settings_ in step with the edits. Data longer than the buffer is cut to fit, with its
  // closing NUL kept.
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kIdPageFunctionHex)
      settings_.function = HexTailValue(ValueText(value), 0);
    else if (id == kIdPageData)
      std::snprintf(settings_.data, sizeof settings_.data, "%s", ValueText(value));
    return true;
  }

private:
  GeneralSettings settings_;
};

// Reads a range of registers in pieces and collects the answers in text_, which both the answer
// field and the copy to a file are filled from. A refused number never reaches settings_; it is
// held as a mark that Send checks first.
class MBDlgReadRegsImpl final : public RegisterPage {
public:
  explicit MBDlgReadRegsImpl(MbDlgParent *parent) : RegisterPage(kReadRegsPageDialog, kReadDefs, parent) {
    LoadPageSettings(kReadRegsSettingsFile, settings_);
    setfont(kIdPageAnswer, "Lucida Console", 120, 0); // 12 points, in tenths
    // A stored function outside 0 to 3 shows row 2, the holding registers.
    select(kIdPageFunction, settings_.function >= 0 && settings_.function <= 3 ? settings_.function : 2);
    shownumber(kIdPageStart, settings_.start);
    shownumber(kIdPageCount, settings_.count);
    // The mode is added to a control id below, so it must be 0 to 2. This relies on the ids of the
    // three mode buttons being consecutive and in the order of the modes; newselect does the
    // reverse subtraction.
    if (settings_.mode < 0 || settings_.mode > 2)
      settings_.mode = kShow16BitIntegers;
    setnum(kIdPage8Bit + settings_.mode, 1);
    showcolumns();
  }

  void SaveSettings() override { SavePageSettings(kReadRegsSettingsFile, settings_); }

  bool Action(int32_t id) override {
    if (id == kIdPageCopyToFile) {
      SaveTextToChosenFile(*this, text_);
      return true;
    }
    if (id != kIdPageSend)
      return Form::Action(id);
    SavePageSettings(kReadRegsSettingsFile, settings_);
    clear(kIdPageAnswer);
    // AppendReadAnswer adds to this text, so without the clearing a second Send would show the
    // first answer again.
    text_.clear();
    const int32_t functionCode = ReadFunctionCode(settings_.function);
    const int32_t base = parent_->RegisterBase();
    // A column count below 1 reads one register a line.
    const int32_t chunk = settings_.mode == kShowColumns ? std::max(columns_, 1) : kReadChunk;
    // Registers the device does not have, or a text that is no number, are
    // refused before anything goes out.
    std::string refused = notanumber({{kIdPageStart, "Start Reg No."}, {kIdPageCount, "Number of Registers"}});
    // The column count matters in this mode only; in the others its field is blank, and a mark on
    // it must not stop the read.
    if (refused.empty() && settings_.mode == kShowColumns)
      refused = notanumber({{kIdPageColumns, "Columns"}});
    // The range check comes after the number check because a refused text leaves the old value in
    // settings_, and judging that value would say nothing about what the field shows.
    if (refused.empty())
      refused = ReadRefusal(settings_, chunk, base);
    if (!refused.empty()) {
      // The refusal goes into text_ as well, so a copy to a file holds what the field shows.
      text_ = refused;
      settext(kIdPageAnswer, text_.c_str());
      return true;
    }
    // Each pass reads up to chunk registers, and offset moves on only after the answer was taken.
    // Count 10 with 4 columns reads 4, 4 and 2. With start 40 and base 1 the requests carry 39, 43
    // and 47, while AppendReadAnswer gets the numbers as the user counts them: 40, 44 and 48.
    for (int32_t offset = 0; offset < settings_.count;) {
      const int32_t n = std::min(chunk, settings_.count - offset);
      uint8_t pdu[5];
      // Leaving the loop here, or after an answer that AppendReadAnswer turns down, still shows
      // what was collected so far; a failed transaction returns with the field empty.
      if (!BuildReadRequest(pdu, functionCode, settings_.start + offset - base, n))
        break;
      std::unique_ptr<MBResult> result(parent_->Transaction(pdu, 5, 0));
      if (result->GetStatus() != 1)
        return true;
      if (!AppendReadAnswer(text_, settings_.mode, functionCode, result->GetPDU(), result->GetPDULength(),
                            settings_.start + offset, n, base))
        break;
      offset += n;
    }
    // Called once after the last piece, not between pieces.
    parent_->ReleaseComm();
    settext(kIdPageAnswer, text_.c_str());
    return true;
  }

  // A mode button counts only when it goes on: the select flag keeps the button that goes off from
  // setting its own mode.
  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    if (id == kIdPageFunction && sx >= 0 && sx <= 3) {
      settings_.function = sx;
    } else if (id >= kIdPage8Bit && id <= kIdPageColumnsMode && select) {
      settings_.mode = id - kIdPage8Bit;
      showcolumns();
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    const char *text = ValueText(value);
    switch (id) {
    case kIdPageFunction:
      if (sx >= 0 && sx <= 3)
        settings_.function = sx;
      break;
    case kIdPageStart:
      takenumber(id, text, settings_.start);
      break;
    case kIdPageCount:
      takenumber(id, text, settings_.count);
      break;
    case kIdPageColumns:
      takenumber(id, text, columns_);
      break;
    default:
      break;
    }
    return true;
  }

  const std::string &text() const { return text_; }

private:
  // Brings the column field in line with the mode, so it has to run after each change of
  // settings_.mode. The number stays in columns_ while the field is blank and is shown again when
  // the mode returns.
  void showcolumns() {
    const bool columns = settings_.mode == kShowColumns;
    if (columns)
      shownumber(kIdPageColumns, columns_);
    else
      settext(kIdPageColumns, "");
    enable(kIdPageColumns, columns);
  }

  ReadRegsSettings settings_;
  // Not part of the settings file: each new page starts with one column.
  int32_t columns_ = 1;
  std::string text_;
};

// Writes one register or coil, or several registers when the count is 2 or more. The value has a
// decimal and a hex field, both views of settings_.value, and typing in one rewrites the other.
class MBDlgWriteRegImpl final : public RegisterPage {
public:
  explicit MBDlgWriteRegImpl(MbDlgParent *parent) : RegisterPage(kWriteRegPageDialog, kWriteDefs, parent) {
    LoadPageSettings(kWriteRegSettingsFile, settings_);
    // Any stored function but 0 shows row 1, the single register write.
    select(kIdPageFunction, settings_.function == 0 ? 0 : 1);
    shownumber(kIdPageStart, settings_.reg);
    shownumber(kIdPageCount, settings_.count);
    showvalue(true, true);
    setnum(settings_.width == 2 ? kIdPage16Bit : kIdPage8Bit, 1);
  }

  void SaveSettings() override { SavePageSettings(kWriteRegSettingsFile, settings_); }

  bool Action(int32_t id) override {
    if (id == kIdPageCopyToFile) {
      SaveTextToChosenFile(*this, text_);
      return true;
    }
    if (id != kIdPageSend)
      return Form::Action(id);
    SavePageSettings(kWriteRegSettingsFile, settings_);
    clear(kIdPageAnswer);
    const int32_t base = parent_->RegisterBase();
    // Also decides whether the outcome goes into text_: only multiple writes leave their text
    // there for the copy to a file.
    const bool multiple = settings_.count >= 2;
    // A register the device does not have, a value its register, width or
    // coil cannot hold, or a text that is no number: refused before
    // anything goes out.
    std::string refused =
        notanumber({{kIdPageStart, "Reg No."}, {kIdPageValue, "Value"}, {kIdPageCount, "Number of Registers"}});
    if (refused.empty())
      refused = WriteRefusal(settings_, base);
    uint8_t pdu[kPageRequestSize];
    // A length of 0 stands both for a refusal and for a request that could not be built; neither
    // sends anything. In the second case the refusal is empty and the field stays blank.
    const int32_t length = refused.empty() ? BuildWriteRequest(pdu, settings_, base) : 0;
    if (length == 0) {
      if (multiple)
        text_ = refused;
      settext(kIdPageAnswer, refused.c_str());
      return true;
    }
    std::unique_ptr<MBResult> result(parent_->Transaction(pdu, length, 0));
    std::string text;
    if (result->GetStatus() != 1) {
      text = std::string("Bad Rsponse: ") + result->GetErrorText();
    } else if (!multiple) {
      parent_->ReleaseComm();
      text = SingleWriteAnswerText(result->GetPDU(), result->GetPDULength(), base);
    } else {
      text = MultipleWriteAnswerText(result->GetPDU(), result->GetPDULength(), settings_.count,
                                     settings_.width == 1 ? 1 : 2);
    }
    if (multiple)
      text_ = text;
    settext(kIdPageAnswer, text.c_str());
    return true;
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    if (id == kIdPageFunction && (sx == 0 || sx == 1))
      settings_.function = sx;
    else if ((id == kIdPage8Bit || id == kIdPage16Bit) && select)
      settings_.width = id == kIdPage8Bit ? 1 : 2;
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    const char *text = ValueText(value);
    switch (id) {
    case kIdPageFunction:
      if (sx == 0 || sx == 1)
        settings_.function = sx;
      break;
    case kIdPageStart:
      takenumber(id, text, settings_.reg);
      break;
    case kIdPageCount:
      takenumber(id, text, settings_.count);
      break;
    case kIdPageValue:
      // Only the hex field is refreshed, so the edit being typed in is not rewritten. After a
      // refused text the hex field keeps showing the last good value.
      if (takenumber(id, text, settings_.value))
        showvalue(false, true);
      break;
    case kIdPageValueHex:
      settings_.value = HexTailValue(text, 0);
      // Writing the decimal field goes through shownumber, which also lifts the mark of a refused
      // decimal text: typing a hex value is enough to make Send work again.
      showvalue(true, false);
      break;
    default:
      break;
    }
    return true;
  }

private:
  // Each flag names a field to rewrite: both at the start, afterwards only the one the user did
  // not type in.
  void showvalue(bool decimal, bool hex) {
    if (decimal)
      shownumber(kIdPageValue, settings_.value);
    if (hex) {
      char digits[8];
      settext(kIdPageValueHex, Hex4Text(digits, settings_.value));
    }
  }

  WriteRegSettings settings_;
  std::string text_;
};

// Runs a server whose clients reach the device through the window's link. The server calls
// Transaction and Log on its own threads, so Log never touches a control: it adds to log_ and
// posts a message, and usermsg then fills the log field. The server must therefore be stopped
// while the page is still whole.
class MBDlgServerImpl final : public RegisterPage, public MBServerParent {
public:
  explicit MBDlgServerImpl(MbDlgParent *parent)
      : RegisterPage(kServerPageDialog, kServerDefs, parent), poster_(poster()) {
    server_.reset(CreateMBServer(this));
    LoadPageSettings(kServerSettingsFile, settings_);
    setnum(kIdPageServerPort, settings_.port);
    settext(kIdPageServerUser, settings_.user);
    settext(kIdPageServerPassword, settings_.password);
  }
  ~MBDlgServerImpl() override {
    // The connections call this page: they end before it goes.
    if (server_)
      server_->Stop();
    // Needed here in the body: log_ is declared after server_ and would be destroyed before it,
    // while the server can still call Log until it is gone.
    server_.reset();
  }

  void Show(int32_t x, int32_t y, int32_t width, int32_t height) override {
    // The field and log_ are emptied together, since the next message writes the whole of log_
    // into the field and would bring old lines back.
    clear(kIdPageLog);
    log_.Clear();
    RegisterPage::Show(x, y, width, height);
  }
  void Hide() override {
    setnum(kIdPageRunServer, 0);
    // Called whether or not the server runs, so Stop has to accept a server that was never
    // started.
    stopserver();
    RegisterPage::Hide();
  }

  // The Run Server box is the switch: on saves the settings, empties the log and starts the
  // server, off stops it.
  bool newselect(int32_t id, int32_t, int32_t select) override {
    if (id != kIdPageRunServer)
      return true;
    if (!select) {
      stopserver();
      return true;
    }
    SavePageSettings(kServerSettingsFile, settings_);
    clear(kIdPageLog);
    log_.Clear();
    if (server_->Start(settings_)) {
      Log("Server On");
      // The fields are locked while the server runs, so they keep showing the port, user and
      // password it was started with; stopserver opens them again.
      for (int32_t field : {kIdPageServerPort, kIdPageServerUser, kIdPageServerPassword})
        enable(field, false);
    } else {
      // A failed start takes the tick back, and the fields stay open for a correction.
      setnum(kIdPageRunServer, 0);
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    const char *text = ValueText(value);
    if (id == kIdPageServerPort)
      settings_.port = std::atoi(text);
    else if (id == kIdPageServerUser)
      std::snprintf(settings_.user, sizeof settings_.user, "%s", text);
    else if (id == kIdPageServerPassword)
      std::snprintf(settings_.password, sizeof settings_.password, "%s", text);
    return true;
  }

  void SaveSettings() override { SavePageSettings(kServerSettingsFile, settings_); }

  void usermsg(intptr_t first, intptr_t) override {
    // Writes the whole log each time, so messages that pile up only repeat the same text and no
    // line is lost.
    if (first == kServerLogMessage)
      settext(kIdPageLog, log_.Text().c_str());
  }

  // ---- MBServerParent, on the server's threads ----
  MBResult *Transaction(const uint8_t *pdu, int32_t length, int32_t address) override {
    // Passes on the address the server gives, unlike the other pages, which send 0 for the
    // window's own device.
    return parent_->Transaction(pdu, length, address);
  }
  void Log(const char *text) override {
    // Appended before the post, so the line is already in log_ when the message is handled.
    log_.Append(text);
    poster_.post(kServerLogMessage, 0);
  }

  MBServer *server() { return server_.get(); }

private:
  // Stops the server before the fields open, so no edit is possible while it still runs. The
  // "Server Off" line is logged even when it was not running.
  void stopserver() {
    server_->Stop();
    Log("Server Off");
    for (int32_t field : {kIdPageServerPort, kIdPageServerUser, kIdPageServerPassword})
      enable(field, true);
  }

  FormPoster poster_;
  std::unique_ptr<MBServer> server_;
  MBServerSettings settings_;
  ServerLogText log_;
};

} // namespace

MbDlgChild *CreateGeneralPage(MbDlgParent *parent) { return new MBDlgGeneralImpl(parent); }
MbDlgChild *CreateReadRegsPage(MbDlgParent *parent) { return new MBDlgReadRegsImpl(parent); }
MbDlgChild *CreateWriteRegPage(MbDlgParent *parent) { return new MBDlgWriteRegImpl(parent); }
MbDlgChild *CreateServerPage(MbDlgParent *parent) { return new MBDlgServerImpl(parent); }

// Gives nullptr for a null page or one of another kind. The server still belongs to the page, so
// the pointer must not be deleted or kept longer than the page.
MBServer *PageServer(MbDlgChild *page) {
  auto *server = dynamic_cast<MBDlgServerImpl *>(page);
  return server ? server->server() : nullptr;
}
