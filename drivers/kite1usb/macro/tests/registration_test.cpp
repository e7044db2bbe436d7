/*
 * Checks how the sensor, system and extbrd commands are registered: whether they may be read or
 * assigned, and under which namespace. A trivial macro is run first to get a macro file object,
 * which then answers the lookups by category and property.
 */
#include "KiteMacroTest.h"

namespace {

// One expected registration. The source flag means the command may stand on the right of an
// assignment, the destination flag on the left, as sensor.register does in both directions.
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
    // The macro itself is of no interest; the run leaves an object at files.back(), which the loop
    // below asks for commands.
    ASSERT_TRUE(Run("x = 1").empty());
    for (const Row& row : rows) {
        const CMacroCategoryBase* command = files.back()->vfGetMacroCategoryObject(row.category, row.property);
        // Stops the test at a missing command, before the pointer is used, and names it in the
        // output.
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
