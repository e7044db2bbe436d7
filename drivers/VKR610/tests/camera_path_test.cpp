// The camera library over the whole VKR610 stack: a tq720a module carried
// by a simulated VKR610 board, reached through OpenNI2, libVKR610.so.0, the
// MPSoC client library and the driver host, beside the same module plugged
// on its own and reached through the simulated-module plug-in.

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "sim/make_module.h"
#include "sim/vkr_board.h"
#include "tessera/testing/camera_fixture.h"

namespace vkr610_test {
namespace {

using tessera::testing::error_record;
using ::testing::UnorderedElementsAre;

constexpr std::uint32_t kVgaSingle = 0x0F01;
constexpr std::int32_t kFrameTimeoutMs = 20000;

class Vkr610CameraPath : public tessera::testing::camera_fixture
{
protected:
    // Plugged before the library starts, unplugged after the fixture has
    // destroyed the cameras and shut the library down.
    struct PluggedBoard
    {
        PluggedBoard()
            : board(std::make_shared<sim::vkr_board>(sim::vkr610_config, sim::vkr_board_options{},
                                                     sim::make_module("tq720a"))),
              path(devpipe_test::plug_and_wait(board, Mpsoc().guid))
        {
        }
        ~PluggedBoard() { devpipe_test::unplug_and_wait(path, Mpsoc().guid); }
        static const devpipe_test::driver_build& Mpsoc() { return devpipe_test::driver_builds()[1]; }

        std::shared_ptr<sim::vkr_board> board;
        std::string path;
    };

    static std::vector<std::string> ControlPaths()
    {
        tq720_device_t** list = nullptr;
        std::size_t count = 0;
        EXPECT_TRUE(tq720_get_device_list(&list, &count, nullptr));
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < count; ++i) {
            paths.emplace_back(list[i]->control_path);
            tq720_release_device(list[i]);
        }
        if (count > 0) tq720_release_device_list(list);
        return paths;
    }

    // Depth processing with the 16-bit depth plane out, as the camera's own
    // depth tests set it, in the VGA mode of one part a frame.
    static void StartDepth(tq720_handle* handle)
    {
        ASSERT_NE(handle, nullptr);
        error_record error;
        for (const auto& [property, value] : {std::pair{8u, 1u}, {14u, 1u}, {5u, 0u}, {7u, 0u}}) {
            ASSERT_TRUE(tq720_set_property(handle, property, value, &error)) << property << " " << error.text();
        }
        ASSERT_TRUE(tq720_set_configuration_uid(handle, kVgaSingle, &error)) << error.text();
        ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
    }

    static std::vector<std::int16_t> NextDepth(tq720_handle* handle)
    {
        const tq720_frame_t* frame = nullptr;
        error_record error;
        EXPECT_TRUE(tq720_get_last_frame(handle, &frame, kFrameTimeoutMs, &error)) << error.text();
        if (frame == nullptr) return {};
        const auto* depth = static_cast<const std::int16_t*>(frame->outputs[1].data);
        return depth == nullptr ? std::vector<std::int16_t>{} : std::vector(depth, depth + frame->outputs[1].count);
    }

    // The real clock: the client library's frame-size probe waits 3000 ms of
    // project time for the board's first frame, and the frame calls wait
    // kFrameTimeoutMs. Those waits cover the latency of the board, the driver
    // host and the client threads, which a faster clock does not shorten: on
    // a loaded machine a scaled probe gave up before the first frame came.
    tq::clock::scoped_scale realClock_{1.0};
    PluggedBoard carrier_;
};

TEST_F(Vkr610CameraPath, the_carried_module_is_listed_once_and_gives_the_depth_of_the_module_alone)
{
    const std::string alone = plug("tq720a");
    EXPECT_THAT(ControlPaths(), UnorderedElementsAre(carrier_.path, alone));

    tq720_handle* onBoard = create_on(carrier_.path);
    tq720_handle* onItsOwn = create_on(alone);
    ASSERT_NO_FATAL_FAILURE(StartDepth(onBoard));
    ASSERT_NO_FATAL_FAILURE(StartDepth(onItsOwn));
    const auto throughBoard = NextDepth(onBoard);
    const auto direct = NextDepth(onItsOwn);
    ASSERT_FALSE(direct.empty());
    EXPECT_TRUE(throughBoard == direct) << "the depth planes differ";
    EXPECT_GT(carrier_.board->frames_made(), 0u);
}

}  // namespace
}  // namespace vkr610_test
