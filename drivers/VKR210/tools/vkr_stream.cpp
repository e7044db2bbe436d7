// Demo program (built, not installed): the VKR210 through OpenNI2's C++
// interface alone. Lists the devices, opens the first VKR210, loads an icf
// file by name, prints the versions, the icf list and the USB speed, streams
// frames in the receive modes asked for with a check of every frame, reads
// and writes a channel register, records and plays back a channel, and
// prints frames/s, MB/s and the dropped frames.
//   vkr_stream [--frames N] [--modes 0,2,3] [--icf NAME] [--layout-icf NAME]
//              [--layout-channels N]
// Mode 3 streams with the layout icf loaded, the other modes with --icf; its
// frames must hold the layout icf's channels sorted one below the other.
// Exits 0 only when every step and every frame check passed.

#include <OpenNI.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame_check.h"
#include "tq/cli/tool.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace {

constexpr tq::cli::tool kTool{
    "vkr_stream",
    "usage: vkr_stream [--frames N] [--modes 023] [--icf NAME] [--layout-icf NAME] [--layout-channels N]\n"
    "  Opens the first VKR210 through OpenNI2, streams N frames (default 300) in each receive mode\n"
    "  and checks them, reads and writes a channel register, records and plays back a channel.\n"};

// What the command line can change. layoutChannels has to agree with the layout icf and divide the
// frame height: 7 channels in 480 rows fail the first frame check of mode 3.
struct Options
{
    int frames = 300;
    std::vector<std::uint32_t> modes = {0, 2, 3};
    std::string icf = "VKR210/VKR210_640x480_GRAY16.icf";
    std::string layoutIcf = "VKR210/VKR210_LineLayout_2ch.icf";
    int layoutChannels = 2;
};

// Reads the arguments as pairs of name and value. An unknown name gives up at once, leaving the
// earlier options already stored, so the caller must not use them after false.
bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--frames") {
            options.frames = std::atoi(value.c_str());
        } else if (name == "--icf") {
            options.icf = value;
        } else if (name == "--layout-icf") {
            options.layoutIcf = value;
        } else if (name == "--layout-channels") {
            options.layoutChannels = std::atoi(value.c_str());
        } else if (name == "--modes") {
            options.modes.clear();
            for (char c : value) {
                // Other characters are skipped, so "0,2,3" and "023" mean the same. Order and
                // repeats are kept: "22" streams mode 2 twice.
                if (c >= '0' && c <= '3') options.modes.push_back(static_cast<std::uint32_t>(c - '0'));
            }
        } else {
            return false;
        }
    }
    // argc counts the program name, so it is odd when every option has its value; the loop ignores
    // a lone last argument and this test rejects it. atoi gives 0 for text that is no number,
    // which the > 0 tests catch.
    return argc % 2 == 1 && options.frames > 0 && options.layoutChannels > 0 && !options.modes.empty();
}

// Returns true on failure, so that calls chained with || stop at the first step that fails. The
// extended error is OpenNI's latest one, so this has to run before any further OpenNI call.
bool Failed(const char* step, openni::Status status)
{
    if (status == openni::STATUS_OK) return false;
    std::fprintf(stderr, "vkr_stream: %s failed (%d): %s\n", step, static_cast<int>(status),
                 openni::OpenNI::getExtendedError());
    return true;
}

bool LoadIcf(openni::Device& device, const std::string& name)
{
    // The property's value is the pointer itself, not the characters: the call gets the address of
    // `text` and the size of a pointer. `name` keeps the characters alive meanwhile.
    const char* text = name.c_str();
    if (Failed(("loading " + name).c_str(), device.setProperty(DEVICE_PROPERTY_LOAD_CONFIG_FILE, &text, sizeof(text))))
        return false;
    std::printf("icf loaded: %s\n", name.c_str());
    return true;
}

bool PrintDevice(openni::Device& device)
{
    // One property fills two texts: the client library's version at the start and the USB driver's
    // at offset 64. Zeroing the buffer leaves an unwritten part as an empty text.
    char versions[128] = {};
    int size = sizeof(versions);
    if (Failed("reading the versions", device.getProperty(ONI_DEVICE_PROPERTY_FIRMWARE_VERSION, versions, &size)))
        return false;
    OniVersion driver{};
    std::uint32_t firmware = 0;
    std::int32_t speed = 0;
    if (Failed("reading the driver version", device.getProperty(ONI_DEVICE_PROPERTY_DRIVER_VERSION, &driver)) ||
        Failed("reading the firmware version", device.getProperty(ONI_DEVICE_PROPERTY_HARDWARE_VERSION, &firmware)) ||
        Failed("reading the USB speed", device.getProperty(DEVICE_PROPERTY_USB_SPEED, &speed)))
        return false;
    std::printf("client library %s, USB driver %s, VKR210 driver %d.%d.%d.%d, board firmware 0x%08X, %s\n",
                versions, versions + 64, driver.major, driver.minor, driver.maintenance, driver.build, firmware,
                speed == 1 ? "USB 3" : "USB 2");
    // Static storage keeps the list off the stack. A later call would reuse the same object, so
    // its contents last only until then.
    static ConfigFileList list;
    if (Failed("reading the icf list", device.getProperty(DEVICE_PROPERTY_CONFIG_FILE_LIST, &list))) return false;
    std::printf("icf files (%d):\n", list.count);
    for (int i = 0; i < list.count; ++i) std::printf("  %s  %s\n", list.name[i], list.description[i]);
    return true;
}

// Runs one receive mode from start to stop and checks each frame as it arrives. `images` is the
// number of pattern images stacked in a frame. The stream must be stopped on entry, and it is
// stopped again after the loop, even on a fault, so the next mode can be set.
bool Stream(openni::VideoStream& stream, std::uint32_t mode, int frames, int images)
{
    if (Failed("setting the receive mode", stream.setProperty(STREAM_PROPERTY_RECEIVE_FRAME_MODE, mode)) ||
        Failed("starting the stream", stream.start()))
        return false;
    // A fresh check for each run, so that the indexes and totals of an earlier mode do not count
    // here.
    FrameCheck check;
    check.mode = mode;
    check.images = images;
    const auto begin = std::chrono::steady_clock::now();
    std::string fault;
    for (int i = 0; i < frames && fault.empty(); ++i) {
        // Declared inside the loop so that the frame is released before the next one is read.
        openni::VideoFrameRef frame;
        if (Failed("reading a frame", stream.readFrame(&frame))) {
            fault = "no frame";
            break;
        }
        fault = check.Check(frame);
    }
    // Taken before stop(), so stopping does not lower the rates; the time spent checking pixels
    // does count. 300 frames of 614400 bytes in 10 s print as 30.0 frames/s and 18.4 MB/s.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    stream.stop();
    if (!fault.empty()) {
        std::fprintf(stderr, "vkr_stream: mode %u, frame %llu: %s\n", mode,
                     static_cast<unsigned long long>(check.frames), fault.c_str());
        return false;
    }
    std::printf("mode %u: %llu frames checked, %.1f frames/s, %.1f MB/s, %llu dropped\n", mode,
                static_cast<unsigned long long>(check.frames), check.frames / seconds, check.bytes / seconds / 1e6,
                static_cast<unsigned long long>(check.skippedIndexes));
    return true;
}

// Writes two bytes to a register and reads them back from the same address. The channel field of 1
// selects what the messages call channel 0; both requests must carry the same address, length and
// channel for the comparison to mean anything.
bool ReadWriteRegister(openni::Device& device)
{
    const std::uint8_t written[2] = {0x12, 0x34};
    RegisterWriteParam write{};
    write.slaveAddr = 16;
    write.apbAddr = 0x0010;
    // Only the pointer is stored, so the array has to outlive the invoke call.
    write.data = written;
    write.num = sizeof(written);
    write.channel = 1;
    RegisterReadParam read{};
    read.slaveAddr = 16;
    read.apbAddr = 0x0010;
    read.num = sizeof(written);
    read.timeout = 1000;
    read.channel = 1;
    if (Failed("writing a channel register", device.invoke(REGISTER_WRITE, &write, sizeof(write))) ||
        Failed("reading a channel register", device.invoke(REGISTER_READ, &read, sizeof(read))))
        return false;
    // The answer comes back inside the request structure. Comparing bytes also checks their order:
    // 0x12 first, then 0x34.
    if (std::memcmp(read.data, written, sizeof(written)) != 0) {
        std::fprintf(stderr, "vkr_stream: channel 0 register 0x0010 reads back 0x%02X%02X\n", read.data[0],
                     read.data[1]);
        return false;
    }
    std::printf("channel 0 register 0x0010: wrote and read back 0x1234\n");
    return true;
}

// Records while `frames` frames are read, then asks for the last recorded frame and reads as many
// again. Only the arrival of frames is checked here, not their pixels. The stream must be stopped
// on entry, as Stream leaves it.
bool RecordAndPlay(openni::VideoStream& stream, int frames)
{
    const std::uint32_t channel = 1;
    if (Failed("setting the receive mode", stream.setProperty(STREAM_PROPERTY_RECEIVE_FRAME_MODE, 1u)) ||
        Failed("starting the stream", stream.start()) ||
        Failed("starting the recording", stream.setProperty(STREAM_PROPERTY_RECORD_START, channel)))
        return false;
    openni::VideoFrameRef frame;
    for (int i = 0; i < frames; ++i) {
        if (Failed("reading a frame", stream.readFrame(&frame))) return false;
    }
    RecordCountParam count{};
    count.channel = channel;
    if (Failed("stopping the recording", stream.setProperty(STREAM_PROPERTY_RECORD_STOP, nullptr, 0)) ||
        Failed("reading the record count", stream.getProperty(STREAM_PROPERTY_RECORD_COUNT, &count)))
        return false;
    // Frames are numbered from 0, so a count of 10 plays frame 9. An empty recording asks for
    // frame 0 instead of 0 - 1.
    RecordPlaybackParam playback{channel, count.count > 0 ? count.count - 1 : 0};
    if (Failed("starting the playback", stream.setProperty(STREAM_PROPERTY_PLAYBACK_START, playback))) return false;
    for (int i = 0; i < frames; ++i) {
        if (Failed("reading a played-back frame", stream.readFrame(&frame))) return false;
    }
    // The result is kept rather than returned at once, so that the stream is stopped even when
    // stopping the playback fails.
    const bool stopped = !Failed("stopping the playback", stream.setProperty(STREAM_PROPERTY_PLAYBACK_STOP, nullptr, 0));
    stream.stop();
    if (stopped) std::printf("channel 0: recorded %u frames, played back frame %u\n", count.count, playback.frame);
    return stopped;
}

// Picks the device and runs the steps in order. Once `ok` is false, the && chains skip each later
// step, while the stream and the device are still closed at the end.
int Run(const Options& options)
{
    openni::Array<openni::DeviceInfo> devices;
    openni::OpenNI::enumerateDevices(&devices);
    // Points into `devices`, so the array must stay unchanged until the device is opened.
    const openni::DeviceInfo* chosen = nullptr;
    for (int i = 0; i < devices.getSize(); ++i) {
        std::printf("device %d: %s %s at %s\n", i, devices[i].getVendor(), devices[i].getName(), devices[i].getUri());
        if (chosen == nullptr && std::strcmp(devices[i].getName(), "VKR210") == 0) chosen = &devices[i];
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "vkr_stream: no VKR210 found (set TQ_SIM=vkr210 for the simulated board)\n");
        return 1;
    }
    openni::Device device;
    if (Failed("opening the device", device.open(chosen->getUri()))) return 1;
    bool ok = LoadIcf(device, options.icf) && PrintDevice(device);
    openni::VideoStream stream;
    ok = ok && !Failed("creating the stream", stream.create(device, openni::SENSOR_COLOR));
    std::string loaded = options.icf;
    for (std::uint32_t mode : options.modes) {
        const std::string& icf = mode == 3 ? options.layoutIcf : options.icf;
        // Loads a file only when the mode needs another one than the last. With the defaults,
        // modes 0,2,3 load the layout icf once, before mode 3; modes 3,0 would switch twice.
        if (ok && icf != loaded) {
            ok = LoadIcf(device, icf);
            loaded = icf;
        }
        ok = ok && Stream(stream, mode, options.frames, mode == 3 ? options.layoutChannels : 1);
    }
    // These steps run with the icf of the last mode still loaded, which is the layout icf when the
    // modes end in 3.
    ok = ok && ReadWriteRegister(device) && RecordAndPlay(stream, 10);
    // The stream belongs to the device, so it goes first.
    stream.destroy();
    device.close();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Answered before OpenNI2 is initialised, so help and version need neither a driver nor a
    // board.
    if (const auto answered = tq::cli::answer_help_or_version(kTool, argc, argv)) return *answered;
    Options options;
    if (!ParseOptions(argc, argv, options)) return tq::cli::usage_error(kTool);
    if (Failed("initialising OpenNI2", openni::OpenNI::initialize())) return 1;
    // The device and stream are locals of Run, so they are gone before shutdown() is called.
    const int result = Run(options);
    openni::OpenNI::shutdown();
    return tq::cli::finish_standard_output(kTool, result);
}
