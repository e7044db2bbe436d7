// Demo program (built, not installed): a KITE board through OpenNI2's C
// interface alone. Lists the devices and opens one by URI, prints its
// versions and icf list, loads an icf by name, sets gain and exposure within
// their limits, reads a sensor register and an FPGA command, and streams
// frames, printing each frame's index and size, the missed indices and the
// frames per second.
//   kite_stream [--uri URI] [--icf NAME] [--frames N]
// NAME is a listed icf name or its file name without ".icf". Runs against
// the TQ_SIM boards, or the real boards when TQ_SIM is unset. Exits 0 only
// when every step passed and the frame indices only increased; a failed
// step is named on standard error.

#include <OniCAPI.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tq/cli/tool.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace {

constexpr tq::cli::tool kTool{
    "kite_stream",
    "usage: kite_stream [--uri URI] [--icf NAME] [--frames N]\n"
    "  Opens a KITE board through OpenNI2, loads the icf NAME (default sim_mipi), sets gain and\n"
    "  exposure, reads registers and streams N frames (default 100).\n"};

struct Options
{
    std::string uri;
    std::string icf = "sim_mipi";
    int frames = 100;
};

constexpr int kMaxFrames = 1000000;
constexpr int kVersionText = 64;
constexpr std::uint32_t kSensorSlave = 0x20;
constexpr std::uint32_t kSensorRegister = 0x3000;
constexpr std::uint8_t kBoardKindCommand = 0x30;
constexpr int kFrameWaitMs = 10000;

// The options, or the usage error's status after naming a bad value.
bool ParseOptions(int argc, char** argv, Options& options, int& status)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--uri") {
            options.uri = value;
        } else if (name == "--icf") {
            options.icf = value;
        } else if (name == "--frames") {
            const auto frames = tq::cli::whole_number(value.c_str(), 1, kMaxFrames);
            if (!frames) {
                status = tq::cli::bad_value(kTool, name, value);
                return false;
            }
            options.frames = static_cast<int>(*frames);
        } else {
            status = tq::cli::usage_error(kTool);
            return false;
        }
    }
    if (argc % 2 == 1) return true;
    status = tq::cli::usage_error(kTool);
    return false;
}

bool Check(OniStatus status, const char* step)
{
    if (status == ONI_STATUS_OK) return true;
    std::fflush(stdout);
    std::fprintf(stderr, "kite_stream: %s failed: status %d %s\n", step, static_cast<int>(status),
                 oniGetExtendedError());
    return false;
}

// The URI asked for, or the first listed device's; empty when none.
std::string ListDevices(const std::string& wanted)
{
    OniDeviceInfo* list = nullptr;
    int count = 0;
    if (!Check(oniGetDeviceList(&list, &count), "device list")) return {};
    std::printf("devices: %d\n", count);
    std::string chosen;
    for (int i = 0; i < count; ++i) {
        std::printf("  %s %s %04x:%04x %s\n", list[i].vendor, list[i].name, list[i].usbVendorId,
                    list[i].usbProductId, list[i].uri);
        if (chosen.empty() && (wanted.empty() || wanted == list[i].uri)) chosen = list[i].uri;
    }
    oniReleaseDeviceList(list);
    return chosen;
}

bool PrintVersions(OniDeviceHandle device)
{
    char texts[3 * kVersionText] = {};
    int size = sizeof(texts);
    if (!Check(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_HARDWARE_VERSION, texts, &size), "versions")) {
        return false;
    }
    std::printf("firmware: %s RTL: %s FPGA: %s\n", texts, texts + kVersionText, texts + 2 * kVersionText);
    return true;
}

// The listed icf name the option names; empty when none does.
std::string FindIcf(OniDeviceHandle device, const std::string& wanted)
{
    ConfigFileList list{};
    int size = sizeof(list);
    if (!Check(oniDeviceGetProperty(device, DEVICE_PROPERTY_CONFIG_FILE_LIST, &list, &size), "icf list")) return {};
    std::string found;
    for (int i = 0; i < list.count; ++i) {
        std::printf("icf: %s (%s)\n", list.name[i], list.description[i]);
        if (wanted == list.name[i] || wanted == std::filesystem::path(list.name[i]).stem().string()) {
            found = list.name[i];
        }
    }
    return found;
}

// Sets the lower limit of one value and reads it back.
bool SetToMinimum(OniStreamHandle stream, const char* what, int valueId, int minId, int maxId, std::uint32_t index)
{
    ExposureValueParam param{};
    param.index = index;
    int size = sizeof(param);
    if (!Check(oniStreamGetProperty(stream, minId, &param, &size), what)) return false;
    const double minimum = param.value;
    if (!Check(oniStreamGetProperty(stream, maxId, &param, &size), what)) return false;
    const double maximum = param.value;
    param.value = minimum;
    if (!Check(oniStreamSetProperty(stream, valueId, &param, sizeof(param)), what)) return false;
    param.value = 0;
    if (!Check(oniStreamGetProperty(stream, valueId, &param, &size), what)) return false;
    std::printf("%s: min %g max %g read back %g\n", what, minimum, maximum, param.value);
    return param.value >= minimum && param.value <= maximum;
}

bool ReadRegisters(OniDeviceHandle device)
{
    RegisterReadParam read{};
    read.slaveAddr = kSensorSlave;
    read.apbAddr = kSensorRegister;
    read.num = 1;
    if (!Check(oniDeviceInvoke(device, REGISTER_READ, &read, sizeof(read)), "REGISTER_READ")) return false;
    std::printf("sensor register 0x%04X: 0x%02X\n", kSensorRegister, read.data[0]);
    FpgaCommandParam fpga{};
    fpga.command = kBoardKindCommand;
    if (!Check(oniDeviceInvoke(device, CMD_FPGA_READ, &fpga, sizeof(fpga)), "CMD_FPGA_READ")) return false;
    std::printf("FPGA 0x%02X: %02X %02X %02X %02X\n", fpga.command, fpga.param[0], fpga.param[1], fpga.param[2],
                fpga.param[3]);
    return true;
}

bool Stream(OniStreamHandle stream, int frames)
{
    if (!Check(oniStreamStart(stream), "start")) return false;
    const auto begin = std::chrono::steady_clock::now();
    int previous = -1;
    long missed = 0;
    bool ordered = true;
    for (int i = 0; i < frames; ++i) {
        int ready = -1;
        OniFrame* frame = nullptr;
        if (!Check(oniWaitForAnyStream(&stream, 1, &ready, kFrameWaitMs), "frame wait") ||
            !Check(oniStreamReadFrame(stream, &frame), "frame read")) {
            ordered = false;
            break;
        }
        if (previous >= 0 && frame->frameIndex <= previous) ordered = false;
        if (previous >= 0) missed += frame->frameIndex - previous - 1;
        std::printf("frame %d: %dx%d %d bytes\n", frame->frameIndex, frame->width, frame->height, frame->dataSize);
        previous = frame->frameIndex;
        oniFrameRelease(frame);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    oniStreamStop(stream);
    std::printf("frames: %d missed: %ld fps: %.1f %s\n", frames, missed, seconds > 0 ? frames / seconds : 0.0,
                ordered ? "in order" : "OUT OF ORDER");
    return ordered;
}

bool Run(const Options& options)
{
    const std::string uri = ListDevices(options.uri);
    if (uri.empty()) {
        std::fputs("kite_stream: no KITE device\n", stderr);
        return false;
    }
    OniDeviceHandle device = nullptr;
    if (!Check(oniDeviceOpen(uri.c_str(), &device), "open")) return false;
    bool ok = PrintVersions(device);
    std::string icf = FindIcf(device, options.icf);
    if (icf.empty()) {
        // Not one of the listed names: the device also loads an icf by path.
        std::printf("icf '%s' is not in the list; loading it as a path\n", options.icf.c_str());
        icf = options.icf;
    }
    const char* name = icf.c_str();
    ok = ok && Check(oniDeviceSetProperty(device, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &name, sizeof(name)), "icf load");
    if (ok) std::printf("loaded: %s\n", name);
    OniStreamHandle stream = nullptr;
    ok = ok && Check(oniDeviceCreateStream(device, ONI_SENSOR_COLOR, &stream), "stream");
    ok = ok && SetToMinimum(stream, "gain", STREAM_PROPERTY_GAIN, STREAM_PROPERTY_GAIN_MIN, STREAM_PROPERTY_GAIN_MAX, 0);
    ok = ok && SetToMinimum(stream, "exposure", STREAM_PROPERTY_EXPOSURE, STREAM_PROPERTY_EXPOSURE_MIN,
                            STREAM_PROPERTY_EXPOSURE_MAX, 0);
    ok = ok && ReadRegisters(device) && Stream(stream, options.frames);
    if (stream != nullptr) oniStreamDestroy(stream);
    oniDeviceClose(device);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const auto answered = tq::cli::answer_help_or_version(kTool, argc, argv)) {
        return *answered;
    }
    Options options;
    if (int status = 0; !ParseOptions(argc, argv, options, status)) return status;
    if (!Check(oniInitialize(ONI_API_VERSION), "OpenNI2 initialise")) return 1;
    const bool ok = Run(options);
    oniShutdown();
    std::printf("%s\n", ok ? "passed" : "FAILED");
    return tq::cli::finish_standard_output(kTool, ok ? 0 : 1);
}
