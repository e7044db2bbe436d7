/*
 * Runs macro text against a simulated board and compares the records the board received, or the
 * error text, with what is listed. Rows of the table go through one parameterised test into Check,
 * while the separate tests cover state a row can't express: values held by command objects, the
 * data table's chip id and a second board. Those tests plug the board first, run the macro, and
 * then ask the board, the data table or the command object for the result. The second argument of
 * Run, like a row's initialise field, tells whether the macro runs as initialisation, which
 * com.bit_width needs.
 */
#include "ComCommands.h"
#include "KiteMacroCases.h"

namespace kind = sim::kite_kind;

namespace {

// MIPI mode record 0x45: {control flag | width bits | phase << 7, lane code, slave, 0x10}.
const std::vector<KiteMacroCase> kInterfaceCases = {
    {.name = "ConfigMipiTwoLanesOnKite2",
     .macro = "com.config(0x201, 0x4200, 0)",
     .records = {Record(0x45, 0x81, 0x00, 0x20, 0x10), Record(0x66, 0, 0, 1)}},
    {.name = "ConfigControlCodeOutOfRange",
     .macro = "com.config(0x202, 0x4200, 0)",
     .error = "com.config() argument error. (argument[0] is out of range.)",
     .absent = {0x45, 0x3C}},
    {.name = "DataTypeOutsideOlderBoardCodesOnKite1",
     .macro = "com.data_type(0x4300)",
     .error = "com.data_type() argument error. (argument[0] is out of range.)",
     .absent = {0x45, 0x3C},
     .kind = kind::kite1},
    {.name = "ConfigCodeOutsideOlderBoardCodesNamesArgumentOne",
     .macro = "com.config(0x200, 0x4300, 0)",
     .error = "com.config() argument error. (argument[1] is out of range.)",
     .absent = {0x45},
     .kind = kind::kite1},
    {.name = "LvdsOptionBeforeSmiaClass",
     .macro = "com.config(0x201, 0x1205, 0)",
     .error = "com.config() run need before com.smia_class()",
     .absent = {0x66}},
    {.name = "LvdsOptionAfterSmiaClass",
     .macro = "com.smia_class(0)\ncom.config(0x201, 0x1205, 0)",
     .records = {Record(0x66, 0, 0, 0)}},
    {.name = "BitWidthOutsideInitialisation",
     .macro = "com.bit_width(12)",
     .error = "com.bit_width() can run only initialize.",
     .initialise = false},
    {.name = "BitWidthWhileInitialisingReachesMipiMode",
     .macro = "com.bit_width(12)\ncom.config(0x201, 0x4200, 0)",
     .records = {Record(0x45, 0xA1, 0x00, 0x20, 0x10)}},
    {.name = "MipiLaneCountFive",
     .macro = "com.config(0x201, 0x4500, 0)",
     .error = "com.config() : MIPI lane count is invalid.",
     .absent = {0x45}},
    {.name = "MipiWidthOutsideFamilyList",
     .macro = "com.bit_width(9)\ncom.data_type(0x4200)",
     .error = "Bit Width is invalid. (8, 10, 12, 14, 16 or 20)",
     .absent = {0x45}},
    {.name = "SmiaOnKite2",
     .macro = "com.smia_class(1)\ncom.data_type(0x2105)",
     .error = "SMIA can't use on KITE2/KITE-mini/KITE-mini2."},
    // Parallel record 0x43: {flag, A, B, C, polarity 1 -> bit 4 set, LVDS/CMOS, input clock, sub-sync}, position,
    // slave, width; the control flag is com.control's.
    {.name = "ParallelWithRecordedSettings",
     .macro = "com.para_sync_pos(3, 1)\ncom.para_config(1, 0, 1)\ncom.control(0x201)\ncom.data_type(0x3105)",
     .records = {Record(0x43, 0xBB, 3, 0x20, 10)}},
    {.name = "ParallelBeforeSyncPosition",
     .macro = "com.data_type(0x3100)",
     .error = "com.config() run need before com.para_sync_pos()"},
    {.name = "AvFormatOnKite1",
     .macro = "com.data_type(0x5400)",
     .error = "com.data_type() argument error. (argument[0] is out of range.)",
     .kind = kind::kite1},
    {.name = "SlvsecLaneCount",
     .macro = "com.data_type(0x6300)",
     .error = "Lane count is invalid. (0, 1, 2, 4, 6, 8 10 12 or 14)"},
    {.name = "UnknownInterface", .macro = "com.data_type(0x7200)", .error = "Internal Error."},
    {.name = "AvcisModeWidthCode",
     .macro = "com.avcis_mode(1, 6)",
     .error = "com.avcis_mode() argument error. (2nd argument is invalid value.)"},
    {.name = "MipiConfigUnusable", .macro = "com.mipi_config(1)", .error = "com.mipi_config can't use."},
    {.name = "SlvsecConfigOnMipiBoard", .macro = "com.slvsec_config(1)", .error = "ModeType support only SLVS-EC"},
    {.name = "AvfmtPhaseOnKite1",
     .macro = "com.avfmt_data_phase(1, 1)",
     .error = "Can't use com.avfmt_data_phase command on KITE2/KITE-mini/KITE-mini2",
     .kind = kind::kite1},
    {.name = "AvfmtPhaseBeforeDataType",
     .macro = "com.avfmt_data_phase(1, 1)",
     .error = "com.avfmt_data_phase() need to run after com.data_type()."},
    {.name = "AvfmtPhaseLaneCountThree",
     .macro = "com.data_type(0x5400)\ncom.avfmt_data_phase(3, 1)",
     .error = "com.avfmt_data_phase() argument error. (argument[0] is out of range.)"},
    // Phases p + adjust value (the board's adjust byte 32 + lane) AND 63,
    // lanes 2, 10, 4, 9 for four lanes; the selector in bits 7..6.
    {.name = "AvfmtPhaseAfterAvFormatDataType",
     .macro = "com.data_type(0x5400)\ncom.avfmt_data_phase(4, 1, 2, 3, 4)",
     .records = {Record(0x91, 0, 39, 0, 0), Record(0x91, 0x40, 0x40, 0x6D, 0x40), Record(0x91, 0xA3, 0x80, 0xAC, 0x80),
                 Record(0x91, 0xC0, 0xC0, 0xC0, 0xC0)}},
    // Window A on the main board, 0-based first and last positions.
    {.name = "CropWindowAReachesMainBoardWithoutExtensionBoard",
     .macro = "crop.area(1, 1, 640, 480)\ncom.config(0x201, 0x4200, 0)",
     .records = {Record(0x4B, 0, 0, 0, 0), Record(0x4C, 0x02, 0x7F, 0x01, 0xDF), Record(0x45, 0x81, 0x00, 0x20, 0x10)},
     .absent = {0x49, 0x4A}},
    {.name = "CropWindowBOnly",
     .macro = "crop.area(1, 1, 640, 480, 1)\ncom.config(0x201, 0x4200, 0)",
     .records = {Record(0x49, 0, 0, 0, 0), Record(0x4A, 0x02, 0x7F, 0x01, 0xDF)},
     .absent = {0x4B, 0x4C}},
};

// Adds nothing to its base; the separate name gives the interface rows a suite of their own, so
// instantiating it can't pull in rows meant for another suite.
class InterfaceCommandTest : public KiteMacroCaseTest
{
};

TEST_P(InterfaceCommandTest, RunsAsListed)
{
    // In the MIPI rows, com.config(0x201, 0x4200, 0) gives the mode byte 0x81: control flag 1 with
    // phase 1 << 7, and no width bits at the default of ten. After com.bit_width(12) the same
    // config gives 0xA1, so twelve bits adds 0x20.
    Check(GetParam());
}

// CaseName turns a row into the test's name, and GoogleTest wants such names unique and free of
// spaces and punctuation. A new row therefore needs a name of its own in the style of the present
// ones.
INSTANTIATE_TEST_SUITE_P(Interface, InterfaceCommandTest, testing::ValuesIn(kInterfaceCases), CaseName);

// The value is read from the board after the run, and the assertion on Run ends the test first if
// the macro reported anything, so a refused config can't pass for a good one.
TEST_F(KiteBoardMacroTest, ConfigLeavesTheTransferBitOpen)
{
    PlugBoard();
    ASSERT_THAT(Run("com.config(0x201, 0x4200, 0)"), testing::IsEmpty());
    EXPECT_EQ(board->transfer_bit(), 65535);
}

// A refusal has to leave the stored width alone as well as report an error. Ten is the width
// com.config relies on when no com.bit_width came before, so a stray 12 here would change later
// mode records.
TEST_F(KiteBoardMacroTest, RefusedBitWidthStaysAtTen)
{
    PlugBoard();
    EXPECT_THAT(Run("com.bit_width(12)", false), testing::Not(testing::IsEmpty()));
    // Checked with an ASSERT because the next line dereferences the same lookup.
    ASSERT_NE(Command<CMacroCategoryCmdCom_BitWidth>("com", "bit_width"), nullptr);
    EXPECT_EQ(Command<CMacroCategoryCmdCom_BitWidth>("com", "bit_width")->GetBitWidth(), 10u);
}

// Two forms give the chip id: with (1, 8) the command yields 0x81 itself, and with (0, 4, 0x42)
// the third argument becomes the id as it stands. The second run also shows that an earlier id is
// replaced.
TEST_F(KiteBoardMacroTest, AvcisModeGivesTheDataTableItsChipId)
{
    PlugBoard();
    ASSERT_THAT(Run("com.avcis_mode(1, 8)"), testing::IsEmpty());
    EXPECT_EQ(dataTable.Get3wChipID(), 0x81);
    ASSERT_THAT(Run("com.avcis_mode(0, 4, 0x42)"), testing::IsEmpty());
    EXPECT_EQ(dataTable.Get3wChipID(), 0x42);
    const auto* avcis = Command<CMacroCategoryCmdCom_AvcisMode>("com", "avcis_mode");
    ASSERT_NE(avcis, nullptr);
    // Read after the second run, so these belong to (0, 4, 0x42): option 0, and a width of 4 that
    // is kept as flag 1 and not as the number.
    EXPECT_EQ(avcis->GetOptionA(), 0);
    EXPECT_EQ(avcis->GetWidthFlag(), 1);
}

// com.config must not write its own codes into the objects of com.control and com.data_type. The
// config here carries 0x201 and 0x4200, yet control still shows the type and flag from 0x300, and
// data_type, which never ran, still shows 0.
TEST_F(KiteBoardMacroTest, ConfigKeepsWhatControlAndDataTypeRecorded)
{
    PlugBoard();
    ASSERT_THAT(Run("com.control(0x300)\ncom.config(0x201, 0x4200, 0)"), testing::IsEmpty());
    const auto* control = Command<CMacroCategoryCmdCom_Control>("com", "control");
    const auto* dataType = Command<CMacroCategoryCmdCom_DataType>("com", "data_type");
    ASSERT_NE(control, nullptr);
    ASSERT_NE(dataType, nullptr);
    EXPECT_EQ(control->GetControlType(), 0u);
    EXPECT_EQ(control->GetControlFlag(), 0);
    EXPECT_EQ(dataType->GetDataType(), 0u);
}

// With an extension board in use, the crop window and the MIPI mode go to that board, and the main
// board gets no window A records. This is the counterpart of the table row where the same macro
// reaches the main board.
TEST_F(KiteBoardMacroTest, CropWindowAAndMipiModeReachAnExtensionBoardInUse)
{
    PlugBoard();
    sim::kite_board_options options;
    options.kind = kind::hbusb30;
    options.serial = "HB30";
    // The test keeps its own shared pointer, since it reads this board's records after the macro
    // has run.
    const auto hbusb = std::make_shared<sim::kite_board>(options);
    tq::usb::sim_bus::instance().plug(hbusb);
    // The order matters: both boards are on the bus before selection, the main board is selected,
    // and the extension setting is made before InitBoard, which has to find it in place.
    ASSERT_TRUE(dialog.SelectBoardByPath(path));
    dialog.SetExtBoardSetting(1);
    ASSERT_EQ(dialog.InitBoard(), 1);
    ASSERT_FALSE(dialog.GetCurrentDevicePath().empty());
    // Drops whatever selection and initialisation sent, so the lists below hold the macro's
    // records alone.
    board->clear_events();
    hbusb->clear_events();

    ASSERT_THAT(Run("crop.area(1, 1, 640, 480)\ncom.config(0x201, 0x4200, 0)"), testing::IsEmpty());
    // ElementsAre also fixes the order, window before mode. Positions are 0-based and inclusive:
    // 640 columns from 1 end at 639, 0x027F, and 480 rows end at 479, 0x01DF.
    EXPECT_THAT(RecordsOf(hbusb->records(), {0x4B, 0x4C, 0x45}),
                testing::ElementsAre(Record(0x4B, 0, 0, 0, 0), Record(0x4C, 0x02, 0x7F, 0x01, 0xDF),
                                     Record(0x45, 0x81, 0x00, 0x20, 0x10)));
    EXPECT_THAT(RecordsOf(board->records(), {0x4B, 0x4C}), testing::IsEmpty());
}

}  // namespace
