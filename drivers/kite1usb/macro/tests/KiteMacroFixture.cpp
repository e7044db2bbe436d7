/*
 * Runs KITE macro text through the macro engine on a simulated board. RunMacro replaces the macro
 * file, registers a new set of command objects in it, writes the text to a temporary file, then
 * loads and runs that. Check plugs the case's board first, then judges the returned flag, the
 * engine's error list and the board's journal. Command objects belong to the current macro file,
 * so pointers to them must not be kept across runs.
 */
#include "KiteMacroFixture.h"

#include <algorithm>

#include "kite1usb/macro/CmdClock.h"
#include "kite1usb/macro/CmdCom.h"
#include "kite1usb/macro/CmdCrop.h"
#include "kite1usb/macro/CmdDirect.h"
#include "kite1usb/macro/CmdDvi.h"
#include "kite1usb/macro/CmdPower.h"
#include "kite1usb/macro/CmdReset.h"

namespace {

// test.record(v): keeps v for the test to read.
class CRecordCommand : public CMacroCategoryBase
{
public:
    // Keeps a reference to the caller's vector, which must outlive the command.
    explicit CRecordCommand(std::vector<std::int32_t>& values)
        : CMacroCategoryBase("test", "record", false, false, "kite"), m_values(values)
    {
    }
    bool vfRun(CMacroPropertyIF* call) override
    {
        std::int32_t value = 0;
        // Bounds of 0 and 0 accept any value, as kAnyValue does.
        if (!call->vfGetArgInt(0, 0, 0, &value)) return false;
        m_values.push_back(value);
        return true;
    }

private:
    std::vector<std::int32_t>& m_values;
};

// Passed to the engine with each registration, so that commands allocated here are also deleted
// here.
void DeleteCommand(CMacroCategoryBase* command)
{
    delete command;
}

}  // namespace

KiteMacroTest::~KiteMacroTest()
{
    DeleteMacroFile(m_file);
}

void KiteMacroTest::PlugBoard(std::uint8_t kind, std::array<std::uint8_t, 4> rtl)
{
    sim::kite_board_options options;
    options.kind = kind;
    options.rtl = rtl;
    Plug(options);
    ASSERT_TRUE(module.ReadKITEAdjustData());
    // Drops whatever plugging and the adjust read left in the journal, so a case's absent list
    // judges the macro alone.
    board->clear_events();
}

void KiteMacroTest::Register(bool initialising)
{
    const KiteComTargets targets{&module, &extBoard, &dataTable, &selection};
    // bare marks the property that a category name alone stands for, so clock(0) means
    // clock.freq(0). clock, crop, dvi, power and reset have one such property; com, direct and
    // test have none.
    const auto add = [this](CMacroCategoryBase* command, bool bare = false) {
        m_file->vfRegisterCategory(DeleteCommand, command, bare);
    };
    add(new CMacroCategoryCmdClock_Freq(&module), true);
    add(new CMacroCategoryCmdClock_Switch(&module));
    add(new CMacroCategoryCmdCom_Config(targets));
    add(new CMacroCategoryCmdCom_Control(&module));
    add(new CMacroCategoryCmdCom_AvfmtDataPhase(&module));
    add(new CMacroCategoryCmdCom_DataType(targets));
    add(new CMacroCategoryCmdCom_PllClockCtrl(&module));
    add(new CMacroCategoryCmdCom_SmiaClass);
    add(new CMacroCategoryCmdCom_ParaSyncPos);
    // The only command here that takes the flag: when it is false, com.bit_width refuses to run.
    add(new CMacroCategoryCmdCom_BitWidth(initialising));
    add(new CMacroCategoryCmdCom_AvcisMode(&dataTable));
    add(new CMacroCategoryCmdCom_ModeChangeExtClock(&module));
    add(new CMacroCategoryCmdCom_ModeChangeDviStop(&module));
    add(new CMacroCategoryCmdCom_MipiConfig);
    add(new CMacroCategoryCmdCom_ParaConfig);
    add(new CMacroCategoryCmdCom_LvdsConfig);
    add(new CMacroCategoryCmdCom_AvFormatConfig);
    add(new CMacroCategoryCmdCom_SlvsecConfig(&module));
    add(new CMacroCategoryCmdCrop_Area, true);
    add(new CMacroCategoryCmdDirect_FPGA(&module));
    add(new CMacroCategoryCmdDirect_i2c8(&module));
    add(new CMacroCategoryCmdDirect_i2c16(&module));
    add(new CMacroCategoryCmdDvi_Register(&dviTable), true);
    add(new CMacroCategoryCmdDvi_Send(&dviTable));
    add(new CMacroCategoryCmdPower_Level);
    add(new CMacroCategoryCmdPower_Switch(&module), true);
    add(new CMacroCategoryCmdPower_Timing);
    add(new CMacroCategoryCmdReset_Assertion(&module), true);
    add(new CMacroCategoryCmdReset_SwResetConfig);
    // recorded belongs to the fixture and is not cleared between runs, so a second RunMacro in one
    // test appends to it.
    add(new CRecordCommand(recorded));
}

bool KiteMacroTest::RunMacro(const std::string& text, bool initialising)
{
    DeleteMacroFile(m_file);
    m_file = CreateMacroFile("kite", false);
    Register(initialising);
    const std::string path = m_folder.write("run.mac", text).string();
    // A file that fails to load is not run; either failure yields false, and Errors then reads the
    // messages from this file.
    return m_file->vfLoad(path.c_str()) && m_file->vfRun();
}

std::vector<std::string> KiteMacroTest::Errors() const
{
    std::vector<std::string> errors;
    for (std::uint32_t i = 0; i < m_file->vfGetErrorCount(); ++i) errors.emplace_back(m_file->vfGetErrorMessage(i));
    return errors;
}

void KiteMacroTest::Check(const KiteMacroCase& c)
{
    PlugBoard(c.kind, c.rtl);
    const bool ok = RunMacro(c.macro, c.initialising);
    if (c.error.empty()) {
        EXPECT_TRUE(ok) << testing::PrintToString(Errors());
    } else {
        EXPECT_FALSE(ok);
        // The expected text may be part of any one message, and other errors may stand beside it.
        EXPECT_THAT(Errors(), testing::Contains(testing::HasSubstr(c.error)));
    }
    const std::vector<sim::kite_record> sent = board->records();
    auto from = sent.begin();
    for (const sim::kite_record& expected : c.records) {
        // The search starts just after the previous match, so two equal expected records need two
        // entries in the journal.
        from = std::find(from, sent.end(), expected);
        ASSERT_NE(from, sent.end()) << "record 0x" << std::hex << int{expected.command} << " missing or out of order";
        ++from;
    }
    // Only the command byte counts here: a record with any payload fails the case.
    for (std::uint8_t command : c.absent) EXPECT_THAT(RecordsOf(sent, {command}), testing::IsEmpty());
}

std::string CaseName(const testing::TestParamInfo<KiteMacroCase>& info)
{
    return info.param.name;
}

std::vector<sim::kite_record> RecordsOf(const std::vector<sim::kite_record>& all,
                                        std::initializer_list<std::uint8_t> commands)
{
    std::vector<sim::kite_record> found;
    for (const sim::kite_record& r : all) {
        if (std::find(commands.begin(), commands.end(), r.command) != commands.end()) found.push_back(r);
    }
    return found;
}
