#include "KiteMacroTest.h"

namespace {

struct Row
{
    const char* category;
    const char* property;
    bool source;
    bool destination;
    const char* nameSpace;
};

TEST_F(KiteMacroTest, CommandsAreRegisteredWithTheirNamesFlagsAndNamespaces)
{
    const Row rows[] = {
        {"clock", "freq", false, true, "kite"},
        {"clock", "switch", false, true, "kite"},
        {"com", "config", false, false, "kite"},
        {"com", "control", false, false, "kite"},
        {"com", "avfmt_data_phase", false, false, "kite"},
        {"com", "data_type", false, false, "kite"},
        {"com", "pll_clock_ctrl", false, false, "kite"},
        {"com", "smia_class", false, false, "kite"},
        {"com", "para_sync_pos", false, false, "kite"},
        {"com", "bit_width", false, false, "kite"},
        {"com", "avcis_mode", false, false, "kite"},
        {"com", "mode_change_ext_clock", false, false, "kite"},
        {"com", "mode_change_dvi_stop", false, false, "kite"},
        {"com", "mipi_config", false, false, "kite"},
        {"com", "para_config", false, false, "kite"},
        {"com", "lvds_config", false, false, "kite"},
        {"com", "av_format_config", false, false, "kite"},
        {"com", "slvsec_config", false, false, "kite"},
        {"crop", "area", false, false, "kite"},
        {"direct", "fpga", true, true, "kite"},
        {"direct", "i2c8", true, true, "kite"},
        {"direct", "i2c16", true, true, "kite"},
        {"dvi", "register", false, true, "kite"},
        {"dvi", "send", false, true, "kite"},
        {"power", "level", false, true, "kite"},
        {"power", "switch", false, true, "kite"},
        {"power", "timing", false, true, "kite"},
        {"reset", "assertion", false, true, "kite"},
        {"reset", "sw_reset_config", false, false, "kite"},
        {"sensor", "set_slave_address", false, false, "kite"},
        {"sensor", "register", true, true, "kite"},
        {"sensor", "chip_id_read_bit", false, false, "kite"},
        {"sensor", "burst_mode", false, false, "kite"},
        {"system", "load_info", false, false, "kite"},
        {"system", "load_macro", false, false, "kite"},
        {"system", "usb_monitor_ctrl", false, false, "kite"},
        {"system", "set_bulkread_mode", false, false, "kite"},
        {"extbrd", "gs_sensor_ctrl", true, true, "GSBrd"},
        {"extbrd", "gs_buffer", true, true, "GSBrd"},
    };
    ASSERT_TRUE(Run("x = 1").empty());
    for (const Row& row : rows) {
        const CMacroCategoryBase* command = files.back()->vfGetMacroCategoryObject(row.category, row.property);
        ASSERT_NE(command, nullptr) << row.category << "." << row.property;
        EXPECT_EQ(command->CanAssignSrc(), row.source) << row.property;
        EXPECT_EQ(command->CanAssignDest(), row.destination) << row.property;
        EXPECT_STREQ(command->GetNameSpace(), row.nameSpace) << row.property;
    }
    // sensor.register is the category's default; system and extbrd have none.
    Plug();
    EXPECT_TRUE(HasMessage(Run("sensor(0x3000) = 1"), "don't loading register information."));
    EXPECT_TRUE(HasMessage(Run("system(1)"), "Need property name for "));
    DeleteMacroCategory(nullptr);
}

}  // namespace
