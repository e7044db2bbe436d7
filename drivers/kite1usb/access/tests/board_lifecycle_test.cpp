/*
 * Drives a board access through opening, closing and teardown on the simulated board, and checks
 * what state each step leaves behind. An icf macro runs on opening and may name a second macro,
 * which CloseBoard then runs. The monitor state, the plug-in pointer and the error list show from
 * outside how far each step came.
 */
#include <gtest/gtest.h>

#include <string>

#include "access_fixture.h"
#include "kite1usb/SensorCtrl.h"

namespace {

// The engine's messages of a run that fails at its second line.
constexpr const char* kFailingMacro = "a[1][2] = 1\nb = a[1][5]";

TEST_F(AccessTest, CloseRunsTheTeardownMacroOnce)
{
    // The icf names this file without a folder, so it is written beside the icf, where the name is
    // resolved.
    Write("teardown.ism", kFailingMacro);
    ASSERT_TRUE(access.OpenBoard(Write("sensor.icf", "system.load_macro(0, \"teardown.ism\")")));
    EXPECT_NE(access.GetKestrel(), nullptr);
    EXPECT_EQ(access.GetSensorCtrl()->GetMonitorState(false), 2u);

    access.CloseBoard();
    // The teardown run failed, so its messages are what the error list holds.
    EXPECT_EQ(access.GetErrorList().size(), 2u);
    EXPECT_EQ(access.GetTeardownMacroPath(), "");
    EXPECT_EQ(access.GetKestrel(), nullptr);
    EXPECT_EQ(access.GetSensorCtrl()->GetMonitorState(false), 0u);
}

TEST_F(AccessTest, FailedIcfLeavesTheBoardClosed)
{
    EXPECT_FALSE(access.OpenBoard(Write("broken.icf", kFailingMacro)));
    EXPECT_EQ(access.GetErrorList().size(), 2u);
    EXPECT_EQ(access.GetSensorCtrl()->GetMonitorState(false), 0u);
    EXPECT_FALSE(access.GetSensorCtrl()->HasPowerCtrl());
    EXPECT_EQ(access.GetKestrel(), nullptr);
}

TEST_F(AccessTest, OpenNeedsAnIdleMonitor)
{
    const std::string icf = Write("sensor.icf", "a = 1");
    ASSERT_TRUE(access.OpenBoard(icf));
    // The refused second open leaves the first in force; only CloseBoard makes opening possible
    // again.
    EXPECT_FALSE(access.OpenBoard(icf));
    access.CloseBoard();
    EXPECT_TRUE(access.OpenBoard(icf));
}

TEST_F(AccessTest, StopCaptureWithoutGrabberFails)
{
    EXPECT_FALSE(access.StopCapture());
}

TEST_F(AccessTest, TeardownTwiceLeavesNothing)
{
    access.Teardown();
    access.Teardown();
    EXPECT_EQ(access.GetSensorCtrl(), nullptr);
    EXPECT_EQ(access.GetMainBoard(), nullptr);
    std::string text;
    // With the board gone, these calls must return false instead of reaching through a null
    // pointer.
    EXPECT_FALSE(access.GetRTLVersion(text));
    EXPECT_FALSE(access.RunMacro(Write("any.mac", "a = 1"), false));
    EXPECT_FALSE(access.OpenBoard("sensor.icf"));
}

}  // namespace
