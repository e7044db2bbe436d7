#pragma once

#include <cstdint>
#include <string>

#include "KiteMacroCommon.h"

class CSensorRegDataTableIF;
class CSensorRegInfoTableIF;
class CDialogInput;

// sensor.set_slave_address(address): the sensor's I2C slave address.
class CMacroCategoryCmdSensor_SetSlaveAddress : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdSensor_SetSlaveAddress(CSensorRegDataTableIF* dataTable);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    CSensorRegDataTableIF* m_dataTable;
};

// sensor.register(address [, lsb [, length]]) [= value]: reads or writes a
// field checked against the loaded register information. The category's
// default, so a macro may write sensor(address) = value.
class CMacroCategoryCmdSensor_Register : public kite_macro::KiteCommand
{
public:
    CMacroCategoryCmdSensor_Register(CSensorRegDataTableIF* dataTable, CSensorRegInfoTableIF* infoTable);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    // Empty on success, else the error text.
    std::string Write(std::uint16_t address, std::uint8_t lsb, std::uint8_t length, std::uint32_t value);
    std::string Read(CMacroPropertyIF& call, std::uint16_t address, std::uint8_t lsb, std::uint8_t length);
    // Writes reach the sensor unless sensor.burst_mode holds them.
    bool WritesReachDevice() const;

    CSensorRegDataTableIF* m_dataTable;
    CSensorRegInfoTableIF* m_infoTable;
};

// sensor.chip_id_read_bit(bit) sets the read bit of three-wire reads;
// sensor.chip_id_read_bit("table.ini") loads a chip-id table instead. Both
// first clear the read bit and the table of the selected board.
class CMacroCategoryCmdSensor_ChipIdReadBit : public kite_macro::KiteCommand
{
public:
    CMacroCategoryCmdSensor_ChipIdReadBit(CSensorRegDataTableIF* dataTable, CDialogInput* boardSelection);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    // Empty on success, else the error text; entries before a failure stay.
    std::string LoadChipIdTable(CMacroPropertyIF& call, const char* name);

    CSensorRegDataTableIF* m_dataTable;
    CDialogInput* m_boardSelection;
};

// sensor.burst_mode(on): in I2C mode, keeps sensor.register writes in the
// data table instead of sending them.
class CSensorBurstMode : public kite_macro::KiteCommand
{
public:
    explicit CSensorBurstMode(CSensorRegDataTableIF* dataTable);
    bool vfRun(CMacroPropertyIF* call) override;

    bool IsBurst() const { return m_burst != 0; }

private:
    CSensorRegDataTableIF* m_dataTable;
    std::uint8_t m_burst = 0;
};
