// The simulated KITE board's answers come from the input (each control-in
// data stage: the board's own answer, a stall, a time-out or the answer with
// bytes overwritten; each bulk read's length and bytes) while the transport,
// the board module and the sensor table identify the board, read its adjust
// data, run the serial pass-through and sensor reads and read frames. The
// input's first byte picks a KITE2 or a KITE3; an input of zeros gets the
// board's own answers throughout. Outputs never run past their lengths.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kite1usb/BoardModule.h"
#include "kite1usb/SensorRegDataTable.h"
#include "sim/fuzz_setup.h"
#include "sim/kite_board.h"
#include "tq/usb/sim_bus.h"

namespace {

// A KITE board whose answers the current input may change.
class ScriptedKite final : public sim::kite_board
{
public:
    ScriptedKite(sim::kite_board_options options, const std::uint8_t* data, std::size_t size)
        : sim::kite_board(std::move(options)), m_script(data, data + size)
    {
    }

    tq::usb::control_answer control(const tq::usb::setup_packet& setup, std::span<const std::uint8_t> out) override
    {
        auto answer = sim::kite_board::control(setup, out);
        std::lock_guard lock(m_mutex);
        const std::uint8_t kind = Next();
        if (kind % 8 == 1) return tq::usb::control_answer::stall();
        if (kind % 8 == 2) return tq::usb::control_answer::nak();
        if (kind % 8 == 0 || !setup.is_in()) return answer;
        answer.data.resize(Next() % (setup.length + 2u), 0);
        for (std::size_t i = 0, n = Next() % (answer.data.size() + 1); i < n; ++i) answer.data[i] = Next();
        return answer;
    }

    tq::usb::bulk_answer bulk_in(std::uint8_t endpoint, std::span<std::uint8_t> buffer) override
    {
        {
            std::lock_guard lock(m_mutex);
            const std::uint8_t kind = Next();
            if (kind % 4 == 1) return tq::usb::bulk_answer::stall();
            if (kind % 4 >= 2) {
                const std::size_t length = std::min<std::size_t>(buffer.size(), Next() * 1024u + kind);
                for (std::size_t i = 0; i < length; ++i) buffer[i] = Next();
                return tq::usb::bulk_answer::data(length);
            }
        }
        return sim::kite_board::bulk_in(endpoint, buffer);
    }

private:
    std::uint8_t Next() { return m_at < m_script.size() ? m_script[m_at++] : 0; }

    std::mutex m_mutex;
    std::vector<std::uint8_t> m_script;
    std::size_t m_at = 0;
};

constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kGuardByte = 0x5A;
// Frame reads are bounded by the reader, whatever size the board names.
constexpr std::uint32_t kMaxFrame = 64 * 1024;

void CheckGuard(const std::vector<std::uint8_t>& buffer, std::size_t length)
{
    for (std::size_t i = length; i < buffer.size(); ++i) {
        if (buffer[i] != kGuardByte) std::abort();
    }
}

void Identify(CBoardModule& board)
{
    const std::uint32_t kind = board.DetectBoardType();
    board.SetBoardType(kind);
    std::string text;
    std::uint32_t code = 0;
    board.FPGACmdGetRTLVer(text, &code);
    std::uint8_t extra[2] = {};
    board.FPGACmdGetFPGAVer(text, &extra[0], &extra[1]);
    board.GetFirmwareVersion(text);
    board.IsLegacyFirmware();
    board.CheckFirmwareLevelA();
    board.CheckFirmwareLevelB();
    std::uint8_t present = 0;
    board.IsGsBoardPresent(&present);
    board.ReadKITEAdjustData();
    for (std::uint32_t table : {2u, 4u, 6u, 7u}) board.GetAdjustValue(table, 3);
}

void PassThrough(CBoardModule& board)
{
    const std::uint8_t out[60] = {0x30, 0x00, 1, 2, 3};
    std::vector<std::uint8_t> in(60 + kGuard, kGuardByte);
    board.I2CControl(0x20, 2, 60, out, in.data());
    CheckGuard(in, 60);
    board.SPIControl(5, 3, out, in.data());
    CheckGuard(in, 60);
    board.I2CControl(0x20, 5, 0, out, nullptr);
}

void SensorReads(CBoardModule& board)
{
    CSensorRegDataTable table(&board);
    table.SetDeviceReadEnable(1);
    for (std::uint32_t mode : {1u, 0u}) {
        table.SetIfMode(mode);
        table.SetChipIdReadBit(mode == 0 ? 0x80 : 0);
        table.AddRegister(0x3007, 0, 8);
        table.AddRegister(0x3008, 2, 4);
        table.ReadAllRegisters();
        table.Reset();
    }
}

void Frames(CBoardModule& board)
{
    const std::uint32_t size = std::min(board.FPGACmdGetDataSize(), kMaxFrame);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    board.FPGACmdGetImageSize(&width, &height);
    board.FPGACmdCaptureControl(0x20);
    std::vector<std::uint8_t> frame(size + kGuard, kGuardByte);
    for (int i = 0; i < 2; ++i) {
        board.BulkRead(frame.data(), static_cast<std::int32_t>(size), 100);
        CheckGuard(frame, size);
    }
    board.FPGACmdCaptureControl(0x21);
}

template <class Step>
void Run(Step step, CBoardModule& board)
{
    try {
        step(board);
    } catch (EUSBModuleException) {
        // an I2C read the board failed: what the callers catch
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static sim::fuzz_setup setup;
    if (size == 0) return 0;
    sim::kite_board_options options;
    options.serial = "FUZZ";
    options.kind = (data[0] & 1) != 0 ? sim::kite_kind::kite3 : sim::kite_kind::kite2;
    options.width = 64;
    options.height = 16;
    options.frame_rate.reset();
    auto kite = std::make_shared<ScriptedKite>(options, data + 1, size - 1);
    auto& bus = tq::usb::sim_bus::instance();
    const std::string path = bus.plug(kite);
    {
        CBoardModule board;
        if (board.SelectDevicePath(path)) {
            Run(Identify, board);
            Run(PassThrough, board);
            Run(SensorReads, board);
            Run(Frames, board);
        }
    }
    bus.unplug(path);
    return 0;
}
