/*
 * Exports a small sample controller, edits the table as text and imports it into a copy of that
 * controller. The results are checked in three places: the copy's blocks, the summary or error
 * text, and the log file. Names and texts contain commas and quotes on purpose, since quoting is
 * what most easily breaks on the way. Python's csv module serves as an outside reader and writer
 * where it is installed.
 */
#include "project/BlockTableCSV.h"

#include "base/TestPeer.h"
#include "base/sTokens.h"
#include "blocks/AVFncBlkDef.h"
#include "project/BlockTableColumns.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceModels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// A controller "Plant": InternalComm with its device, "RS485" with devices 1
// and 2, and "Bus, \"B\"" with device 1.
struct Plant {
  // The order of the members matters: the folder must exist before QUILLON_HOME can point to it.
  // The import logs then land in this folder, where Log reads them.
  TempFolder folder;
  ScopedEnv home{"QUILLON_HOME", folder.Path()};
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "Plant");

  // The registers 200 and 210 of V1 and V2 are what the conflict test swaps. Address 1 is used in
  // both RS485 and "Bus, \"B\"", so a row finds its device only by comm and address together.
  Plant() {
    auto rs485 = CreateCommDef(kPortSerial, false, "RS485");
    controller->InsertComm(rs485, -1);
    auto one = CreateDeviceDef(kModelRerov5A, "Room, 1", 1, 0);
    auto *flow = new AVFncBlkDef("Flow");
    flow->Description = "Supply \"A\", north";
    flow->Format.Set("l/s", 1, -1e37f, 40);
    flow->SecondText = "ref,7";
    flow->Register = 300;
    one->AddBlock(RefHolder<FncBlkDef>(flow));
    rs485->InsertDevice(one, -1);
    auto two = CreateDeviceDef(kModelUnknown, "Two", 2, 0);
    for (const char *name : {"V1", "V2"}) {
      auto *v = new AVFncBlkDef(name);
      v->Register = name[1] == '1' ? 200 : 210;
      two->AddBlock(RefHolder<FncBlkDef>(v));
    }
    rs485->InsertDevice(two, -1);
    auto bus = CreateCommDef(kPortSerial, false, "Bus, \"B\"");
    controller->InsertComm(bus, -1);
    bus->InsertDevice(CreateDeviceDef(kModelRerov5A, "Far", 1, 0), -1);
  }

  std::string Path(const std::string &name) const { return folder / name; }

  std::string Export(int32_t comm = -1, int32_t device = -1) {
    std::string error;
    EXPECT_TRUE(ExportBlockTable(Path("table.csv").c_str(), controller.get(), comm, device, error)) << error;
    return folder.Read("table.csv");
  }

  // Imports the text (written to name) into a fresh copy of the controller.
  bool Import(const std::string &text, std::string &result, const std::string &name = "edit.csv") {
    folder.Write(name, text);
    // Every import starts from a new copy of the controller as it is now, so edits from an earlier
    // import do not carry over.
    list = ImportList();
    list.AddCopy(controller.get());
    // The text would show up as the result if a successful import failed to fill in the summary.
    char summary[64] = "untouched";
    std::string error;
    const bool ok = ImportBlockTable(Path(name).c_str(), list, summary, sizeof summary, error);
    result = ok ? summary : error;
    return ok;
  }
  std::string Log(const std::string &name = "edit") const { return folder.Read("ImportLogs/LOG_" + name + ".csv"); }

  // Looks in the imported copy, not in the original controller. The pointer stays good because the
  // list holds the copy, but only until the next Import replaces the list. Comm, device and block
  // have to exist.
  FncBlkDef *Block(const char *comm, int32_t address, const char *block) {
    RefHolder<ControllerDef> copy = list.Find("Plant");
    CommDef *c = copy->GetComm(copy->FindCommIndex(comm));
    DeviceDef *d = c->GetDevice(c->FindDeviceIndex(address));
    return d->FindBlock(block).get();
  }

  ImportList list;
};

// The lines of a CR LF text (the last line end included).
Strings CrLfLines(const std::string &text) {
  Strings lines;
  // start always points just past the last CR LF, so it equals the size of the text when nothing
  // follows. A CR LF inside a quoted value would split too, so this suits only tables without one.
  size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

int32_t BlocksOf(CommDef *comm) {
  int32_t n = 0;
  // Counts with the same argument to BlockCount as the export, so the sum is the number of rows to
  // expect.
  for (int32_t i = 0; i < comm->DeviceCount(); ++i)
    n += comm->GetDevice(i)->BlockCount(63);
  return n;
}

TEST(BlockTableExport, WholeControllerWithCrLfLines) {
  Plant p;
  const std::string text = p.Export();
  // The first line feed must be the one in the first CR LF, so no bare line feed comes before it.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  const Strings lines = CrLfLines(text);
  int32_t blocks = 0;
  for (int32_t i = 0; i < p.controller->CommCount(); ++i)
    blocks += BlocksOf(p.controller->GetComm(i));
  ASSERT_EQ(static_cast<int32_t>(lines.size()), blocks + 1);
  EXPECT_EQ(lines[0], BlockTableHeader());
  for (size_t i = 1; i < lines.size(); ++i) {
    csvTokens fields(lines[i].c_str());
    EXPECT_EQ(fields.Count(), kBlockTableColumns) << lines[i];
    EXPECT_STREQ(fields.Token(kColControllerName), "Plant");
  }
  // The search text starts and ends with CR LF, so it matches only a complete row. Quotes inside
  // the description are doubled, format index 1 appears as 0.100000, and the -1e37 given to
  // Format.Set becomes the empty field before 40.000000.
  EXPECT_NE(text.find("\r\n\"Plant\",\"RS485\",\"Room, 1\",1,\"Flow\",\"Supply \"\"A\"\", north\",AV,false,\"\",300,"
                      "Int16,false,false,false,false,\"l/s\",0.100000,,40.000000,\"ref,7\"\r\n"),
            std::string::npos)
      << text;
}

TEST(BlockTableExport, CommAndDeviceSelection) {
  Plant p;
  CommDef *rs485 = p.controller->GetComm(1);
  struct Case {
    int32_t comm, device;
    Strings devices; // comm/address of every row
  };
  // The rows expected for one device: "comm/address" repeated once for every block it has.
  auto rowsOf = [&](CommDef *comm, int32_t index) {
    DeviceDef *d = comm->GetDevice(index);
    return Strings(static_cast<size_t>(d->BlockCount(63)), std::string(comm->GetName()) + "/" +
                                                                 std::to_string(d->GetAddress()));
  };
  Strings secondComm = rowsOf(rs485, 0);
  for (const auto &s : rowsOf(rs485, 1))
    secondComm.push_back(s);
  // Comm 1 is RS485, as InternalComm comes first. Comm -1 with device 0 takes the first device of
  // every comm, and comm 7 does not exist, which leaves only the header.
  const std::vector<Case> cases = {
      {1, -1, secondComm},
      {1, 1, rowsOf(rs485, 1)},
      {-1, 0, [&] {
         Strings all;
         for (int32_t i = 0; i < p.controller->CommCount(); ++i)
           for (const auto &s : rowsOf(p.controller->GetComm(i), 0))
             all.push_back(s);
         return all;
       }()},
      {7, -1, {}},
  };
  for (const Case &c : cases) {
    Strings lines = CrLfLines(p.Export(c.comm, c.device));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], BlockTableHeader());
    Strings got;
    for (size_t i = 1; i < lines.size(); ++i) {
      csvTokens fields(lines[i].c_str());
      got.push_back(std::string(fields.Token(kColCommName)) + "/" + fields.Token(kColDeviceAddress));
    }
    EXPECT_EQ(got, c.devices) << c.comm << " " << c.device;
  }
}

TEST(BlockTableExport, PythonCsvReadsTwentyFieldsAndTheTextsWhole) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  Plant p;
  p.Export();
  // The script prints the set of row lengths, so a lone 20 covers every row and the header. It
  // then prints texts of the Flow row and stops at the first row of the Bus comm, whose name holds
  // a comma and quotes.
  auto out = RunPeer("python3 -c \"import csv,sys\n"
                     "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                     "print(sorted(set(len(r) for r in rows)))\n"
                     "for r in rows:\n"
                     "  if r[4]=='Flow': print(r[1]); print(r[2]); print(r[5]); print(r[15]); print(r[19])\n"
                     "  if r[0]=='Plant' and r[1].startswith('Bus'): print(r[1]); break\n"
                     "\" " +
                     p.Path("table.csv"));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "[20]\nRS485\nRoom, 1\nSupply \"A\", north\nl/s\nref,7\nBus, \"B\"\n");
}

// Flow gets a new description and new units, and Tint of the Bus comm a new reference: two blocks,
// although three fields change. The quotes in the script pass through C++, the shell and Python,
// and each of them takes away one layer of backslashes.
TEST(BlockTableImport, PythonEditedTableImports) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  Plant p;
  p.Export();
  // Python's csv writer quotes only where needed and ends lines with CR LF;
  // the file starts with a byte-order mark as spreadsheet programs write it.
  auto out = RunPeer("python3 -c \"import csv,sys\n"
                     "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                     "for r in rows:\n"
                     "  if r[4]=='Flow': r[5]='Edited, \\\\\\\"by\\\\\\\" python'; r[15]='m3\\\\\\\"h'\n"
                     "  if r[1].startswith('Bus') and r[4]=='Tint': r[19]='far,ref'\n"
                     "csv.writer(open(sys.argv[2],'w',newline='',encoding='utf-8-sig')).writerows(rows)\n"
                     "\" " +
                     p.Path("table.csv") + " " + p.Path("python.csv"));
  ASSERT_TRUE(out.has_value());
  std::string result;
  ASSERT_TRUE(p.Import(p.folder.Read("python.csv"), result)) << result;
  EXPECT_EQ(result, "2 Blocks Updated");
  EXPECT_EQ(p.Block("RS485", 1, "Flow")->Description, "Edited, \"by\" python");
  EXPECT_STREQ(p.Block("RS485", 1, "Flow")->Format.GetUnits(), "m3\"h");
  EXPECT_EQ(p.Block("Bus, \"B\"", 1, "Tint")->SecondText, "far,ref");
}

TEST(BlockTableImport, UnchangedExportUpdatesNothingAndTheOriginalStaysAsItWas) {
  Plant p;
  const std::string text = p.Export();
  std::string result;
  ASSERT_TRUE(p.Import(text, result, "table2.csv")) << result;
  EXPECT_EQ(result, "0 Blocks Updated");
  // With nothing changed the log is only its header line, which has a comma after the last name as
  // well.
  EXPECT_EQ(p.Log("table2"), BlockTableHeader() + ",\r\n");

  // An edit changes the copy only.
  std::string edited = text;
  const std::string from = "\"Supply \"\"A\"\", north\"";
  edited.replace(edited.find(from), from.size(), "\"Return\"");
  ASSERT_TRUE(p.Import(edited, result)) << result;
  EXPECT_EQ(result, "1 Blocks Updated");
  EXPECT_EQ(p.Block("RS485", 1, "Flow")->Description, "Return");
  EXPECT_EQ(p.controller->GetComm(1)->GetDevice(0)->FindBlock("Flow")->Description, "Supply \"A\", north");
  EXPECT_TRUE(p.list.Find("Plant"));
  EXPECT_FALSE(p.list.Find("plant"));
  // Find gives the listed object itself, not another copy.
  EXPECT_EQ(p.list.Find("Plant").get(), p.list.Controllers()[0].get());
}

// Whatever texts a block holds, the table the export writes imports back
// whole: long rows and line breaks inside quoted values included.
TEST(BlockTableImport, ExportedTextsImportBack) {
  struct Case {
    const char *what;
    std::string description, userRef;
  };
  // The second case hides things inside a quoted value that mean something outside one: a line
  // starting with "!", which would be a comment, empty lines, and a line of commas only.
  const std::vector<Case> cases = {
      {"long description", std::string(950, 'd') + ", \"end\"", "r"},
      {"description over many lines", "first\r\nsecond\n!third\n\n,,\n\"fourth\"", "r"},
      {"lone CR", "a\rb", "r\rs"},
      {"long texts with line breaks", std::string(600, 'x') + "\n" + std::string(600, 'y'),
       std::string(2000, 'u') + "\r\nv"},
  };
  for (const Case &c : cases) {
    Plant p;
    FncBlkDef *flow = p.controller->GetComm(1)->GetDevice(0)->FindBlock("Flow").get();
    flow->Description = c.description;
    flow->SecondText = c.userRef;
    // Its row follows Flow's, so a reader that took too little or too much of the long value would
    // lose or spoil V2.
    FncBlkDef *v2 = p.controller->GetComm(1)->GetDevice(1)->FindBlock("V2").get(); // a row after it
    v2->Description = "v2";
    const std::string text = p.Export();
    std::string result;
    // Every text must come back equal to the one in the block, or the row would count as an
    // update.
    ASSERT_TRUE(p.Import(text, result, "table.csv")) << c.what << ": " << result;
    EXPECT_EQ(result, "0 Blocks Updated") << c.what;

    // Into a project whose texts differ, the table brings them back exactly.
    flow->Description = "old";
    flow->SecondText = "old";
    v2->Description = "old";
    ASSERT_TRUE(p.Import(text, result, "table.csv")) << c.what << ": " << result;
    // Flow and V2 both differ from the table now. Import copies the changed controller, so "old"
    // is what the table has to overwrite.
    EXPECT_EQ(result, "2 Blocks Updated") << c.what;
    EXPECT_EQ(p.Block("RS485", 1, "Flow")->Description, c.description) << c.what;
    EXPECT_EQ(p.Block("RS485", 1, "Flow")->SecondText, c.userRef) << c.what;
    EXPECT_STREQ(p.Block("RS485", 1, "Flow")->Format.GetUnits(), "l/s") << c.what;
    EXPECT_EQ(p.Block("RS485", 2, "V2")->Description, "v2") << c.what;
  }
}

TEST(BlockTableImport, ReorderedLowerCaseHeaderAndTheLog) {
  Plant p;
  std::string result;
  // Comment and blank lines before the header are skipped, header names match in any case and with
  // blanks around them, and the unknown column "nothing" is ignored. The block name "flow" finds
  // Flow.
  ASSERT_TRUE(p.Import("! units only\r\n"
                       "\r\n"
                       " block_name , comm_name,controller_name,device_address,units,nothing\r\n"
                       "flow,RS485,Plant,1,kPa,x\r\n"
                       "V1,RS485,Plant,2,\"a,b\"\r\n",
                       result))
      << result;
  EXPECT_EQ(result, "2 Blocks Updated");
  EXPECT_STREQ(p.Block("RS485", 1, "Flow")->Format.GetUnits(), "kPa");
  // The log header lists the recognized columns in table order, not in the order of the input. The
  // rows always have 20 fields: the names and address that identify the block, then only the
  // values that changed, here the units as the sixteenth field.
  EXPECT_EQ(p.Log(), "CONTROLLER_NAME,COMM_NAME,DEVICE_ADDRESS,BLOCK_NAME,UNITS,\r\n"
                     "\"Plant\",\"RS485\",\"Room, 1\",1,\"Flow\",,,,,,,,,,,\"kPa\",,,,\r\n"
                     "\"Plant\",\"RS485\",\"Two\",2,\"V1\",,,,,,,,,,,\"a,b\",,,,\r\n");

  // The log is replaced by the next import of a file of that name.
  ASSERT_TRUE(p.Import("CONTROLLER_NAME,COMM_NAME,DEVICE_ADDRESS,BLOCK_NAME\r\n", result)) << result;
  // This table has no data rows, so nothing of the earlier log may be left.
  EXPECT_EQ(p.Log(), "CONTROLLER_NAME,COMM_NAME,DEVICE_ADDRESS,BLOCK_NAME,\r\n");
}

TEST(BlockTableImport, RepeatedHeaderNameTakesTheLaterColumn) {
  Plant p;
  std::string result;
  ASSERT_TRUE(p.Import("CONTROLLER_NAME,COMM_NAME,DEVICE_ADDRESS,BLOCK_NAME,UNITS,Units\n"
                       "Plant,RS485,1,Flow,first,second\n",
                       result))
      << result;
  EXPECT_STREQ(p.Block("RS485", 1, "Flow")->Format.GetUnits(), "second");
}

TEST(BlockTableImport, Failures) {
  struct Case {
    const char *what;
    std::string text; // null: no file
    std::string error;
    bool log; // the log file exists afterwards
  };
  Plant p;
  const std::string path = p.Path("edit.csv");
  const std::vector<Case> cases = {
      {"missing DEVICE_ADDRESS", "CONTROLLER_NAME,COMM_NAME,BLOCK_NAME,UNITS\nPlant,RS485,Flow,x\n",
       "Import file header missing key columns", false},
      {"blank and comment lines only", "\n , ,\r\n!CONTROLLER_NAME\n\t\n", "(" + path + ") was empty file", false},
      {"empty file", "", "(" + path + ") was empty file", false},
      {"quoted value never closed",
       "CONTROLLER_NAME,COMM_NAME,DEVICE_ADDRESS,BLOCK_NAME,DESCRIPTION,UNITS\n"
       "Plant,RS485,2,V1,\"one\",kPa\n"
       "Plant,RS485,1,Flow,\"two\n"
       "lines,kPa\n",
       "Line 3 of (" + path + ") opens a quoted value that is never closed", true},
  };
  for (const Case &c : cases) {
    // Removes the log of the case before, so that the check below speaks for this case alone.
    std::filesystem::remove_all(p.folder / "ImportLogs");
    std::string result;
    EXPECT_FALSE(p.Import(c.text, result)) << c.what;
    EXPECT_EQ(result, c.error) << c.what;
    EXPECT_EQ(std::filesystem::exists(p.folder / "ImportLogs/LOG_edit.csv"), c.log) << c.what;
  }
  EXPECT_STREQ(p.Block("RS485", 1, "Flow")->Format.GetUnits(), "l/s"); // nothing of the broken row
  EXPECT_EQ(p.Block("RS485", 1, "Flow")->Description, "Supply \"A\", north");

  ImportList list;
  char summary[32] = "";
  std::string error;
  EXPECT_FALSE(ImportBlockTable(p.Path("none.csv").c_str(), list, summary, sizeof summary, error));
  EXPECT_EQ(error, "Error(error opening file) Opening Input File(" + p.Path("none.csv") + ")");
}

TEST(BlockTableImport, LogFolderThatCannotBeMadeFailsBeforeAnyChange) {
  Plant p;
  // A plain file of that name stops the folder from being made. The units "x" must then not reach
  // the block.
  p.folder.Write("ImportLogs", "a file where the folder should be");
  std::string result;
  EXPECT_FALSE(p.Import("CONTROLLER_NAME,COMM_NAME,DEVICE_ADDRESS,BLOCK_NAME,UNITS\nPlant,RS485,1,Flow,x\n", result));
  EXPECT_EQ(result, "Error Opening Log File(" + p.Path("ImportLogs/LOG_edit.csv") + ")");
  EXPECT_STREQ(p.Block("RS485", 1, "Flow")->Format.GetUnits(), "l/s");
}

TEST(BlockTableImport, RowsThatNameNoBlockAreSkipped) {
  Plant p;
  std::string result;
  // Flow's description ends as "g", so none of the rows before that one took effect. "1x" is read
  // as address 1. The word BLANK clears a value, while a field of blanks leaves it alone.
  ASSERT_TRUE(p.Import("CONTROLLER_NAME,COMM_NAME,DEVICE_ADDRESS,BLOCK_NAME,DESCRIPTION\n"
                       "Other,RS485,1,Flow,a\n"  // controller not in the list
                       "plant,RS485,1,Flow,b\n"  // controller names match exactly
                       "Plant,rs485,1,Flow,c\n"  // so do comm names
                       "Plant,RS485,9,Flow,d\n"  // no device 9
                       "Plant,RS485,1,None,e\n"  // no such block
                       "Plant,RS485, ,Flow,f\n"  // blank key
                       "Plant,RS485,1x,FLOW,g\n" // the block name's case does not matter
                       "Plant,RS485,2,V1,BLANK\n"
                       "Plant,RS485,2,V2,  \n",  // a blank value sets nothing
                       result))
      << result;
  EXPECT_EQ(result, "1 Blocks Updated");
  EXPECT_EQ(p.Block("RS485", 1, "Flow")->Description, "g");
  EXPECT_EQ(p.Block("RS485", 2, "V1")->Description, ""); // already empty: no change
}

TEST(BlockTableImport, BlankRegisterAndUnits) {
  Plant p;
  std::string result;
  // BLANK sets the register to 0 and the units to the empty text. A DECIMAL_POINT of 0.5 changes
  // nothing: Flow keeps format index 1, and V1 with its own register 200 is not counted.
  ASSERT_TRUE(p.Import("CONTROLLER_NAME,COMM_NAME,DEVICE_ADDRESS,BLOCK_NAME,MODBUS_REG,UNITS,DECIMAL_POINT\n"
                       "Plant,RS485,1,Flow,BLANK,BLANK,0.5\n"
                       "Plant,RS485,2,V1,200,,0.5\n", // nothing differs
                       result))
      << result;
  EXPECT_EQ(result, "1 Blocks Updated");
  FncBlkDef *flow = p.Block("RS485", 1, "Flow");
  EXPECT_EQ(flow->Register, 0);
  EXPECT_STREQ(flow->Format.GetUnits(), "");
  EXPECT_EQ(flow->Format.GetFormatIndex(), 1);
  // Cleared units are logged as a quoted empty value, which sets them apart from the bare empty
  // fields of columns that did not change. The register cleared to 0 shows as an empty field.
  EXPECT_EQ(p.Log(), "CONTROLLER_NAME,COMM_NAME,DEVICE_ADDRESS,BLOCK_NAME,MODBUS_REG,UNITS,DECIMAL_POINT,\r\n"
                     "\"Plant\",\"RS485\",\"Room, 1\",1,\"Flow\",,,,,,,,,,,\"\",,,,\r\n");

  // Register 0 is exported as an empty field.
  std::string error;
  ASSERT_TRUE(ExportBlockTable(p.Path("copy.csv").c_str(), p.list.Find("Plant").get(), 1, 0, error)) << error;
  const Strings lines = CrLfLines(p.folder.Read("copy.csv"));
  // Without this flag the checks in the loop would pass unnoticed if no Flow row had been
  // exported.
  bool found = false;
  for (const auto &line : lines) {
    csvTokens fields(line.c_str());
    if (std::string(fields.Token(kColBlockName)) == "Flow") {
      found = true;
      EXPECT_STREQ(fields.Token(kColModbusReg), "");
      EXPECT_STREQ(fields.Token(kColUnits), "");
    }
  }
  EXPECT_TRUE(found);
}

TEST(BlockTableImport, RegisterConflictRefusesTheImport) {
  Plant p;
  std::string result;
  // Each register is free before the import, so the clash exists only between the two new values.
  // The message names V2, the later of the two rows.
  EXPECT_FALSE(p.Import("CONTROLLER_NAME,COMM_NAME,DEVICE_ADDRESS,BLOCK_NAME,MODBUS_REG\n"
                        "Plant,RS485,2,V1,500\n"
                        "Plant,RS485,2,V2,500\n",
                        result));
  EXPECT_EQ(result, "Import will result in overlaping Modbus register(500) for block Plant.RS485.Dev(2).V2");
  // Moving both apart in one file is fine, whatever the order of the rows.
  ASSERT_TRUE(p.Import("CONTROLLER_NAME,COMM_NAME,DEVICE_ADDRESS,BLOCK_NAME,MODBUS_REG\n"
                       "Plant,RS485,2,V1,210\n"
                       "Plant,RS485,2,V2,200\n",
                       result))
      << result;
  // V1 moves to 210 while V2 still has it in the table's order. The import succeeds because the
  // registers are judged by where they end up, not row by row.
  EXPECT_EQ(result, "2 Blocks Updated");
}

TEST(BlockTableExport, FileThatCannotBeWrittenIsReported) {
  Plant p;
  std::string error;
  // The folder "missing" does not exist and the export does not make it, so opening already fails.
  // A null controller is refused before the path is used.
  EXPECT_FALSE(ExportBlockTable(p.Path("missing/table.csv").c_str(), p.controller.get(), -1, -1, error));
  EXPECT_EQ(error, "Error Opening File for Writing");
  EXPECT_FALSE(ExportBlockTable(p.Path("t.csv").c_str(), nullptr, -1, -1, error));
}

} // namespace
