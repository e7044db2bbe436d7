#pragma once

#include "commands/VkrMacroCommand.h"

// sensor.register(address[, lsb[, width]]), the category's default: reads
// or (assigned) writes a sensor register field found in the loaded register
// information.
class CMacroCategoryCmdSensor_Register : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdSensor_Register(const VkrCommandContext& context);
    bool vfRun(CMacroPropertyIF* call) override;
};

// sensor.set_slave_address(default slave[, sensor slave]).
class CMacroCategoryCmdSensor_SetSlaveAddress : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdSensor_SetSlaveAddress(const VkrCommandContext& context);
    bool vfRun(CMacroPropertyIF* call) override;
};

// sensor.get_slave_address(): the sensor slave address.
class CMacroCategoryCmdSensor_GetSlaveAddress : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdSensor_GetSlaveAddress(const VkrCommandContext& context);
    bool vfRun(CMacroPropertyIF* call) override;
};
