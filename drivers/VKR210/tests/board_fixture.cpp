#include "board_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../../../kernel/tests/driver_fixture.h"
#include "binding/DllApi.h"
#include "config/Vkr210Board.h"
#include "tq/usb/sim_bus.h"

namespace vkr_test {

void BoardTest::SetUp()
{
    folder_.Write("input/devpipe_api.ini", AnyFreeInstanceIni());
    logWas_ = I2cLogFile::IsEnabled();
    I2cLogFile::SetEnabled(false);
}

void BoardTest::TearDown()
{
    dll_.reset();
    DllApi::Destroy();
    if (!path_.empty()) devpipe_test::unplug_and_wait(path_, kVkr210Board.interfaceGuid);
    I2cLogFile::SetEnabled(logWas_);
}

void BoardTest::Plug(sim::vkr_board_options options)
{
    options.frame_rate.reset();
    board_ = std::make_shared<sim::vkr_board>(sim::vkr210_config, options);
    path_ = devpipe_test::plug_and_wait(board_, kVkr210Board.interfaceGuid);
    ASSERT_TRUE(DllApi::Create(folder_.DriverFolder(), kVkr210Board));
    dll_ = std::make_unique<CDLLCALL>(0, folder_.DriverFolder(), kVkr210Board);
    ClearJournal();
}

void BoardTest::PlugOpened(sim::vkr_board_options options)
{
    Plug(options);
    ASSERT_EQ(dll_->Open(false, 0, 0x10000, 6), 0u);
    ClearJournal();
}

sim::vkr_board_options BoardTest::Garnet(std::uint16_t fpgaVersion)
{
    sim::vkr_board_options options;
    options.garnet = true;
    options.fpga_version = fpgaVersion;
    return options;
}

std::vector<std::string> BoardTest::Transactions() const
{
    std::vector<std::string> lines;
    for (const auto& entry : tq::usb::sim_bus::instance().journal().of_kind(tq::usb::journal_kind::i2c, path_)) {
        char head[64];
        std::snprintf(head, sizeof head, "%s %02x %08x", entry.i2c_read ? "read" : "write", entry.slave,
                      entry.address);
        std::string line = head;
        if (entry.i2c_read) {
            line += " " + std::to_string(entry.data.size());
        } else {
            for (const auto byte : entry.data) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02x", byte);
                line += hex;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

void BoardTest::ClearJournal() { tq::usb::sim_bus::instance().journal().clear(); }

std::string BoardTest::ClientLog() const
{
    // log.txt, or log<n>.txt when the library runs as instance n.
    std::string text;
    std::error_code none;
    for (const auto& file : std::filesystem::directory_iterator(environment_.WorkFolder() / "output", none)) {
        std::ifstream in(file.path(), std::ios::binary);
        text.append(std::istreambuf_iterator<char>(in), {});
    }
    return text;
}

}  // namespace vkr_test
