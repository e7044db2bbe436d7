#pragma once

#include "KiteMacroCommon.h"

class CBoardModuleIF;

// extbrd.gs_sensor_ctrl(option A, option B, bit width, lanes): the sensor
// interface of the G/S extension board behind the extension FPGA address.
class CMacroCategoryCmdExtBrd_GsSensorCtrl : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdExtBrd_GsSensorCtrl(CBoardModuleIF* board);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    CBoardModuleIF* m_board;
};

// extbrd.gs_buffer(size): the G/S board's frame buffer size; a KITE3
// without the G/S board sizes its own buffers instead.
class CMacroCategoryCmdExtBrd_GsBuffer : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdExtBrd_GsBuffer(CBoardModuleIF* board);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    CBoardModuleIF* m_board;
};
