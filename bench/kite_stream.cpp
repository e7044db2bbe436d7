// The whole KITE stack: OpenNI2 -> libKITE.so.0 -> the KITE transport -> a
// simulated board that makes frames as fast as they are read, leaves the
// pixels untouched, journal off. KITE mode (a KITE2: one capture command and
// the capture sequence's two 10 ms pauses per frame) and HBUSB30 mode (a
// KITE3: one continuous capture), at 640 x 480 and 1920 x 1080 16-bit.
// Each case prints frames/s, MB/s delivered, memcpy MB/s of the same frame
// size measured in the same run and their ratio (HBUSB30 goal: at least
// 0.8 x memcpy), the frames dropped, and for KITE mode the ratio to 50
// frames/s, the bound the two pauses alone set, and to 1 / (20 ms + one bare
// BulkRead of the frame timed in the same run on a board of its own; goal:
// at least 0.9). Both modes also print the control transfers per frame,
// counted over a few frames with the journal on after the timed loop.
// One iteration is one frame.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "kite1usb/BoardModule.h"
#include "kite1usb_testing/PluggedKite.h"
#include "journal_count.h"
#include "frame_delivery.h"
#include "tq/clock.h"
#include "tq/usb/sim_bus.h"
#include "vocabulary/capture_ids.h"

#include <OniCAPI.h>

namespace {

constexpr double kPauseSeconds = 0.020;  // the capture sequence's two 10 ms pauses
constexpr double kPauseBoundFps = 1.0 / kPauseSeconds;
constexpr int kFramesCounted = 20;
constexpr int kBareReads = 20;
constexpr std::uint32_t kBareReadTimeoutMs = 5000;

// Seconds for one BulkRead of a whole frame from a free-running board of the
// same kind and geometry, with the board module held open as the grabber
// holds it and the journal off; negative when the board did not answer.
double BareBulkReadSeconds(sim::kite_board_options options)
{
    tq::usb::sim_bus::instance().journal().set_enabled(false);
    kite_testing::PluggedKite plugged(std::move(options));
    CBoardModule board;
    if (!board.SelectDevicePath(plugged.path) || !board.AddOpenRef()) return -1;
    const std::int32_t bytes = plugged.board->options().width * plugged.board->options().height * 2;
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(bytes));
    board.FPGACmdCaptureControl(sim::kite_capture::continuous);
    const auto begin = std::chrono::steady_clock::now();
    bool ok = true;
    for (int i = 0; i < kBareReads && ok; ++i) ok = board.BulkRead(frame.data(), bytes, kBareReadTimeoutMs);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    board.FPGACmdCaptureControl(sim::kite_capture::stop);
    board.ReleaseOpenRef();
    return ok ? seconds / kBareReads : -1;
}

// One board on the bus, OpenNI2 started, the board opened with an icf and
// its stream started. The bring-up's and the close's pauses are not what
// is timed: they run on a project clock a hundred times faster, the stream
// on the real one.
class BenchStack
{
public:
    BenchStack(const sim::kite_board_options& options, const char* icf)
    {
        tq::usb::sim_bus::instance().journal().set_enabled(false);
        m_board = std::make_unique<kite_testing::PluggedKite>(options);
        {
            const tq::clock::scoped_scale quickBringUp(0.01);
            m_ok = oniInitialize(ONI_API_VERSION) == ONI_STATUS_OK &&
                   oniDeviceOpen(m_board->path.c_str(), &m_device) == ONI_STATUS_OK &&
                   oniDeviceSetProperty(m_device, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &icf, sizeof(icf)) ==
                       ONI_STATUS_OK &&
                   oniDeviceCreateStream(m_device, ONI_SENSOR_COLOR, &m_stream) == ONI_STATUS_OK;
        }
        m_ok = m_ok && oniStreamStart(m_stream) == ONI_STATUS_OK;
    }
    ~BenchStack()
    {
        const tq::clock::scoped_scale quickClose(0.01);
        if (m_stream != nullptr) {
            oniStreamStop(m_stream);
            oniStreamDestroy(m_stream);
        }
        if (m_device != nullptr) oniDeviceClose(m_device);
        oniShutdown();
        m_board.reset();
        tq::usb::sim_bus::instance().journal().set_enabled(true);
    }
    BenchStack(const BenchStack&) = delete;
    BenchStack& operator=(const BenchStack&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Path() const { return m_board->path; }

    // The next frame's data size and index; 0 bytes when none came.
    std::pair<int, int> Read()
    {
        int ready = -1;
        OniFrame* frame = nullptr;
        if (oniWaitForAnyStream(&m_stream, 1, &ready, 5000) != ONI_STATUS_OK ||
            oniStreamReadFrame(m_stream, &frame) != ONI_STATUS_OK) {
            return {0, 0};
        }
        const std::pair<int, int> result{frame->dataSize, frame->frameIndex};
        oniFrameRelease(frame);
        return result;
    }

private:
    std::unique_ptr<kite_testing::PluggedKite> m_board;
    OniDeviceHandle m_device = nullptr;
    OniStreamHandle m_stream = nullptr;
    bool m_ok = false;
};

void RunCase(benchmark::State& state, std::uint8_t kind, const char* icf, std::uint16_t width, std::uint16_t height)
{
    sim::kite_board_options options;
    options.kind = kind;
    options.width = width;
    options.height = height;
    options.frame_rate.reset();
    options.pixels_untouched = true;
    const double bareRead = BareBulkReadSeconds(options);
    BenchStack stack(options, icf);
    if (!stack.Ok()) {
        state.SkipWithError(oniGetExtendedError());
        return;
    }
    const auto begin = std::chrono::steady_clock::now();
    if (!measure_frame_delivery(state, [&stack] { return stack.Read(); })) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double framesPerSecond = static_cast<double>(state.iterations()) / seconds;
    const std::size_t controls = counted(
        [&stack] {
            for (int i = 0; i < kFramesCounted; ++i) stack.Read();
        },
        [&stack] { return tq::usb::sim_bus::instance().journal().count(tq::usb::journal_kind::control, stack.Path()); });
    state.counters["controls_per_frame"] = static_cast<double>(controls) / kFramesCounted;
    state.counters["bare_bulk_read_us"] = bareRead * 1e6;
    if (kind == sim::kite_kind::kite2) {
        state.counters["ratio_to_pause_bound"] = framesPerSecond / kPauseBoundFps;
        state.counters["ratio_to_pause_and_read"] = framesPerSecond * (kPauseSeconds + bareRead);
    }
}

void BM_kite_mode_640x480(benchmark::State& state)
{
    RunCase(state, sim::kite_kind::kite2, "KITE2/sim_mipi.icf", 640, 480);
}
void BM_kite_mode_1920x1080(benchmark::State& state)
{
    RunCase(state, sim::kite_kind::kite2, "KITE2/sim_mipi.icf", 1920, 1080);
}
void BM_hbusb30_mode_640x480(benchmark::State& state)
{
    RunCase(state, sim::kite_kind::kite3, "KITE3/sim_hbusb30.icf", 640, 480);
}
void BM_hbusb30_mode_1920x1080(benchmark::State& state)
{
    RunCase(state, sim::kite_kind::kite3, "KITE3/sim_hbusb30.icf", 1920, 1080);
}

BENCHMARK(BM_kite_mode_640x480)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kite_mode_1920x1080)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hbusb30_mode_640x480)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hbusb30_mode_1920x1080)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
