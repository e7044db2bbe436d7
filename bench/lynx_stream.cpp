// LYNX frame path: OpenNI2 -> libLYNX.so.0 -> simulated LYNX301 on the
// simulated bus, journal off. Unpaced 1280 x 800 x 16-bit frames from a
// board leaving the sample bytes as they are (goal: 0.8 x memcpy of the
// frame); at the paced 30 fps, frames received per frame made (goal 1.0);
// the joined-pixel repack at 10 and 12 bits beside memcpy of the same bytes
// (goal 0.25 x); one SensorWrite exchange in microseconds.

// The platform layer before OpenNI2's headers, whose TRUE and FALSE macros
// would break its constants of those names.
#include "lynx/USBModule.h"
#include "sim/lynx_board.h"

#include <OniCAPI.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lynx/LynxPixelFormat.h"
#include "memcpy_rate.h"
#include "tq/usb/interface_classes.h"
#include "tq/usb/sim_bus.h"

namespace {

// A period of 0 leaves the board unpaced, as the throughput and SensorWrite benchmarks use it; the
// paced benchmark passes a real period. With `untouched` the board leaves the sample bytes as they
// are, so filling pixels does not weigh on the measured path.
sim::lynx_board_options RunningBoard(std::uint32_t framePeriod, bool untouched)
{
    sim::lynx_board_options options;
    options.in_firmware_mode = true;
    options.frame_period = framePeriod;
    options.pixels_untouched = untouched;
    return options;
}

// OpenNI2 streaming the board's one mode while the object lives.
class StreamStack
{
public:
    // The board is plugged in before oniInitialize, so it is already on the bus when OpenNI2
    // starts, and the path the bus returns is the one the device is opened by.
    explicit StreamStack(sim::lynx_board_options options)
        : board_(std::make_shared<sim::lynx_board>(options)), path_(tq::usb::sim_bus::instance().plug(board_))
    {
        tq::usb::sim_bus::instance().journal().set_enabled(false);
        // The chain stops at the first step that fails, so the handles of the steps after it stay
        // null and the destructor can tell what there is to close.
        ok_ = oniInitialize(ONI_API_VERSION) == ONI_STATUS_OK && oniDeviceOpen(path_.c_str(), &device_) == ONI_STATUS_OK &&
              oniDeviceCreateStream(device_, ONI_SENSOR_COLOR, &stream_) == ONI_STATUS_OK &&
              oniStreamStart(stream_) == ONI_STATUS_OK;
    }
    // Takes the stack down in reverse: stream, device, OpenNI2, and only then the board under
    // them. The journal is switched on whatever its state was before, so two of these objects must
    // not overlap.
    ~StreamStack()
    {
        if (stream_ != nullptr) oniStreamDestroy(stream_);
        if (device_ != nullptr) oniDeviceClose(device_);
        oniShutdown();
        tq::usb::sim_bus::instance().unplug(path_);
        tq::usb::sim_bus::instance().journal().set_enabled(true);
    }
    // A copy would close the same handles and unplug the same path a second time.
    StreamStack(const StreamStack&) = delete;
    StreamStack& operator=(const StreamStack&) = delete;

    bool ok() const { return ok_; }
    const sim::lynx_board& board() const { return *board_; }

    // The next frame's size; 0 when none came within 5 s.
    int Read()
    {
        int ready = -1;
        OniFrame* frame = nullptr;
        // The read is reached only after the wait has reported a frame, so the 5000 ms timeout
        // bounds the call. `ready` would tell which stream has the frame; with one stream it needs
        // no look.
        if (oniWaitForAnyStream(&stream_, 1, &ready, 5000) != ONI_STATUS_OK ||
            oniStreamReadFrame(stream_, &frame) != ONI_STATUS_OK) {
            return 0;
        }
        // The size is taken before the release, after which the frame must not be touched.
        const int size = frame->dataSize;
        oniFrameRelease(frame);
        return size;
    }

private:
    // Must stay declared before path_: members initialise in declaration order, and the
    // initialiser of path_ plugs in this board.
    std::shared_ptr<sim::lynx_board> board_;
    std::string path_;
    OniDeviceHandle device_ = nullptr;
    OniStreamHandle stream_ = nullptr;
    bool ok_ = false;
};

void BM_lynx_unpaced_1280x800x16(benchmark::State& state)
{
    StreamStack stack(RunningBoard(0, true));
    if (!stack.ok()) {
        // The error text is fetched while the stack still lives, since its destructor makes
        // further OpenNI2 calls.
        state.SkipWithError(oniGetExtendedError());
        return;
    }
    std::uint64_t bytes = 0;
    int frameBytes = 0;
    // A clock of its own, because the counters need the elapsed seconds as a number to set the
    // rate beside memcpy.
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        frameBytes = stack.Read();
        if (frameBytes == 0) {
            state.SkipWithError("no frame within 5 s");
            return;
        }
        bytes += static_cast<std::uint64_t>(frameBytes);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The last frame's size is the memcpy block. At 1280 x 800 x 2 = 2,048,000 bytes a frame, 1000
    // frames in one second give 2048 MB/s.
    set_transport_counters(state, "delivered_MB/s", bytes, seconds, static_cast<std::size_t>(frameBytes), 8);
}

void BM_lynx_paced_30fps(benchmark::State& state)
{
    StreamStack stack(RunningBoard(1'666'667, false));
    if (!stack.ok()) {
        state.SkipWithError(oniGetExtendedError());
        return;
    }
    stack.Read();  // from the first frame on
    // Taken after the first frame has arrived, so frames made while the stream started do not
    // count as lost.
    const std::uint64_t madeBefore = stack.board().frames_made();
    std::uint64_t received = 0;
    for (auto _ : state) {
        if (stack.Read() == 0) {
            state.SkipWithError("no frame within 5 s");
            return;
        }
        ++received;
    }
    const std::uint64_t made = stack.board().frames_made() - madeBefore;
    // 27 frames received while the board made 30 give 0.9; with none made the counter is 0 and not
    // a division by zero.
    state.counters["received_per_made"] = made != 0 ? static_cast<double>(received) / static_cast<double>(made) : 0;
}

void BM_lynx_joined_repack(benchmark::State& state)
{
    const int bitDepth = static_cast<int>(state.range(0));
    const std::size_t pixels = 640 * 800;
    // 640 x 800 joined pixels of 4 bytes are 2,048,000 bytes, as many as a 1280 x 800 frame of
    // 16-bit samples. The fill also touches the pages before the clock starts.
    std::vector<std::uint8_t> frame(pixels * 4, 0x5A);
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        JoinSamplePairs(frame.data(), pixels, bitDepth);
        benchmark::DoNotOptimize(frame.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double nsPerPixel = seconds * 1e9 / static_cast<double>(state.iterations() * pixels);
    // Bytes over MB/s, in nanoseconds: at 10,000 MB/s, 4 bytes take 4000 / 10,000 = 0.4 ns. A
    // repack of 1.6 ns a pixel then has the ratio 0.25.
    const double memcpyNsPerPixel = 4.0 * 1e3 / memcpy_mb_per_s(frame.size(), 8);  // 4 bytes a pixel
    state.counters["ns_per_pixel"] = nsPerPixel;
    state.counters["memcpy_ns_per_pixel"] = memcpyNsPerPixel;
    state.counters["ratio"] = memcpyNsPerPixel / nsPerPixel;
}

void BM_lynx_sensor_write(benchmark::State& state)
{
    auto board = std::make_shared<sim::lynx_board>(RunningBoard(0, false));
    auto& bus = tq::usb::sim_bus::instance();
    const std::string path = bus.plug(board);
    bus.journal().set_enabled(false);
    {
        // The inner block ends the module's life before the board is unplugged from the bus below.
        CUSBModule usb(tq::usb::lynx_interface_guid, board->model().sensor_target, path);
        usb.AddOpenRef();
        for (auto _ : state) {
            if (!usb.SensorWrite(0x3000, 0x12)) {
                state.SkipWithError("SensorWrite failed");
                // Leaves the loop and not the function, so that the open reference is released,
                // the journal comes back on and the board is unplugged after a failure too.
                break;
            }
        }
        usb.ReleaseOpenRef();
    }
    bus.journal().set_enabled(true);
    bus.unplug(path);
}

}  // namespace

// Real time, because this thread spends part of each iteration waiting for frames, which its CPU
// time would leave out.
BENCHMARK(BM_lynx_unpaced_1280x800x16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lynx_paced_30fps)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lynx_joined_repack)->Arg(10)->Arg(12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lynx_sensor_write)->UseRealTime()->Unit(benchmark::kMicrosecond);
