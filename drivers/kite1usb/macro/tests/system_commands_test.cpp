/*
 * Exercises the system commands: loading register information and exposure tables, naming a macro
 * file, switching the USB monitor and choosing the bulk read mode. Macros run against a plugged
 * simulated board, and results are read from the register information table, the data table, the
 * exposure object or the dialog. load_info depends on order, since a register file needs a control
 * type set earlier in the macro. Some commands also depend on the kind of run or on whether the
 * monitor is running.
 */
#include "KiteMacroTest.h"
#include "SystemCommands.h"
#include "source_paths.h"

namespace {

const std::string kGainTable = std::string(EXPOSURE_FIXTURES) + "/sensor_a_gain.tbl";
const std::string kShutterTable = std::string(EXPOSURE_FIXTURES) + "/sensor_a_shutt.tbl";

// Puts a path into macro text as a string literal. Nothing is escaped, so the text must not
// contain a double quote itself.
std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The arguments decide where the file goes: a register file fills infoTable, while a table given
// with an algorithm name such as gain03 goes to the exposure object. A table file name on its own
// succeeds and loads neither.
TEST_F(KiteMacroTest, LoadInfoReadsRegisterInformationOrHandsOnExposureTables)
{
    Plug();
    Write("regs.csv", kRegisterInfo);
    // A covers bits 0 to 7 of 0x3010 and B bits 4 to 7 of the same address, so B is refused as a
    // redefinition. A stays loaded, which is why that row expects registers despite its error.
    Write("overlap.csv",
          "[REGISTER]\nREGISTER_NAME, ADDRESS_2WIRE, LSB, LENGTH, RW\nA, 0x3010, 0, 8, RW\nB, 0x3010, 4, 4, RW\n");
    struct Case
    {
        std::string macro;
        std::string error;
        bool registersLoaded;
        bool gainLoaded;  // target 0, index 1, channel 0
    };
    const Case cases[] = {
        {"system.load_info(\"sensor_a_gain.tbl\")", "", false, false},
        {"system.load_info(\"gain03\", " + Quoted(kGainTable) + ")", "", false, true},
        {"system.load_info(\"regs.csv\")",
         "Need to set control type (com.config or com.control) before loading register information file.", false,
         false},
        {"com.control(0x201)\nsystem.load_info(\"regs.csv\")", "", true, false},
        {"com.control(0x201)\nsystem.load_info(\"overlap.csv\")",
         "Re-define address[3010] lsb[4] length[4] in " + (folder / "overlap.csv").string(), true, false},
        {"com.control(0x201)\nsystem.load_info(\"absent.csv\")", "File open error.", false, false},
        {"system.load_info(\"\")", "filename name null string.", false, false},
        {"system.load_info(\"gain03\", " + Quoted(kGainTable) + ", 5)", "out of range", false, false},
        {"system.load_info(\"gain\", " + Quoted(kGainTable) + ")", "Unknown algorithm.", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(HasMessage(Run(c.macro), c.error)) << c.macro;
        // Either address counts, because regs.csv is recognised by 0x3000 and overlap.csv by
        // 0x3010.
        EXPECT_EQ(infoTable.GetFields(0x3000) != nullptr || infoTable.GetFields(0x3010) != nullptr, c.registersLoaded)
            << c.macro;
        // The loop never unloads the gain table, yet the rows after the one that loads it expect
        // false. A table must therefore not outlive the run that loaded it.
        EXPECT_EQ(kestrel->IsLoadedTarget0(0, 0), c.gainLoaded) << c.macro;
        // Without this, registers from one row would make the next row look loaded.
        infoTable.Clear();
    }
}

TEST_F(KiteMacroTest, LoadInfoTakesTheRecordsOfTheControlTypesWire)
{
    Plug();
    Write("regs.csv", kRegisterInfo);
    ASSERT_TRUE(Run("com.control(0x201)\nsystem.load_info(\"regs.csv\")\n"
                    "system.load_info(\"shutter01\", " +
                    Quoted(kShutterTable) + ", 3)")
                    .empty());
    EXPECT_EQ(dataTable.GetIfMode(), SENSOR_IF_I2C);
    // The file also has records for the three-wire interface; with an I2C control type they are
    // left out, so the address has no fields at all.
    EXPECT_EQ(infoTable.GetFields(0x0040), nullptr);  // three-wire only
    ASSERT_NE(infoTable.FindByName("GAIN"), nullptr);
    EXPECT_EQ(infoTable.FindByName("GAIN")->msbFirst, 1);
    // The text keeps a backslash followed by n as two characters; loading doesn't turn them into a
    // line break.
    EXPECT_EQ(infoTable.FindByName("GAIN")->text, "gain\\nanalog gain");
    // The macro counts targets from 1 and the object from 0, so argument 3 is found at index 2.
    EXPECT_TRUE(kestrel->IsLoadedTarget1(2, 0));
}

// The second argument of load_info decides what a later read returns: with 1 the sensor's own
// 0x5A, with 0 the cached value, which is still 0 as nothing was written.
TEST_F(KiteMacroTest, LoadInfoDeviceReadChoosesSensorOrCache)
{
    Plug();
    Write("regs.csv", kRegisterInfo);
    board->set_sensor_register(0x3000, 0x5A);
    const std::pair<const char*, long> cases[] = {{"1", 0x5A}, {"0", 0}};
    for (const auto& [deviceRead, expected] : cases) {
        infoTable.Clear();
        // The rounds share one data table, so the cached values are reset along with the register
        // information; a 0x5A kept from the first round would spoil the second.
        dataTable.Reset();
        EXPECT_TRUE(Run(std::string("com.control(0x201)\nsystem.load_info(\"regs.csv\", ") + deviceRead +
                        ")\nx = sensor(0x3000)\nsystem.variable(\"KITE_DEVICE_READ\") = x")
                        .empty())
            << deviceRead;
        EXPECT_EQ(Variable("KITE_DEVICE_READ"), expected) << deviceRead;
    }
}

TEST_F(KiteMacroTest, InitialiseOnlyCommands)
{
    Plug();
    const std::pair<const char*, const char*> cases[] = {
        {"system.load_info(\"regs.csv\")", "system.load_info() can run only initialize."},
        {"system.load_macro(0, \"teardown.ism\")", "system.load_macro() can run only initialize."},
    };
    // The false marks the run as not being initialisation, which both commands refuse before doing
    // their work.
    for (const auto& [macro, error] : cases) EXPECT_TRUE(HasMessage(Run(macro, false), error)) << macro;
}

// The command records the path, resolved against the macro folder. No teardown.ism is written
// here, so recording doesn't depend on the file being there.
TEST_F(KiteMacroTest, LoadMacroRecordsTheResolvedPath)
{
    Plug();
    ASSERT_TRUE(Run("system.load_macro(0, \"teardown.ism\")").empty());
    const auto* command = dynamic_cast<CMacroCategoryCmdSystem_LoadMacro*>(
        files.back()->vfGetMacroCategoryObject("system", "load_macro"));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetMacroPath(), (folder / "teardown.ism").string());
    EXPECT_TRUE(HasMessage(Run("system.load_macro(0, \"\")"), "filename name null string."));
}

TEST_F(KiteMacroTest, UsbMonitorWaitsForTheCaptureSideAtMostTenSeconds)
{
    Plug();
    EXPECT_TRUE(Run("system.usb_monitor_ctrl(1)").empty());
    EXPECT_EQ(dialog.GetCapturing(), 1);
    dialog.SetMonitorControlMode(2);  // the state now comes from the capture side, which never answers
    // Nothing changes the state in this mode, so the command has to give up by itself; this run
    // lasts as long as its time-out.
    EXPECT_TRUE(HasMessage(Run("system.usb_monitor_ctrl(0)"), "system.usb_monitor_ctrl() time-out."));
}

// Leaving out the argument selects mode 0. Once the monitor runs, a request for mode 1 is refused
// and the mode stays at 0.
TEST_F(KiteMacroTest, BulkReadModeIsRefusedWhileTheMonitorRuns)
{
    Plug();
    EXPECT_TRUE(Run("system.set_bulkread_mode(2)").empty());
    EXPECT_EQ(dialog.GetMonitorMode(), 2u);
    EXPECT_TRUE(Run("system.set_bulkread_mode()").empty());
    EXPECT_EQ(dialog.GetMonitorMode(), 0u);
    ASSERT_TRUE(Run("system.usb_monitor_ctrl(1)").empty());
    // Sets the controller's state by hand, as no real capture runs behind the dialog here.
    sensorCtrl.state = 2;
    EXPECT_TRUE(HasMessage(Run("system.set_bulkread_mode(1)"), "Please turn off USB monitor."));
    EXPECT_EQ(dialog.GetMonitorMode(), 0u);
}

}  // namespace
