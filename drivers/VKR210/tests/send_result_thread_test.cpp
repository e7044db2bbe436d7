// The register panel's send state read from another thread while an ALL
// SEND runs on the macro thread, as a user interface polls it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "command_rig.h"
#include "panel/CDialogInput.h"
#include "panel/CDialogRegister.h"
#include "source_paths.h"
#include "tq/clock.h"

namespace vkr_test {
namespace {

// What the poller saw while the board held the send at its first register.
struct Observation
{
    bool busy = false;
    bool result = false;
};

using SendResultThreads = OnEachBoard;

INSTANTIATE_TEST_SUITE_P(Boards, SendResultThreads, ::testing::ValuesIn(kBoards), BoardName);

TEST_P(SendResultThreads, the_send_state_is_read_from_another_thread_during_a_send)
{
    CommandRig rig({}, Config());
    CDialogRegister& panel = *rig.Panel().GetRegisterPanel();
    const std::string definition = std::string(TRANSLATOR_FIXTURES) + "/readback.def";
    ASSERT_TRUE(rig.Run("system.def_load(\"" + definition + "\")"));

    std::mutex lock;
    std::condition_variable changed;
    bool sending = false;
    bool looked = false;
    // The first register of the send waits until the poller has looked.
    const auto boardSlave = static_cast<std::uint16_t>(Config().BoardSlave());
    rig.rig.Board().add_register_hook(
        boardSlave, 0x100, 0x103, [&](sim::register_access& access, sim::vkr_board& board) {
            if (access.direction == sim::command::write) {
                board.set_register(access.address, access.bytes);
            }
            std::unique_lock<std::mutex> hold(lock);
            sending = true;
            changed.notify_all();
            tq::clock::wait_for(changed, hold, std::chrono::hours(1), [&] { return looked; });
            return sim::i2c_answer::ack;
        });

    Observation seen;
    std::thread poller([&] {
        std::unique_lock<std::mutex> hold(lock);
        tq::clock::wait_for(changed, hold, std::chrono::hours(1), [&] { return sending; });
        seen = {panel.IsBusy(), panel.GetSendResult()};
        looked = true;
        changed.notify_all();
    });
    const bool sent = rig.Run("system.def_send()");
    poller.join();

    EXPECT_TRUE(sent);
    EXPECT_TRUE(seen.busy);
    EXPECT_TRUE(seen.result);
    EXPECT_FALSE(panel.IsBusy());
    EXPECT_TRUE(panel.GetSendResult());

    // A send the board refuses: the result others read is false.
    rig.rig.Board().add_i2c_fault(sim::i2c_fault::every_transaction(sim::i2c_fault::direction::writes));
    EXPECT_FALSE(rig.Run("system.def_send()"));
    EXPECT_FALSE(panel.GetSendResult());
    EXPECT_FALSE(panel.IsBusy());
}

}  // namespace
}  // namespace vkr_test
