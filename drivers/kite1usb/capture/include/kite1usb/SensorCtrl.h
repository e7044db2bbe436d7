#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "kite1usb/GrabberLoopThread.h"
#include "kite1usb/SensorCtrlIF.h"
#include "oni_driver_api.h"
#include "tq/win32/event.h"

class CBoardModuleIF;
class CDialogInput;
class CDviRegDataTableIF;
class CSensorRegDataTableIF;
class CSensorRegInfoTableIF;
class KiteBoardAccessIF;
class KitePowerCtrl;

// Starts and stops the monitor of a KITE board: the power-on sequence with
// the icf file, the frame geometry found by one capture, and the grabber
// thread. Owns the power control and the grabber; the boards, tables and
// board selection belong to the board access.
class CSensorCtrl : public CSensorCtrlIF
{
public:
    CSensorCtrl(CBoardModuleIF* mainBoard, CBoardModuleIF* extBoard, CSensorRegDataTableIF* dataTable,
                CSensorRegInfoTableIF* infoTable, CDviRegDataTableIF* dviTable);
    ~CSensorCtrl() override;
    CSensorCtrl(const CSensorCtrl&) = delete;
    CSensorCtrl& operator=(const CSensorCtrl&) = delete;

    bool StopMonitor() override;
    std::uint32_t GetMonitorState(bool reset) override;

    void SetDialogInput(CDialogInput* dialog) { m_dialog = dialog; }
    void SetIcfPath(const std::string& path) { m_icfPath = path; }
    bool StartMonitor(KiteBoardAccessIF* boardAccess);
    bool GetFrameDataSize(std::uint32_t bitWidth, std::uint32_t* width, std::uint32_t* height, std::uint32_t* size);
    // The services and event must outlive the thread (until StopGrabberThread).
    bool StartGrabberThread(oni::driver::StreamServices& services, tq::win32::Event& event);
    bool StopGrabberThread();

    // The power control's power-off sequence; false when there is none.
    bool PowerOff();
    bool HasPowerCtrl() const { return m_power != nullptr; }
    // The stream takes the newest frame through it; null before the first
    // size query of a start.
    CGrabberLoopThread* GetGrabber() const { return m_grabber.get(); }

private:
    // The board that carries the frames: the HBUSB30 extension board when
    // one is set up and present (prepared here), else the main board.
    CBoardModuleIF* PrepareFrameBoard();

    CBoardModuleIF* m_mainBoard;
    CBoardModuleIF* m_extBoard;
    CSensorRegDataTableIF* m_dataTable;
    CSensorRegInfoTableIF* m_infoTable;
    CDviRegDataTableIF* m_dviTable;
    CDialogInput* m_dialog = nullptr;
    std::string m_icfPath;
    std::unique_ptr<KitePowerCtrl> m_power;
    std::unique_ptr<CGrabberLoopThread> m_grabber;
    std::atomic<std::uint32_t> m_state{0};
    std::thread m_grabberThread;
};
