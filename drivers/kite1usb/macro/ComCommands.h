#pragma once

#include <cstdint>

#include "KiteMacroCommon.h"

class CBoardModuleIF;
class CDialogInput;
class CSensorRegDataTableIF;

// The com category: how the sensor's control and image interfaces are wired.
// com.config, com.control and com.data_type apply settings to the board; the
// parameter commands only record values that the next com.config or
// com.data_type reads from them.

// What a data type is applied to. The board selection tells whether an
// HBUSB30 extension board is in use.
struct KiteComTargets
{
    CBoardModuleIF* board;
    CBoardModuleIF* extBoard;
    CSensorRegDataTableIF* dataTable;
    CDialogInput* boardSelection;
};

// com.control(code): the control type (1 I2C, 0 three-wire SPI, 255 not set)
// and the control flag.
class CMacroCategoryCmdCom_Control : public kite_macro::KiteCommand, public kite_macro::ControlTypeSource
{
public:
    // `property` is "control", or "config" for the one com.config owns.
    explicit CMacroCategoryCmdCom_Control(CBoardModuleIF* board, const char* property = "control");
    bool vfRun(CMacroPropertyIF* call) override;

    // Records a control code and tells the board; false after recording why.
    bool ApplyControl(CMacroPropertyIF* call, std::int32_t code);
    std::uint32_t GetControlType() const override { return m_controlType; }
    std::uint8_t GetControlFlag() const { return m_controlFlag; }

private:
    CBoardModuleIF* m_board;
    std::uint32_t m_controlType = 255;
    std::uint8_t m_controlFlag = 0;
};

// com.data_type(code): applies a data-type code; the last applied code is
// recorded (0: none).
class CMacroCategoryCmdCom_DataType : public kite_macro::KiteCommand
{
public:
    // `property` is "data_type", or "config" for the one com.config owns.
    explicit CMacroCategoryCmdCom_DataType(const KiteComTargets& targets, const char* property = "data_type");
    bool vfRun(CMacroPropertyIF* call) override;

    // Applies `code` with `controlFlag`, the parameter commands found in the
    // registry of `registry`; `argument` is the code's index among the
    // call's arguments. Sets the call's result.
    bool ApplyDataType(CMacroPropertyIF* call, std::uint32_t code, std::uint8_t controlFlag, std::uint32_t argument,
                       const CMacroCategoryBase& registry);
    std::uint32_t GetDataType() const { return m_dataType; }

private:
    KiteComTargets m_targets;
    std::uint32_t m_dataType = 0;
};

// com.config(control code, data type, unused): control, then data type, with
// objects of its own so that what com.control and com.data_type recorded
// stays as it was.
class CMacroCategoryCmdCom_Config : public kite_macro::KiteCommand, public kite_macro::ControlTypeSource
{
public:
    explicit CMacroCategoryCmdCom_Config(const KiteComTargets& targets);
    bool vfRun(CMacroPropertyIF* call) override;
    std::uint32_t GetControlType() const override { return m_control.GetControlType(); }

private:
    CMacroCategoryCmdCom_Control m_control;
    CMacroCategoryCmdCom_DataType m_dataType;
};

// com.avfmt_data_phase(lanes, phases...): per-lane phases of the AV-format
// receiver.
class CMacroCategoryCmdCom_AvfmtDataPhase : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdCom_AvfmtDataPhase(CBoardModuleIF* board);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    CBoardModuleIF* m_board;
};

// com.bit_width(width): the sensor's bit width, settable only by the board's
// initialisation macro.
class CMacroCategoryCmdCom_BitWidth : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdCom_BitWidth(bool initialising);
    bool vfRun(CMacroPropertyIF* call) override;
    std::uint32_t GetBitWidth() const { return m_bitWidth; }

private:
    std::uint32_t m_bitWidth = 10;
    bool m_initialising;
};

// com.mipi_config: not usable; the MIPI phase stays 1.
class CMacroCategoryCmdCom_MipiConfig : public kite_macro::KiteCommand
{
public:
    CMacroCategoryCmdCom_MipiConfig();
    bool vfRun(CMacroPropertyIF* call) override;
    std::uint8_t GetPhase() const { return m_phase; }

private:
    std::uint8_t m_phase = 1;
};

// A recorded 0/1 setting of one argument, back at 0 until a call succeeds.
class CComSwitchSetting : public kite_macro::KiteCommand
{
public:
    bool vfRun(CMacroPropertyIF* call) override;
    std::uint8_t GetValue() const { return m_value; }

protected:
    explicit CComSwitchSetting(const char* property);
    void Reset() { m_value = 0; }

private:
    std::uint8_t m_value = 0;
};

// com.lvds_config(sync type)
class CMacroCategoryCmdCom_LvdsConfig : public CComSwitchSetting
{
public:
    CMacroCategoryCmdCom_LvdsConfig();
};

// com.av_format_config(sub-sync)
class CMacroCategoryCmdCom_AvFormatConfig : public CComSwitchSetting
{
public:
    CMacroCategoryCmdCom_AvFormatConfig();
};

// com.slvsec_config(sub-sync): only on an SLVS-EC board.
class CMacroCategoryCmdCom_SlvsecConfig : public CComSwitchSetting
{
public:
    explicit CMacroCategoryCmdCom_SlvsecConfig(CBoardModuleIF* board);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    CBoardModuleIF* m_board;
};

// com.smia_class(class): 0 for 0, 1 for 1 or 2; -1 until set.
class CMacroCategoryCmdCom_SmiaClass : public kite_macro::KiteCommand
{
public:
    CMacroCategoryCmdCom_SmiaClass();
    bool vfRun(CMacroPropertyIF* call) override;
    std::int32_t GetSmiaClass() const { return m_class; }

private:
    std::int32_t m_class = -1;
};

// com.para_sync_pos(position [, polarity]): position -1 until set; the
// polarity flag is 1 for polarity 0 or none.
class CMacroCategoryCmdCom_ParaSyncPos : public kite_macro::KiteCommand
{
public:
    CMacroCategoryCmdCom_ParaSyncPos();
    bool vfRun(CMacroPropertyIF* call) override;
    std::int32_t GetPosition() const { return m_position; }
    std::uint8_t GetPolarityFlag() const { return m_polarityFlag; }

private:
    std::int32_t m_position = -1;
    std::uint8_t m_polarityFlag = 1;
};

// com.para_config(LVDS/CMOS, input clock, sub-sync)
class CMacroCategoryCmdCom_ParaConfig : public kite_macro::KiteCommand
{
public:
    CMacroCategoryCmdCom_ParaConfig();
    bool vfRun(CMacroPropertyIF* call) override;
    std::uint8_t GetLvdsCmos() const { return m_lvdsCmos; }
    std::uint8_t GetInputClock() const { return m_inputClock; }
    std::uint8_t GetSubSync() const { return m_subSync; }

private:
    std::uint8_t m_lvdsCmos = 0;
    std::uint8_t m_inputClock = 0;
    std::uint8_t m_subSync = 0;
};

// com.avcis_mode(option A, width code 4 or 8 [, chip id]): also gives the
// data table its three-wire chip id.
class CMacroCategoryCmdCom_AvcisMode : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdCom_AvcisMode(CSensorRegDataTableIF* dataTable);
    bool vfRun(CMacroPropertyIF* call) override;
    std::uint8_t GetOptionA() const { return m_optionA; }
    std::uint8_t GetWidthFlag() const { return m_widthFlag; }

private:
    CSensorRegDataTableIF* m_dataTable;
    std::uint8_t m_optionA = 1;
    std::uint8_t m_widthFlag = 1;
};

// com.pll_clock_ctrl(a, b, c, d, e, f): the board PLL, d corrected by the
// board's stored adjust byte.
class CMacroCategoryCmdCom_PllClockCtrl : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdCom_PllClockCtrl(CBoardModuleIF* board);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    CBoardModuleIF* m_board;
};

// A command that hands one 0/1 flag to one board operation.
class CComBoardFlagCommand : public kite_macro::KiteCommand
{
public:
    bool vfRun(CMacroPropertyIF* call) override;

protected:
    using Operation = bool (CBoardModuleIF::*)(std::uint8_t);
    CComBoardFlagCommand(const char* property, CBoardModuleIF* board, Operation operation);

private:
    CBoardModuleIF* m_board;
    Operation m_operation;
};

// com.mode_change_ext_clock(flag)
class CMacroCategoryCmdCom_ModeChangeExtClock : public CComBoardFlagCommand
{
public:
    explicit CMacroCategoryCmdCom_ModeChangeExtClock(CBoardModuleIF* board);
};

// com.mode_change_dvi_stop(flag)
class CMacroCategoryCmdCom_ModeChangeDviStop : public CComBoardFlagCommand
{
public:
    explicit CMacroCategoryCmdCom_ModeChangeDviStop(CBoardModuleIF* board);
};
