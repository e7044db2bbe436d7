#pragma once

// First: the platform's Windows types must come before OpenNI2's TRUE and FALSE.
#include "kite1usb_testing/kite_sim_test.h"

#include <string>

#include "kite1usb/KiteBoardAccess.h"
#include "kite1usb/SensorRegDataTable.h"
#include "tq/temp_folder.h"

// A board access on a simulated KITE2, with a folder for macro files.
class AccessTest : public KiteSimTest
{
protected:
    void SetUp() override
    {
        Plug();
        ASSERT_TRUE(access.Initialize());
        ASSERT_TRUE(access.SelectBoard(path));
    }

    // The sensor's own slave in I2C mode: 16-bit register addresses.
    void UseSensorI2C()
    {
        access.GetDataTable()->SetIfMode(SENSOR_IF_I2C);
        access.GetDataTable()->SetSlaveAddress(sim::kite_sensor_slave);
    }

    std::string Write(const std::string& name, const std::string& text) const
    {
        return folder.write(name, text + "\n").string();
    }

    tq::testing::temp_folder folder{"kite_access_test"};
    KiteBoardAccess access;
};
