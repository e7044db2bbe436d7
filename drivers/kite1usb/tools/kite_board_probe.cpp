// kite_board_probe: lists the KITE boards by instance id and, for each,
// its device path, board kind, RTL, FPGA and firmware versions and adjust
// block; with --frames N it also reads N frames from each through the bulk
// pipe and checks that their frame counters (the first four bytes, as the
// simulated board writes them) come in order. Runs against the TQ_SIM
// boards, or real boards through libusb when TQ_SIM is unset.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kite1usb/BoardModule.h"
#include "kite1usb/DialogInput.h"
#include "kite1usb/KiteUsbIds.h"
#include "kite1usb/USBModuleGlobal.h"
#include "tq/cli/tool.h"

namespace {

constexpr std::uint8_t kCaptureContinuous = 0x20;
constexpr std::uint8_t kCaptureStop = 0x21;
constexpr std::uint8_t kCaptureDrop = 0x22;
// Applies to each bulk read, not to the whole run.
constexpr std::uint32_t kFrameTimeoutMs = 2000;
// Larger sizes are no frame a KITE board sends: a broken answer.
constexpr std::uint32_t kMaxFrameBytes = 256u << 20;
constexpr unsigned long kMaxFrames = 1000000;
constexpr std::uint32_t kPathSize = 512;

constexpr tq::cli::tool kTool{
    "kite_board_probe",
    "usage: kite_board_probe [--frames N]\n"
    "  Lists the KITE boards through the USB layer alone and reads each one's kind, RTL and FPGA\n"
    "  versions; with --frames, also N frames (1 to 1000000) of a continuous capture.\n"};

struct Options
{
    // 0 means the option was not given; ParseArguments refuses an explicit 0.
    unsigned long frames = 0;
};

bool ParseArguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") != 0 || i + 1 >= argc) return false;
        char* end = nullptr;
        const char* text = argv[++i];
        options.frames = std::strtoul(text, &end, 10);
        // strtoul takes a minus sign and wraps the value, so a leading one is refused by hand. The
        // end checks refuse text without digits and trailing characters, as in "10x". An overflow
        // yields the largest unsigned long, which is above kMaxFrames.
        if (*text == '-' || end == text || *end != '\0' || options.frames == 0 || options.frames > kMaxFrames) {
            return false;
        }
    }
    return true;
}

// Uses a USB module of its own, gone by the time Probe opens the board. An empty string means that
// no path was found.
std::string DevicePathOf(const std::string& instanceId)
{
    CUSBModule usb;
    char path[kPathSize] = {};
    if (!usb.GetDevicePath(kKiteInterfaceGuid, path, kPathSize, instanceId)) return {};
    return path;
}

// Reads `count` frames with the capture running and checks that each
// counter is above the one before (a board that drops frames skips some).
bool ReadFrames(CBoardModule& board, unsigned long count)
{
    const std::uint32_t size = board.FPGACmdGetDataSize();
    // The lower bound keeps the four-byte counter copy inside the frame. The upper one also keeps
    // the size within the signed 32-bit length that BulkRead is given.
    if (size < sizeof(std::uint32_t) || size > kMaxFrameBytes) {
        std::printf("  frames: unusable data size %u\n", size);
        return false;
    }
    if (!board.FPGACmdCaptureControl(kCaptureContinuous)) {
        std::printf("  frames: capture did not start\n");
        return false;
    }
    std::vector<std::uint8_t> frame(size);
    std::uint32_t first = 0;
    std::uint32_t previous = 0;
    unsigned long read = 0;
    bool inOrder = true;
    for (; read < count; ++read) {
        // A failed read leaves the loop early, so read < count marks the failure below, after the
        // capture has been stopped.
        if (!board.BulkRead(frame.data(), static_cast<std::int32_t>(size), kFrameTimeoutMs)) break;
        std::uint32_t counter = 0;
        std::memcpy(&counter, frame.data(), sizeof counter);
        if (read == 0) first = counter;
        // The counters must rise strictly, so a repeated one is out of order too; a gap is allowed
        // and only counted.
        if (read > 0 && counter <= previous) inOrder = false;
        previous = counter;
    }
    // Runs after a failed read as well as after a full count, so the capture is not left running
    // on either path. The results are ignored because the verdict rests on the frames.
    board.FPGACmdCaptureControl(kCaptureStop);
    board.FPGACmdCaptureControl(kCaptureDrop);
    board.ResetFIFO();
    if (read < count) {
        std::printf("  frames: %lu of %lu read before the bulk pipe failed\n", read, count);
        return false;
    }
    // Example: 10 frames with counters 5..16 span 12 values, so 12 - 10 = 2 were skipped. Out of
    // order the subtraction can wrap, which is why 0 is printed in that case.
    const unsigned long skipped = previous - first + 1 - count;
    std::printf("  frames: %lu read %s (counters %u..%u, %lu skipped)\n", count, inOrder ? "in order" : "OUT OF ORDER",
                first, previous, inOrder ? skipped : 0);
    return inOrder;
}

bool Probe(const std::string& instanceId, const Options& options)
{
    std::printf("%s\n", instanceId.c_str());
    const std::string path = DevicePathOf(instanceId);
    CBoardModule board;
    // Only a board that cannot be opened ends the probe here; later failures are printed and the
    // remaining queries still run.
    if (path.empty() || !board.SelectDevicePath(path)) {
        std::printf("  path: %s (cannot be opened)\n", path.empty() ? "none" : path.c_str());
        return false;
    }
    std::printf("  path: %s\n", path.c_str());

    const std::uint32_t kind = board.DetectBoardType();
    board.SetBoardType(kind);
    // Stays as the printed name if the lookup does not set one.
    std::string kindName = "unknown";
    CDialogInput::GetBoardKindName(kind, kindName);
    std::printf("  kind: %u %s\n", kind, kindName.c_str());

    std::string rtl;
    std::uint32_t interfaceCode = 8;
    // The return value is not used: an empty string afterwards counts as unreadable.
    board.FPGACmdGetRTLVer(rtl, &interfaceCode);
    std::printf("  RTL: %s (interface code %u)\n", rtl.empty() ? "unreadable" : rtl.c_str(), interfaceCode);

    std::string fpga;
    std::uint8_t extra1 = 0;
    std::uint8_t extra2 = 0;
    const bool fpgaRead = board.FPGACmdGetFPGAVer(fpga, &extra1, &extra2);
    std::printf("  FPGA: %s\n", fpgaRead ? fpga.c_str() : "unreadable");

    std::string firmware;
    const bool firmwareRead = board.GetFirmwareVersion(firmware);
    std::printf("  firmware: %s (legacy: %s)\n", firmwareRead ? firmware.c_str() : "unreadable",
                board.IsLegacyFirmware() ? "yes" : "no");

    bool adjustRead = false;
    // An exception here counts as an unreadable block, so the frames can still be read.
    try {
        adjustRead = board.ReadKITEAdjustData();
    } catch (EUSBModuleException) {
        adjustRead = false;
    }
    if (adjustRead) {
        std::printf("  adjust layout: %u\n", board.GetAdjustLayout());
    } else {
        std::printf("  adjust layout: unreadable\n");
    }

    // The legacy flag is printed but does not affect the verdict.
    const bool answered = kind != kUnknownBoard && !rtl.empty() && fpgaRead && firmwareRead && adjustRead;
    if (options.frames == 0) return answered;
    try {
        // ReadFrames stands first so that the frames are read even when an earlier query failed;
        // the result still needs both.
        return ReadFrames(board, options.frames) && answered;
    } catch (EUSBModuleException) {
        std::printf("  frames: the size query failed\n");
        return false;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before ParseArguments, which refuses every argument but --frames and its number.
    if (const auto answered = tq::cli::answer_help_or_version(kTool, argc, argv)) return *answered;
    Options options;
    if (!ParseArguments(argc, argv, options)) return tq::cli::usage_error(kTool);
    CUSBModuleGlobal boards;
    if (!boards.EnumerateDevices()) {
        std::fprintf(stderr, "kite_board_probe: the KITE boards cannot be listed\n");
        return 1;
    }
    std::printf("KITE boards: %zu\n", boards.InstanceIds().size());
    bool allAnswered = true;
    // Probe is the left operand so that each board is probed even after one has failed. With no
    // boards listed the loop does not run and the status stays 0.
    for (const auto& id : boards.InstanceIds()) allAnswered = Probe(id, options) && allAnswered;
    return tq::cli::finish_standard_output(kTool, allAnswered ? 0 : 1);
}
