/*
 * Feeds text scripts to AutoTestManager and checks the returned status, the messages and what
 * reaches the simulated board, the module and the recording device. A script is written to a
 * temporary folder and run by AutoTestParser, which looks up relative file names beside the
 * script. The tables hold one script a case, while the single tests also look at state that lasts
 * from one run to the next. Scripts that name a bad firmware image run in a child process against
 * a board in boot mode.
 */
#include "lynx/AutoTestDevice.h"
#include "lynx/AutoTestManager.h"

#include "lynx_board_rig.h"
#include "tq/fifo.h"
#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::Contains;
using ::testing::IsEmpty;

// The device side of a script: records the bit depths it is given.
class RecordingDevice : public AutoTestDevice
{
public:
    OniStatus SetSensorBitDepth(int bits) override
    {
        // The depth is recorded before it is judged, so a refused one such as 11 ends up in the
        // list too. Refusing all but 12 and 16 is what makes LynxMipiByte fail in the script
        // table.
        depths.push_back(bits);
        return bits == 16 || bits == 12 ? ONI_STATUS_OK : ONI_STATUS_BAD_PARAMETER;
    }
    std::vector<int> depths;
};

class ScriptTest : public lynx::testing::LynxBoardTest
{
protected:
    // Lays out the files that the scripts name under files/. The same register table is stored
    // twice, the second time under a name with '@' and bytes outside ASCII, so if only that one
    // fails to load, the name is the cause.
    ScriptTest()
    {
        Copy("reginfo/full_line.csv", "files/reginfo.csv");
        Copy("reginfo/full_line.csv", "files/reg@info\xE3\x81\x81.csv");
        Copy("conf/comment_first.conf", "files/gain.conf");
        Copy("regini/crlf_data.ini", "files/regs.ini");
    }

    // Reads in binary mode so that CR LF line ends arrive unchanged where text mode would
    // translate them. A fixture that cannot be opened gives an empty file and no error here.
    void Copy(const std::string& fixture, const std::string& name)
    {
        std::ifstream in(lynx::testing::Fixture(fixture), std::ios::binary);
        m_folder.write(name, std::string(std::istreambuf_iterator<char>(in), {}));
    }

    // Writes the text over script.txt at the root of m_folder, so files/gain.conf in a script
    // means the constructor's copy. Runs within one test share m_manager, which makes carried-over
    // state visible.
    OniStatus Run(const std::string& text)
    {
        const auto path = m_folder.write("script.txt", text);
        return m_manager.AutoTestParser(path.c_str());
    }

    std::string InFolder(const std::string& name) const { return (m_folder / name).string(); }

    tq::testing::temp_folder m_folder{"lynx_script"};
    // m_manager is built from this device and from the base class's m_usbModule. The base must
    // therefore have made the module by then, and the device has to stay declared ahead of the
    // manager.
    RecordingDevice m_device;
    AutoTestManager m_manager{m_device, *m_usbModule};
};

// One row of the script table. An empty message demands that nothing at all is logged. A row names
// a single message, so a script that logs two of interest appears in two rows.
struct LineCase
{
    const char* script;
    OniStatus status;
    // A message the run must log; "{}" stands for the test's folder.
    std::string message;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.script;
}

class ScriptLineTest : public ScriptTest, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(ScriptLineTest, RunsTheCommandOrStopsWithItsMessage)
{
    const LineCase& c = GetParam();
    EXPECT_EQ(Run(c.script), c.status);
    std::string expected = c.message;
    if (const auto at = expected.find("{}"); at != std::string::npos) {
        expected.replace(at, 2, m_folder.path().string());
    }
    if (expected.empty()) {
        EXPECT_THAT(AllMessages(), IsEmpty());
    } else {
        EXPECT_THAT(AllMessages(), Contains(expected));
    }
}

// The statuses tell how far a script got. After files\reginfo.csv the unknown field Wait_TIME
// gives ONI_STATUS_BAD_PARAMETER, where a missing file gives ONI_STATUS_ERROR, so the path with a
// backslash was loaded. The last argument of WriteFieldN must be present, but an empty or
// non-numeric one is logged and the run still succeeds. Blanks around arguments are gone when a
// line is logged: "Frobnicate, 1" comes back as "Frobnicate,1". In "1O" the second character is
// the letter O.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptLineTest,
    ::testing::Values(
        LineCase{"Wait, 10\n", ONI_STATUS_OK, ""}, LineCase{"Wait,10\r\n", ONI_STATUS_OK, ""},
        LineCase{"  \tWait ,\t 10  // ten milliseconds\n", ONI_STATUS_OK, ""},
        LineCase{"// a comment line\n\nWait, 1\n", ONI_STATUS_OK, ""},
        // A comment is never a command, however far it is indented, and a
        // line of blanks is an empty line: both are skipped.
        LineCase{"    // an indented comment line\nWait, 1\n", ONI_STATUS_OK, ""},
        LineCase{"\t// a comment indented by a tab\nWait, 1\n", ONI_STATUS_OK, ""},
        LineCase{"\x81\x40// a comment after an ideographic space\nWait, 1\n", ONI_STATUS_OK, ""},
        LineCase{"   \n\t\nWait, 1\n", ONI_STATUS_OK, ""},
        LineCase{"Wait, 1O\n", ONI_STATUS_BAD_PARAMETER, "[Wait] Argument1 is not number string"},
        LineCase{"Wait, 1O\n", ONI_STATUS_BAD_PARAMETER, "AutoTestCmdWait() failed"},
        LineCase{"Wait\n", ONI_STATUS_BAD_PARAMETER, "[Wait] Argument num is invalid"},
        LineCase{"Wait,\n", ONI_STATUS_BAD_PARAMETER, "[Wait] Argument1 is empty"},
        LineCase{"Frobnicate, 1\n", ONI_STATUS_ERROR, "Commands not supported : Frobnicate,1"},
        // Only the command word picks the command.
        LineCase{"Frobnicate, Wait, 10\n", ONI_STATUS_ERROR, "Commands not supported : Frobnicate,Wait,10"},
        LineCase{"LoadReginfo_FilePath, files\\reginfo.csv\nWriteFieldN, Wait_TIME, 1, 1\n", ONI_STATUS_BAD_PARAMETER,
                 "[WriteFieldN] RegInfoManager::WriteReg() failed"},
        LineCase{"LoadReginfo_FilePath, files/reginfo.csv\nWriteFieldN, ANALOG_GAIN, 0x20, 1\n", ONI_STATUS_OK, ""},
        LineCase{"LoadReginfo_FilePath, files/reginfo.csv\nWriteFieldN, ANALOG_GAIN, 0x20\n", ONI_STATUS_BAD_PARAMETER,
                 "[WriteFieldN] Argument num is invalid"},
        LineCase{"LoadReginfo_FilePath, files/reginfo.csv\nWriteFieldN, ANALOG_GAIN, 0x20,\n", ONI_STATUS_OK,
                 "[WriteFieldN] Argument3 is empty"},
        LineCase{"LoadReginfo_FilePath, files/reginfo.csv\nWriteFieldN, ANALOG_GAIN, 0x20, n\n", ONI_STATUS_OK,
                 "[WriteFieldN] Argument3 is not number string"},
        LineCase{"LoadReginfo_FilePath, files/reg@info\xE3\x81\x81.csv\n", ONI_STATUS_OK, ""},
        LineCase{"LoadReginfo_FilePath, files/missing.csv\n", ONI_STATUS_ERROR,
                 "[LoadReginfo_FilePath] File does not exist : {}/files/missing.csv"},
        LineCase{"LoadReginfo_FilePath\n", ONI_STATUS_BAD_PARAMETER, "[LoadReginfo_FilePath] Argument num is invalid"},
        LineCase{"LoadConf_FilePath, files/gain.conf, 0, 0\n", ONI_STATUS_OK, ""},
        LineCase{"LoadConf_FilePath, files/gain.conf, 0\n", ONI_STATUS_BAD_PARAMETER,
                 "[LoadConf_FilePath] Argument num is invalid"},
        LineCase{"LoadConf_FilePath, files/gain.conf, 0, x\n", ONI_STATUS_BAD_PARAMETER,
                 "[LoadConf_FilePath] Argument3 is not number string"},
        LineCase{"LoadConf_FilePath, files/gain.conf, 0, 4\n", ONI_STATUS_BAD_PARAMETER,
                 "[LoadConf] Index argument is out of renge. index = 4"},
        LineCase{"LoadConf_FilePath, files/gain.conf, 0, 4\n", ONI_STATUS_BAD_PARAMETER,
                 "[LoadConf_FilePath] SensorControl::LoadConf() failed"},
        LineCase{"ImportRegIni_FilePath, ./files/../files/regs.ini\n", ONI_STATUS_OK, ""},
        LineCase{"ImportRegIni_FilePath,\n", ONI_STATUS_BAD_PARAMETER, "[ImportRegIni_FilePath] Argument1 is empty"},
        LineCase{"SetSlaveAddress, 0x20, 0x1A\n", ONI_STATUS_OK, ""},
        LineCase{"SetSlaveAddress, 0x20\n", ONI_STATUS_BAD_PARAMETER, "[SetSlaveAddress] Argument num is invalid"},
        LineCase{"SetSlaveAddress, 0x20, 1A\n", ONI_STATUS_BAD_PARAMETER,
                 "[SetSlaveAddress] Argument2 is not number string"},
        LineCase{"LynxMipiByte, 12\n", ONI_STATUS_OK, ""},
        LineCase{"LynxMipiByte, 11\n", ONI_STATUS_BAD_PARAMETER,
                 "[LynxMipiByte] LynxDevice::SetSensorBitDepth() error"},
        LineCase{"LynxMipiSofEof, 1\n", ONI_STATUS_OK, ""},
        LineCase{"LynxMipiSofEof, 2\n", ONI_STATUS_BAD_PARAMETER, "[LynxMipiSofEof] Argument is invalid : 2"},
        // The board runs its firmware already: the file is not even looked at.
        LineCase{"LoadLynxFW_FilePath\n", ONI_STATUS_OK, "[LoadLynxFW_FilePath] FW is already loaded"}));

// What stands where a script names the firmware image of a board in boot
// mode: anything but a regular file of a sane size is refused before the
// board's lock could be held for ever, and nothing reaches the board. The
// script's failure says why, where the file's kind is the reason.
struct FirmwareFileCase
{
    const char* name;
    const char* argument;
    // Puts what the argument names into the script's folder.
    void (*place)(const std::filesystem::path& folder);
    // False for a regular file that is refused for its size: the failure text then ends without a
    // reason.
    bool notRegular = true;
};

void PrintTo(const FirmwareFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class FirmwareFileTest : public lynx::testing::LynxBoardTest, public ::testing::WithParamInterface<FirmwareFileCase>
{
protected:
    FirmwareFileTest()
    {
        // Default options give a board in boot mode, where LoadLynxFW_FilePath does open its file.
        // The manager is bound to the module that m_usbModule points to when it is built, so it is
        // created after the board is plugged and held by a pointer until then.
        PlugBoard({});
        m_manager = std::make_unique<AutoTestManager>(m_device, *m_usbModule);
    }

    // Places the file, runs a one-line script that names it and checks the outcome. It returns
    // nothing: failed expectations are recorded by GoogleTest, and the caller picks them up
    // through HasFailure.
    void RunRefused()
    {
        GetParam().place(m_folder.path());
        const auto script =
            m_folder.write("script.txt", std::string("LoadLynxFW_FilePath, ") + GetParam().argument + "\n");
        EXPECT_EQ(tq::testing::call_past_fifo(m_folder / "fw.img",
                                              [&] { return m_manager->AutoTestParser(script.c_str()); }),
                  ONI_STATUS_ERROR);
        EXPECT_THAT(AllMessages(), Contains("LYNX FW File Open : Error"));
        EXPECT_THAT(AllMessages(), Contains("Download LYNX FW : NG"));
        EXPECT_THAT(AllMessages(), Contains("[LoadLynxFW_FilePath] FW download fail"));
        EXPECT_EQ(m_board->load_requests(), 0u);
        const std::string failure =
            std::string("line 1 (LoadLynxFW_FilePath, ") + GetParam().argument + "): AutoTestCmdLoadFW() failed";
        const auto named = std::filesystem::path(GetParam().argument);
        const auto path = named.is_absolute() ? named : m_folder / named;
        EXPECT_EQ(m_manager->Failure(),
                  GetParam().notRegular ? failure + ": " + path.string() + " is not a regular file" : failure);
    }

    tq::testing::temp_folder m_folder{"lynx_firmware_file"};
    RecordingDevice m_device;
    std::unique_ptr<AutoTestManager> m_manager;
};

TEST_P(FirmwareFileTest, AnythingButARegularImageIsRefusedAndNothingIsSent)
{
    // A reader that throws ends the process: the run goes in a child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child starts the test program anew and builds this fixture for
    // itself. Failures recorded there do not reach the parent, so they are turned into exit code
    // 1, and the parent demands 0.
    EXPECT_EXIT(
        {
            RunRefused();
            // std::exit skips the fixture's destructor.
            std::filesystem::remove_all(m_folder.path());
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Opening a FIFO for reading blocks until a writer turns up, and /dev/zero has no end, so both
// have to be refused by their kind before the image is read.
INSTANTIATE_TEST_SUITE_P(
    Files, FirmwareFileTest,
    ::testing::Values(
        FirmwareFileCase{"folder", "fw.img",
                         [](const std::filesystem::path& folder) {
                             tq::testing::place(folder / "fw.img", tq::testing::path_kind::folder);
                         }},
        FirmwareFileCase{"fifo", "fw.img",
                         [](const std::filesystem::path& folder) {
                             tq::testing::place(folder / "fw.img", tq::testing::path_kind::fifo);
                         }},
        FirmwareFileCase{"device", "/dev/zero", [](const std::filesystem::path&) {}},
        // Larger than any controller's memory; sparse, so nothing is written.
        FirmwareFileCase{"oversized", "fw.img", [](const std::filesystem::path& folder) {
                             tq::testing::place(folder / "fw.img", tq::testing::path_kind::file);
                             std::filesystem::resize_file(folder / "fw.img", std::uintmax_t{64} << 20);
                         },
                         false}));

// Follows one script to its destinations: the field ANALOG_GAIN lands in sensor register 0x3009,
// the bit depth in the device and the marker switch in the module. The switch outlasts the run, so
// a second script has to turn it off.
TEST_F(ScriptTest, CommandsReachTheBoardAndTheDevice)
{
    EXPECT_EQ(Run("SetSlaveAddress, 0x20, 0x1A\n"
                  "LoadReginfo_FilePath, files/reginfo.csv\n"
                  "WriteFieldN, ANALOG_GAIN, 0x20, 1\n"
                  "LynxMipiByte, 16\n"
                  "LynxMipiSofEof, 1\n"),
              ONI_STATUS_OK);
    EXPECT_EQ(m_board->sensor_register(0x3009), 0x20);
    EXPECT_EQ(m_device.depths, std::vector<int>{16});
    EXPECT_TRUE(m_usbModule->GetMipiSofEof());
    EXPECT_EQ(Run("LynxMipiSofEof, 0\n"), ONI_STATUS_OK);
    EXPECT_FALSE(m_usbModule->GetMipiSofEof());
}

TEST_F(ScriptTest, EveryStopStillSetsTheLoadedGainsToTheirMinimum)
{
    // The register starts at a value other than zero, so the 0x00 found after the run must have
    // been written. The script loads the conf and is then stopped by Frobnicate, and the gain is
    // lowered all the same.
    m_board->set_sensor_register(0x3009, 0x55);
    EXPECT_EQ(Run("LoadConf_FilePath, files/gain.conf, 0, 0\nFrobnicate\nWait, 1\n"), ONI_STATUS_ERROR);
    EXPECT_EQ(m_board->sensor_register(0x3009), 0x00);
    double gain = -1.0;
    EXPECT_EQ(m_manager.GetSensorControl().GetGain(0, 0, &gain), ONI_STATUS_OK);
    EXPECT_EQ(gain, 0.0);

    // The next run starts without the conf.
    EXPECT_EQ(Run("Wait, 1\n"), ONI_STATUS_OK);
    EXPECT_EQ(m_manager.GetSensorControl().GetGain(0, 0, &gain), ONI_STATUS_ERROR);
}

TEST_F(ScriptTest, MissingScriptsAreRefused)
{
    EXPECT_EQ(m_manager.AutoTestParser(nullptr), ONI_STATUS_BAD_PARAMETER);
    EXPECT_EQ(m_manager.AutoTestParser(InFolder("none.txt").c_str()), ONI_STATUS_ERROR);
    EXPECT_THAT(AllMessages(), ::testing::ElementsAre("AutoTestParser() argument is NULL",
                                                      "File does not exist : " + InFolder("none.txt")));
}

struct ScriptFileCase
{
    const char* file;
    OniStatus status;
};

void PrintTo(const ScriptFileCase& c, std::ostream* os)
{
    *os << c.file;
}

class FailingScriptTest : public ScriptTest, public ::testing::WithParamInterface<ScriptFileCase>
{
};

// Compares the status alone; the wording of the messages is left to the script table. Whatever its
// fixture is called, the script runs as files/script.txt.
TEST_P(FailingScriptTest, StopsWithItsStatus)
{
    // Beside the files the scripts name.
    Copy(std::string("scripts/") + GetParam().file, "files/script.txt");
    EXPECT_EQ(m_manager.AutoTestParser(InFolder("files/script.txt").c_str()), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Scripts, FailingScriptTest,
                         ::testing::Values(ScriptFileCase{"unknown_command.txt", ONI_STATUS_ERROR},
                                           ScriptFileCase{"bad_marker_argument.txt", ONI_STATUS_BAD_PARAMETER},
                                           ScriptFileCase{"conf_index_out_of_range.txt", ONI_STATUS_BAD_PARAMETER},
                                           ScriptFileCase{"missing_file_backslashes.txt", ONI_STATUS_ERROR},
                                           ScriptFileCase{"write_field_without_count.txt", ONI_STATUS_BAD_PARAMETER},
                                           ScriptFileCase{"argument_holds_command_word.txt",
                                                          ONI_STATUS_BAD_PARAMETER}));

}  // namespace
