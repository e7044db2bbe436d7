// lynx_bringup: brings a LYNX board up through OpenNI2's C interface and
// streams from it. Lists the devices, opens a LYNX board (the first one, or
// --uri), prints its video modes, lists its scripts, runs --script (default
// bringup.txt), prints the modes again and streams --frames N frames of
// mode --mode K, printing frame index, size, received frames per second and
// frames missed.

#include <OniCAPI.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tq/cli/tool.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace {

constexpr tq::cli::tool kTool{
    "lynx_bringup",
    "usage: lynx_bringup [--uri URI] [--script NAME] [--frames N] [--mode K]\n"
    "  Opens a LYNX board (the first one, or URI) through OpenNI2, runs its bring-up script NAME\n"
    "  (a listed script's file name or a script's path; default bringup.txt) and streams N frames\n"
    "  (default 10) of video mode K (default 0).\n"};

// Upper bound for --frames, used for --mode as well; Stream makes the real check of the mode.
constexpr int kMaxFrames = 1000000;

// The defaults hold for options not given. An empty uri means that BringUp picks the first LYNX
// board.
struct Options
{
    std::string uri;
    std::string script = "bringup.txt";
    int frames = 10;
    int mode = 0;
};

// Stores a number option; false when the text is not one in range.
bool ParseNumber(const char* text, int maximum, int& value)
{
    // Zero is accepted here, so a caller that needs at least one checks that itself. On failure
    // value keeps its old content.
    const auto number = tq::cli::whole_number(text, 0, maximum);
    if (number) value = static_cast<int>(*number);
    return number.has_value();
}

// The options, or the usage error's status after naming what is wrong.
bool ParseOptions(int argc, char** argv, Options& options, int& status)
{
    // Options come in pairs of name and value, hence the step of two. A repeated option overwrites
    // the earlier one.
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name != "--uri" && name != "--script" && name != "--frames" && name != "--mode") {
            status = tq::cli::unexpected_argument(kTool, name);
            return false;
        }
        if (i + 1 == argc) {
            status = tq::cli::usage_error(kTool, "option " + name + " needs a value");
            return false;
        }
        const char* value = argv[i + 1];
        bool good = true;
        if (name == "--uri") {
            options.uri = value;
        } else if (name == "--script") {
            options.script = value;
        } else if (name == "--frames") {
            // ParseNumber lets 0 through, so the second test refuses a request for no frames.
            good = ParseNumber(value, kMaxFrames, options.frames) && options.frames > 0;
        } else {
            good = ParseNumber(value, kMaxFrames, options.mode);
        }
        if (!good) {
            status = tq::cli::bad_value(kTool, name, value);
            return false;
        }
    }
    return true;
}

// What OpenNI2 says about the last failure, or that it says nothing.
const char* ExtendedError()
{
    const char* text = oniGetExtendedError();
    return text != nullptr && text[0] != '\0' ? text : "(OpenNI2 gives no reason)";
}

// Returns 1 so that callers can report a failure and pass on the exit status in one statement.
int Fail(const char* what)
{
    std::fprintf(stderr, "lynx_bringup: %s: %s\n", what, ExtendedError());
    return 1;
}

// The video modes of the device's one stream; their count.
int PrintVideoModes(OniDeviceHandle device)
{
    const OniSensorInfo* sensor = oniDeviceGetSensorInfo(device, ONI_SENSOR_COLOR);
    // A device without colour sensor information counts as having no modes, which also keeps the
    // loop from touching the null pointer.
    const int count = sensor != nullptr ? sensor->numSupportedVideoModes : 0;
    std::printf("video modes: %d\n", count);
    for (int i = 0; i < count; ++i) {
        const OniVideoMode& mode = sensor->pSupportedVideoModes[i];
        std::printf("  mode %d: {%d, %d, %d, %d}\n", i, mode.pixelFormat, mode.resolutionX, mode.resolutionY, mode.fps);
    }
    return count;
}

// Runs the script named `script`: among the device's scripts the one whose
// full path ends in it, else the file at that path. 0, or 1 after naming
// why the script did not run.
int RunScript(OniDeviceHandle device, const std::string& script)
{
    // Static storage keeps the whole list off the stack and starts it zeroed.
    static ConfigFileList list;
    int size = sizeof list;
    if (oniDeviceGetProperty(device, DEVICE_PROPERTY_CONFIG_FILE_LIST, &list, &size) != ONI_STATUS_OK) {
        return Fail("list scripts");
    }
    std::string chosen;
    std::printf("scripts: %d\n", list.count);
    for (int i = 0; i < list.count; ++i) {
        const std::string path = list.name[i];
        std::printf("  %s\n", path.c_str());
        // The size test comes first because the subtractions are unsigned and would wrap for a
        // shorter path. The slash test demands a whole file name: "bringup.txt" matches
        // "/s/bringup.txt" but not "/s/old_bringup.txt".
        if (path.size() >= script.size() + 1 && path.compare(path.size() - script.size(), script.size(), script) == 0 &&
            path[path.size() - script.size() - 1] == '/') {
            // The loop goes on so that the whole list is printed; if several scripts match, the
            // last one wins.
            chosen = path;
        }
    }
    std::error_code error;
    // The overload with an error code returns false instead of throwing, so a missing path ends in
    // the message below.
    if (chosen.empty() && std::filesystem::is_regular_file(script, error)) chosen = script;
    if (chosen.empty()) {
        std::fprintf(stderr, "lynx_bringup: no script %s: neither a listed script's name nor a readable file\n",
                     script.c_str());
        return 1;
    }
    std::printf("running %s\n", chosen.c_str());
    const char* path = chosen.c_str();
    // The property takes the address of the pointer and the pointer's size, not the characters, so
    // chosen must stay alive and unchanged during the call.
    if (oniDeviceSetProperty(device, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &path, sizeof path) != ONI_STATUS_OK) {
        std::fprintf(stderr, "lynx_bringup: the script %s failed: %s\n", path, ExtendedError());
        return 1;
    }
    return 0;
}

// Streams the given number of frames in one video mode and returns the exit status. Once the
// stream exists, failures only set result, so that control still reaches the stop and destroy
// calls at the end.
int Stream(OniDeviceHandle device, int modeIndex, int frames)
{
    const OniSensorInfo* sensor = oniDeviceGetSensorInfo(device, ONI_SENSOR_COLOR);
    // The mode index can be checked only now, since the list is read after the script has run. It
    // cannot be negative, as ParseNumber starts at 0.
    if (sensor == nullptr || modeIndex >= sensor->numSupportedVideoModes) {
        std::fprintf(stderr, "lynx_bringup: no video mode %d\n", modeIndex);
        return 1;
    }
    OniStreamHandle stream = nullptr;
    if (oniDeviceCreateStream(device, ONI_SENSOR_COLOR, &stream) != ONI_STATUS_OK) return Fail("create stream");
    const OniVideoMode mode = sensor->pSupportedVideoModes[modeIndex];
    int result = 0;
    // If the mode is refused, the stream is not started.
    if (oniStreamSetProperty(stream, ONI_STREAM_PROPERTY_VIDEO_MODE, &mode, sizeof mode) != ONI_STATUS_OK ||
        oniStreamStart(stream) != ONI_STATUS_OK) {
        result = Fail("start stream");
    }
    // Taken after the start, so the printed rate is an average over the whole run, including the
    // wait for the first frame.
    const auto began = std::chrono::steady_clock::now();
    // A value of -1 means no frame yet, so a first index above 0 is not counted as a gap.
    int previous = -1;
    long missed = 0;
    for (int received = 1; result == 0 && received <= frames; ++received) {
        OniFrame* frame = nullptr;
        if (oniStreamReadFrame(stream, &frame) != ONI_STATUS_OK) {
            result = Fail("read frame");
            break;
        }
        // Going from index 4 to 7 adds 7 - 4 - 1 = 2 missed frames. An index that repeats or goes
        // back adds nothing.
        if (previous >= 0 && frame->frameIndex > previous + 1) missed += frame->frameIndex - previous - 1;
        previous = frame->frameIndex;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::printf("frame %d size %d fps %.1f missed %ld\n", frame->frameIndex, frame->dataSize,
                    seconds > 0 ? received / seconds : 0.0, missed);
        // Released only after printing, because the index and size are read from the frame itself.
        oniFrameRelease(frame);
    }
    oniStreamStop(stream);
    oniStreamDestroy(stream);
    return result;
}

// Runs the whole sequence on one board: find, open, script, stream. Each step runs only while
// result is 0, but an opened device is closed either way. OpenNI2 must be initialized before the
// call.
int BringUp(const Options& options)
{
    OniDeviceInfo* devices = nullptr;
    int count = 0;
    if (oniGetDeviceList(&devices, &count) != ONI_STATUS_OK) return Fail("list devices");
    std::string uri = options.uri;
    std::printf("devices: %d\n", count);
    for (int i = 0; i < count; ++i) {
        std::printf("  %s (%s) %s\n", devices[i].name, devices[i].vendor, devices[i].uri);
        // Once uri is set this test no longer matches, so --uri takes precedence and otherwise the
        // first LYNX board stays chosen.
        if (uri.empty() && std::strstr(devices[i].name, "LYNX") != nullptr) uri = devices[i].uri;
    }
    // The list can go now because uri holds its own copy of the text.
    oniReleaseDeviceList(devices);
    if (uri.empty()) {
        std::fprintf(stderr, "lynx_bringup: no LYNX board\n");
        return 1;
    }
    OniDeviceHandle device = nullptr;
    if (oniDeviceOpen(uri.c_str(), &device) != ONI_STATUS_OK) return Fail("open device");
    PrintVideoModes(device);
    int result = RunScript(device, options.script);
    // The modes are read again because the script may change them; having none afterwards counts
    // as a failure, while none before it is accepted.
    if (result == 0 && PrintVideoModes(device) == 0) result = Fail("no video modes after the script");
    if (result == 0) result = Stream(device, options.mode, options.frames);
    oniDeviceClose(device);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    // Help and version are answered before OpenNI2 is initialized, so they need no board.
    if (const auto answered = tq::cli::answer_help_or_version(kTool, argc, argv)) {
        return *answered;
    }
    Options options;
    int status = 0;
    if (!ParseOptions(argc, argv, options, status)) {
        return status;
    }
    if (oniInitialize(ONI_API_VERSION) != ONI_STATUS_OK) return Fail("initialize");
    const int result = BringUp(options);
    // Comes after BringUp has closed its device, and is skipped when initialization itself failed.
    oniShutdown();
    return tq::cli::finish_standard_output(kTool, result);
}
