/*
 * Downloads firmware images to a simulated board and checks what reached the bus, what was logged
 * and in what state the module was left. A typical test plugs a board, writes an image file to a
 * temporary folder, calls DownloadFirmware on a module made for that board and reads the load
 * requests back from the bus journal. The project clock runs fast here, so waits of several
 * seconds pass quickly while their length in project time can still be checked.
 */
#include <string>
#include <vector>

#include "LynxSimTest.h"
#include "firmware_image.h"
#include "lynx_fwimage/fwimage.h"
#include "tq/temp_folder.h"

namespace {

using lynx_fwimage::malformation;
using lynx_testing::Firmware;
using lynx_testing::LoadMemoryOf;
using lynx_testing::LynxSimTest;
using lynx_testing::PluggedLynx;

constexpr std::uint8_t kLoadRequest = 0xA0;

class LynxFirmwareDownload : public LynxSimTest
{
protected:
    std::string Write(const std::vector<std::uint8_t>& bytes)
    {
        return folder.write("fw.img", std::string(bytes.begin(), bytes.end())).string();
    }
    // Keeps to one board's path and the load request, so other control transfers, such as those
    // made when the device is opened, are not counted.
    static std::vector<tq::usb::journal_entry> LoadRequests(const PluggedLynx& lynx)
    {
        return tq::usb::sim_bus::instance().journal().control_requests(kLoadRequest, lynx.path);
    }

    tq::testing::temp_folder folder{"lynx_fw"};
};

TEST_F(LynxFirmwareDownload, ImageGoesOutInChunksAndTheEntryRequestLast)
{
    PluggedLynx lynx(sim::lynx_board_options{});
    auto usb = lynx.Module();
    const auto image = Firmware();
    ASSERT_TRUE(usb->DownloadFirmware(Write(lynx_fwimage::write(image))));

    std::vector<tq::usb::setup_packet> setups;
    for (const auto& e : LoadRequests(lynx)) setups.push_back(e.setup);
    // The load address is split into its low half, then its high half. The 4400 bytes at
    // 0x00010000 go out as 4096 and 304, the second chunk at 0x00011000; 40 bytes follow at
    // 0x00020000, and the entry request carries 0x40000000 with no data.
    const std::vector<tq::usb::setup_packet> expected{
        {0x40, 0xA0, 0x0000, 0x0001, 4096},
        {0x40, 0xA0, 0x1000, 0x0001, 304},
        {0x40, 0xA0, 0x0000, 0x0002, 40},
        {0x40, 0xA0, 0x0000, 0x4000, 0},
    };
    EXPECT_EQ(setups, expected);
    EXPECT_EQ(lynx.board->load_memory(), LoadMemoryOf(image));
    EXPECT_EQ(lynx.board->entry_address(), 0x40000000u);
    EXPECT_EQ(UsbMessages(), (std::vector<std::string>{"Download LYNX FW Start", "Download LYNX FW : OK"}));

    // The waits before the entry request and after it, in project time.
    const auto requests = LoadRequests(lynx);
    EXPECT_GE(requests[3].time - requests[2].time, std::chrono::milliseconds(2000));
    EXPECT_GE(tq::clock::now() - requests[3].time, std::chrono::milliseconds(3000));

    // Closed afterwards; the board now runs the firmware.
    EXPECT_FALSE(usb->IsOpen());
    EXPECT_EQ(usb->GetOpenRefCount(), 0);
    std::uint8_t version = 0;
    // With the count at 0 and the handles closed, this call opens the device afresh.
    EXPECT_TRUE(usb->GetFirmwareVer(&version, true));
    EXPECT_EQ(version, 0x12);
}

// A board slower to come back than the restart wait (as on a busy host) is
// waited for: the next command finds it running its firmware.
TEST_F(LynxFirmwareDownload, ABoardBackAfterTheRestartWaitIsWaitedFor)
{
    sim::lynx_board_options slow;
    slow.reenumerate = true;
    // Longer than the fixed 3 s restart wait but within the further 10 s for which the download
    // polls for the board's return.
    slow.restart_delay = std::chrono::seconds(5);
    PluggedLynx lynx(std::move(slow));
    auto usb = lynx.Module();
    ASSERT_TRUE(usb->DownloadFirmware(Write(lynx_fwimage::write(Firmware()))));
    std::uint8_t version = 0;
    EXPECT_TRUE(usb->GetFirmwareVer(&version, true));
}

TEST_F(LynxFirmwareDownload, HeldReferenceCountIsLeftAsItWas)
{
    PluggedLynx lynx(sim::lynx_board_options{});
    auto usb = lynx.Module();
    // The download closes the handles without touching the count, so a reference taken before it
    // is still counted although nothing is open.
    ASSERT_TRUE(usb->AddOpenRef());
    ASSERT_TRUE(usb->DownloadFirmware(Write(lynx_fwimage::write(Firmware()))));
    EXPECT_FALSE(usb->IsOpen());
    EXPECT_EQ(usb->GetOpenRefCount(), 1);
}

// A refused chunk and a refused entry request each fail the download; the
// walk goes on past a refused chunk.
TEST_F(LynxFirmwareDownload, RefusedRequestsFailTheDownload)
{
    const std::vector<std::string> failed{"Download LYNX FW Start", "ControlEndPt Write : Error",
                                          "LYNX FW Transfer : Error", "Download LYNX FW : NG"};
    {
        PluggedLynx lynx(sim::lynx_board_options{});
        tq::usb::fault f;
        f.match.device = lynx.path;
        f.match.kind = tq::usb::transfer_kind::control;
        f.match.request = kLoadRequest;
        f.match.position = 2;
        f.action = tq::usb::fault_action::stall;
        tq::usb::sim_bus::instance().faults().add(f);
        EXPECT_FALSE(lynx.Module()->DownloadFirmware(Write(lynx_fwimage::write(Firmware()))));
        // The refused chunk is in the journal too, and the walk went on after it: 3 chunks and 1
        // entry request.
        EXPECT_EQ(LoadRequests(lynx).size(), 4u);
        EXPECT_EQ(UsbMessages(), failed);
    }
    {
        sim::lynx_board_options options;
        options.refuse_entry = true;
        PluggedLynx lynx(options);
        EXPECT_FALSE(lynx.Module()->DownloadFirmware(Write(lynx_fwimage::write(Firmware()))));
        EXPECT_EQ(lynx.board->mode(), sim::lynx_mode::boot);
        // The log spans both blocks of the test, so the first 4 messages, those of the refused
        // chunk, are passed over.
        EXPECT_EQ(UsbMessages(4), failed);
    }
}

// A broken image is refused whole: nothing is sent, least of all the entry
// request.
TEST_F(LynxFirmwareDownload, MalformedImagesSendNothing)
{
    PluggedLynx lynx(sim::lynx_board_options{});
    auto usb = lynx.Module();
    const auto image = Firmware();
    for (const auto kind :
         {malformation::first_record_empty, malformation::four_bytes, malformation::no_end_record,
          malformation::record_past_end, malformation::huge_length_word, malformation::truncated_length_word}) {
        // One module and one log serve all the kinds, so each round compares only the messages
        // added since this count.
        const auto before = UsbMessages().size();
        EXPECT_FALSE(usb->DownloadFirmware(Write(lynx_fwimage::malformed(image, kind)))) << int(kind);
        EXPECT_EQ(UsbMessages(before), (std::vector<std::string>{"Download LYNX FW Start", "Fw File Format : Error",
                                                                 "LYNX FW Transfer : Error", "Download LYNX FW : NG"}))
            << int(kind);
    }
    EXPECT_TRUE(LoadRequests(lynx).empty());
    // The image is walked before OpenDevice is called, so a malformed one does not even open the
    // board.
    EXPECT_EQ(lynx.BackendOpens(), 0u);
    EXPECT_FALSE(usb->IsOpen());
}

TEST_F(LynxFirmwareDownload, MissingFileSendsNothing)
{
    PluggedLynx lynx(sim::lynx_board_options{});
    EXPECT_FALSE(lynx.Module()->DownloadFirmware((folder / "none.img").string()));
    EXPECT_EQ(UsbMessages(), (std::vector<std::string>{"Download LYNX FW Start", "LYNX FW File Open : Error",
                                                       "Download LYNX FW : NG"}));
    EXPECT_TRUE(LoadRequests(lynx).empty());
}

}  // namespace
