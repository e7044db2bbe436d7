// The grab and register panels, and what an icf load resets.
#include <gtest/gtest.h>

#include <cstring>

#include "access_rig.h"
#include "exposure/exposure_factory.h"
#include "grab/CGrab.h"
#include "panel/CDialogGrab.h"
#include "panel/CDialogInput.h"
#include "panel/CDialogRegister.h"
#include "source_paths.h"

namespace vkr_test {
namespace {

::testing::AssertionResult SameGrabFields(const GrabSetting& a, const GrabSetting& b)
{
    // The two reserved fields are not compared. The failure text shows just bit depths and widths,
    // so when those agree the difference lies in another field.
    const bool same = std::strcmp(a.name, b.name) == 0 && std::strcmp(a.memo1, b.memo1) == 0 &&
                      std::strcmp(a.memo2, b.memo2) == 0 && a.offsetX == b.offsetX && a.offsetY == b.offsetY &&
                      a.width == b.width && a.height == b.height && a.bitDepth == b.bitDepth &&
                      a.autoSize == b.autoSize && a.timeoutSeconds == b.timeoutSeconds &&
                      a.bufferCount == b.bufferCount && a.transferLength == b.transferLength &&
                      a.pendingReads == b.pendingReads;
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "bit depths " << a.bitDepth << " and " << b.bitDepth << ", widths "
                                         << a.width << " and " << b.width;
}

using PanelHolders = OnEachBoard;

INSTANTIATE_TEST_SUITE_P(Boards, PanelHolders, ::testing::ValuesIn(kBoards), BoardName);

TEST_P(PanelHolders, panels_start_as_the_driver_expects)
{
    AccessRig rig({}, Config());
    CDialogInput& input = *rig.Access().GetDialogInput();
    ASSERT_NE(input.GetGrabPanel(), nullptr);
    ASSERT_NE(input.GetRegisterPanel(), nullptr);
    EXPECT_EQ(input.GetTemplateId(), 101u);
    EXPECT_EQ(input.GetGrabPanel()->GetTemplateId(), 104u);
    EXPECT_EQ(input.GetRegisterPanel()->GetTemplateId(), 106u);
    EXPECT_EQ(input.GetGrabPanel()->GetGrabber(), rig.Access().GetGrabber());
    EXPECT_EQ(input.GetRegisterPanel()->GetTranslator(), input.GetTranslatorPointer());

    const GrabSetting& setting = input.GetGrabPanel()->GetGrabSetting();
    EXPECT_STREQ(setting.name, "Default");
    EXPECT_STREQ(setting.memo1, "memo1");
    EXPECT_STREQ(setting.memo2, "memo2");
    // Both arrays list the fields in the same order. std::equal takes its length from the first
    // one, so a field added there needs a value in the second, or the comparison reads past its
    // end.
    const std::int32_t fields[] = {setting.offsetX, setting.offsetY, setting.width, setting.height,
                                   setting.bitDepth, setting.autoSize, setting.timeoutSeconds, setting.bufferCount};
    const std::int32_t expected[] = {0, 0, 640, 480, -1, 1, 5, 2};
    EXPECT_TRUE(std::equal(std::begin(fields), std::end(fields), std::begin(expected)));
    EXPECT_EQ(setting.transferLength, 0x10000u);
    EXPECT_EQ(setting.pendingReads, 6u);
    EXPECT_EQ(setting.reserved0, 0u);
    EXPECT_EQ(setting.reserved1, 1u);
}

TEST_P(PanelHolders, the_send_result_is_true_until_a_send_fails)
{
    AccessRig rig({}, Config());
    CDialogRegister& panel = *rig.Access().GetDialogInput()->GetRegisterPanel();
    EXPECT_TRUE(panel.GetSendResult());
    EXPECT_FALSE(panel.IsBusy());
    EXPECT_FALSE(panel.IsInformationLoaded());
    // Busy lasts from BeginSend to EndSend, and the argument of EndSend becomes the send result.
    // Before any send the result is already true, so a caller cannot tell "nothing sent" from
    // "sent well" by it.
    panel.BeginSend();
    EXPECT_TRUE(panel.IsBusy());
    panel.EndSend(false);
    EXPECT_FALSE(panel.IsBusy());
    EXPECT_FALSE(panel.GetSendResult());
    EXPECT_TRUE(panel.GetRegisterList().m_rows.empty());
}

TEST_P(PanelHolders, a_bit_depth_pushed_keeps_the_panels_other_fields)
{
    AccessRig rig({}, Config());
    CDialogGrab& panel = *rig.Access().GetDialogInput()->GetGrabPanel();
    // A reference to the panel's own setting, so these edits change the panel in place. The
    // grabber is then given the whole structure, and offsetX 8 and height 240 must arrive along
    // with bit depth 14.
    GrabSetting& setting = panel.GetGrabSetting();
    setting.offsetX = 8;
    setting.height = 240;
    setting.bitDepth = 14;
    rig.Access().GetGrabber()->SetGrabSetting(setting);
    EXPECT_TRUE(SameGrabFields(rig.Access().GetGrabber()->GetGrabSetting(), setting));
}

TEST_P(PanelHolders, an_icf_load_starts_from_a_clean_device)
{
    // Each piece of state is first moved away from its starting value and the setup is asserted
    // where it can fail; otherwise the checks after the reset could pass with nothing having been
    // reset.
    AccessRig rig({}, Config());
    RegisterAccess& access = rig.Access();
    CDialogInput& input = *access.GetDialogInput();
    GrabSetting& setting = input.GetGrabPanel()->GetGrabSetting();
    setting.bitDepth = 12;
    access.GetGrabber()->SetGrabSetting(setting);
    input.SetIntVariable("record_count", 3);
    const std::string profile = std::string(EXPOSURE_FIXTURES) + "/sensor_a_gain.tbl";
    ASSERT_TRUE(input.InstallExposureProfile(0, 2, 1, CreateExposureSpec(EXPOSURE_TYPE_G03, profile.c_str())));
    ASSERT_TRUE(input.SetFocusMacro("focus.ism", 1));
    // The last channel is used because it differs from channel 0, which the reset must bring back,
    // on any board with more than one channel.
    ASSERT_TRUE(input.SetChannel(Config().channelCount - 1));
    ASSERT_TRUE(access.InitHiAddress());
    access.SetHiAddressFixed(true);
    // Guards the comparison after the reset: if InitHiAddress had left the settings at their
    // defaults, finding defaults later would prove nothing.
    ASSERT_NE(access.GetHiAddressSettings(), HiAddressSettings{});

    access.ResetForIcfLoad();
    // The reference taken before the reset is read again here, so the reset has to change the
    // panel's setting in place. The bit depth goes from 12 back to -1, the value a new panel has.
    EXPECT_EQ(setting.bitDepth, -1);
    // The grabber holds a setting of its own that was pushed to it earlier, so resetting the panel
    // alone would leave 12 there.
    EXPECT_TRUE(SameGrabFields(access.GetGrabber()->GetGrabSetting(), setting));
    int value = 0;
    // The variable must be gone altogether, not merely set to 0, so the lookup itself is expected
    // to fail.
    EXPECT_FALSE(input.GetIntVariable("record_count", &value));
    // The same three numbers the profile was installed under; other ones would find nothing even
    // without a reset.
    EXPECT_FALSE(input.HasExposureProfile(0, 2, 1));
    EXPECT_TRUE(input.GetFocusMacro(1).IsEmpty());
    EXPECT_EQ(input.GetChannel(), 0u);
    EXPECT_EQ(access.GetHiAddressSettings(), HiAddressSettings{});
    // The fixed mark is checked apart from the settings, since it was set by a separate call and
    // could outlast them.
    EXPECT_FALSE(access.IsHiAddressFixed());
}

}  // namespace
}  // namespace vkr_test
