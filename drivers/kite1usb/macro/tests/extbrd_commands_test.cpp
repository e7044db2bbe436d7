/*
 * Tests that GS extension commands reach the extension board's FPGA address and that the main
 * address 0 is selected again afterwards, even when a write fails. The journal keeps the address
 * along with the record, so RecordEvent lets a test check both. Without the GS board, a kite3
 * sends no 0x3B record for extbrd.gs_sensor_ctrl, while extbrd.gs_buffer addresses the main FPGA
 * instead.
 */
#include "KiteMacroTest.h"

#include <optional>

namespace {

constexpr std::uint8_t kExtensionAddress = 0x11;

sim::kite_board_options Board(std::uint8_t kind, bool gsBoard)
{
    sim::kite_board_options options;
    options.kind = kind;
    options.gs_extension = gsBoard;
    return options;
}

// The record of `command` the FPGA saw, and the address it went to.
std::optional<sim::kite_fpga_event> RecordEvent(const sim::kite_board& board, std::uint8_t command)
{
    // The first match is returned; later records with the same command are not looked at.
    for (const auto& event : board.events()) {
        if (event.what == sim::kite_fpga_event::kind::record && event.record.command == command) return event;
    }
    return std::nullopt;
}

// An empty error means the run must succeed, and an empty extensionRecord means the record must
// not be sent.
struct GsCase
{
    const char* macro;
    std::uint8_t kind;
    bool gsBoard;
    std::string error;
    std::optional<sim::kite_record> extensionRecord;
};

TEST_F(KiteMacroTest, GsBoardRecordsGoToTheExtensionAddress)
{
    // gs_buffer's 0x1234 is split high byte first into 0x12 and 0x34. The last row has no GS
    // board: it must succeed yet send nothing.
    const GsCase cases[] = {
        {"extbrd.gs_sensor_ctrl(1, 1, 12, 4)", sim::kite_kind::kite2, true, "", Record(0x3B, 0x07, 0x31, 0, 0)},
        {"extbrd.gs_sensor_ctrl(0, 0, 8, 1)", sim::kite_kind::kite2, true, "", Record(0x3B, 0x00, 0x03, 0, 0)},
        {"extbrd.gs_sensor_ctrl(0, 0, 11, 1)", sim::kite_kind::kite2, true,
         "extbrd.gs_sensor_ctrl() argument error. (argument[2] is invalid. (8, 10, 12 or 14))", std::nullopt},
        {"extbrd.gs_sensor_ctrl(0, 0, 8, 3)", sim::kite_kind::kite2, true,
         "extbrd.gs_sensor_ctrl() argument error. (argument[3] is invalid. (1, 2, 4, 6, 8, 10 or 16))", std::nullopt},
        {"extbrd.gs_buffer(0x1234)", sim::kite_kind::kite3, true, "", Record(0x60, 0, 0x12, 0x34, 0)},
        {"extbrd.gs_sensor_ctrl(0, 0, 8, 1)", sim::kite_kind::kite3, false, "", std::nullopt},
    };
    for (const GsCase& c : cases) {
        Plug(Board(c.kind, c.gsBoard));
        EXPECT_TRUE(HasMessage(Run(c.macro), c.error)) << c.macro;
        // The rows that expect no record are all gs_sensor_ctrl calls, so 0x3B is the command that
        // must be missing.
        const auto event = RecordEvent(*board, c.extensionRecord ? c.extensionRecord->command : 0x3B);
        // Asserted, because the comparison below dereferences extensionRecord whenever an event
        // was found.
        ASSERT_EQ(event.has_value(), c.extensionRecord.has_value()) << c.macro;
        if (event) {
            EXPECT_EQ(event->record, *c.extensionRecord) << c.macro;
            EXPECT_EQ(event->fpga_address, kExtensionAddress) << c.macro;
        }
        EXPECT_EQ(board->fpga_address(), 0) << c.macro;
        // Frees the path so that the next row can plug a different board there.
        tq::usb::sim_bus::instance().unplug(path);
    }
}

TEST_F(KiteMacroTest, GsBufferOnAKite3WithoutTheGsBoardSizesItsOwnBuffers)
{
    Plug(Board(sim::kite_kind::kite3, false));
    EXPECT_TRUE(Run("extbrd.gs_buffer(0x1234)").empty());
    EXPECT_FALSE(RecordEvent(*board, 0x60).has_value());
    const auto sizeRecord = RecordEvent(*board, 0x9A);
    ASSERT_TRUE(sizeRecord.has_value());
    EXPECT_EQ(sizeRecord->fpga_address, 0);
    EXPECT_TRUE(RecordEvent(*board, 0x9B).has_value());
}

TEST_F(KiteMacroTest, AFailedGsWriteSelectsTheMainAddressAgain)
{
    Plug(Board(sim::kite_kind::kite2, true));
    // This run succeeds and shows where 0x60 falls among the writes. The position counts from 1,
    // so a record found third gives 3.
    ASSERT_TRUE(Run("extbrd.gs_buffer(0x1234)").empty());
    // The record write is the k-th FPGA write of the command; fail it on every try.
    std::uint64_t position = 0;
    for (const auto& record : board->records()) {
        ++position;
        if (record.command == 0x60) break;
    }
    // The first run's 0x60 has to go, or the check that none was recorded would find it.
    board->clear_events();
    tq::usb::fault fault;
    fault.match.device = path;
    fault.match.kind = tq::usb::transfer_kind::control;
    fault.match.request = 0xF5;
    fault.match.position = position;
    fault.times = 3;
    tq::usb::sim_bus::instance().faults().add(fault);
    EXPECT_TRUE(HasMessage(Run("extbrd.gs_buffer(0x1234)"), "HW Access Error(Write)."));
    EXPECT_FALSE(RecordEvent(*board, 0x60).has_value());
    EXPECT_EQ(board->fpga_address(), 0);
    // The bus is a shared instance, so the fault is removed here to keep it from later transfers.
    tq::usb::sim_bus::instance().faults().clear();
}

}  // namespace
