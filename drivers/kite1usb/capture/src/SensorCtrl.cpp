/*
 * Manages a monitor run from power-on to cleanup. StartMonitor powers the board, GetFrameDataSize
 * creates the grabber and steps it to a known geometry, and StartGrabberThread then hands that
 * grabber to a thread. StopMonitor drops the power control, joins the thread and destroys the
 * grabber, so the next run builds both anew. The grabber must outlive its thread, which holds a
 * plain pointer to it.
 */
#include "kite1usb/SensorCtrl.h"

#include <chrono>
#include <system_error>

#include "CaptureCodes.h"
#include "kite1usb/BoardModuleIF.h"
#include "kite1usb/DialogInput.h"
#include "kite1usb/KitePowerCtrl.h"
#include "oniutil/log.h"
#include "tq/clock.h"

namespace {

enum MonitorState : std::uint32_t
{
    kIdle = 0,
    kPoweringOn = 1,
    kPowered = 2,
    kStopping = 3,
};

constexpr auto kSensorResetWait = std::chrono::milliseconds(500);
constexpr std::uint32_t kPackingMode = 2;
constexpr std::uint8_t kExtBoardBitWidth = 10;

}  // namespace

CSensorCtrl::CSensorCtrl(CBoardModuleIF* mainBoard, CBoardModuleIF* extBoard, CSensorRegDataTableIF* dataTable,
                         CSensorRegInfoTableIF* infoTable, CDviRegDataTableIF* dviTable)
    : m_mainBoard(mainBoard), m_extBoard(extBoard), m_dataTable(dataTable), m_infoTable(infoTable), m_dviTable(dviTable)
{
}

CSensorCtrl::~CSensorCtrl()
{
    // Destroying a std::thread that is still joinable ends the process, so the grabber thread is
    // joined here first.
    StopMonitor();
}

CBoardModuleIF* CSensorCtrl::PrepareFrameBoard()
{
    // The extension board is touched only past this test, so its pointer may be null when the
    // selection does not ask for it.
    if (m_dialog != nullptr && m_dialog->GetExtBoardSetting() == 1 && !m_dialog->GetCurrentDevicePath().empty()) {
        m_extBoard->FPGACmdSensorReset(1, 0);
        tq::clock::sleep_for(kSensorResetWait);
        m_extBoard->FPGACmdCrop(0, 0, 0, 0, kPackingMode, kExtBoardBitWidth);
        m_extBoard->SetBoardType(m_extBoard->DetectBoardType());
        xnLogInfo(kSensorCtrlMask, "Use HBUSB30");
        return m_extBoard;
    }
    xnLogInfo(kSensorCtrlMask, "Don't use HBUSB30");
    return m_mainBoard;
}

bool CSensorCtrl::StartMonitor(KiteBoardAccessIF* boardAccess)
{
    CBoardModuleIF* frameBoard = PrepareFrameBoard();
    // An existing power control keeps the board and icf path it was created with; StopMonitor has
    // to drop it before new ones take effect.
    if (!m_power) {
        m_power = std::make_unique<KitePowerCtrl>(m_mainBoard, frameBoard, m_dataTable, m_infoTable, m_dviTable,
                                                  boardAccess, m_icfPath);
    }
    m_state = kPoweringOn;
    if (m_power->PowerOnSequence()) {
        m_state = kPowered;
        return true;
    }
    xnLogError(kSensorCtrlMask, "Failed to PowerOnSequence");
    // Returns to idle and clears the power control and grabber, so that a later start begins
    // afresh.
    StopMonitor();
    return false;
}

bool CSensorCtrl::PowerOff()
{
    return m_power && m_power->PowerOffSequence();
}

bool CSensorCtrl::GetFrameDataSize(std::uint32_t bitWidth, std::uint32_t* width, std::uint32_t* height,
                                   std::uint32_t* size)
{
    CBoardModuleIF* frameBoard = PrepareFrameBoard();
    // The grabber is kept across queries, along with the board and dialog it was created with,
    // until StopMonitor.
    if (!m_grabber) m_grabber = std::make_unique<CGrabberLoopThread>(frameBoard, m_dialog);
    // Must come before the steps, since the size check allows two or four bytes per pixel by this
    // width.
    m_grabber->SetBitWidth(bitWidth);
    std::uint32_t retryCount = 0;
    // The state is tested before each step, so a grabber already in state 4 answers without a
    // command. Otherwise the first step carries the start flag and the later ones do not.
    for (bool start = true;; start = false) {
        if (m_grabber->GetState() == CGrabberLoopThread::kReading) {
            // A second query before the next capture reports what the grabber
            // recorded, so the stream never sizes its buffers to 0.
            *width = m_grabber->GetWidth();
            *height = m_grabber->GetHeight();
            *size = m_grabber->GetFrameDataSize();
            xnLogVerbose(kSensorCtrlMask, "GetFrameDataSize success: width=[%d] height=[%d] size=[%d]",
                         static_cast<int>(*width), static_cast<int>(*height), static_cast<int>(*size));
            return true;
        }
        if (!m_grabber->StepCaptureSequence(width, height, size, &retryCount, start)) {
            xnLogError(kSensorCtrlMask, "Failed to GetFrameDataSize: state=[%d] RetryCount=[%d]",
                       static_cast<int>(m_grabber->GetState()), static_cast<int>(retryCount));
            return false;
        }
    }
}

bool CSensorCtrl::StartGrabberThread(oni::driver::StreamServices& services, tq::win32::Event& event)
{
    // The grabber comes from GetFrameDataSize, so that call must precede this one.
    if (!m_grabber) return false;
    CGrabberLoopThread* grabber = m_grabber.get();
    if (m_grabberThread.joinable()) {
        // A thread that ended on its own is collected; a running one stays.
        if (grabber->IsRunning()) return false;
        // Needed before the assignment below: assigning to a joinable std::thread ends the
        // process.
        m_grabberThread.join();
    }
    // Set before the thread exists, because Run tests the flag after its first pass and would
    // otherwise stop there.
    grabber->SetRunning(true);
    try {
        m_grabberThread = std::thread([grabber, &services, &event] { grabber->Run(services, event); });
    } catch (const std::system_error& e) {
        grabber->SetRunning(false);
        xnLogError(kSensorCtrlMask, "Failed to xnOSCreateThread: xnRet=%d", e.code().value());
        return false;
    }
    return true;
}

bool CSensorCtrl::StopGrabberThread()
{
    if (!m_grabber) return false;
    // Run sees the flag only after its current pass, so the join may have to wait for a bulk read
    // that is given 10000 ms.
    m_grabber->SetRunning(false);
    // A grabber whose thread was never started, or was already joined, counts as stopped.
    if (!m_grabberThread.joinable()) return true;
    try {
        m_grabberThread.join();
    } catch (const std::system_error& e) {
        xnLogError(kSensorCtrlMask, "Failed to xnOSWaitAndTerminateThread: xnRet=%d", e.code().value());
        return false;
    }
    return true;
}

bool CSensorCtrl::StopMonitor()
{
    if (m_state == kStopping) {
        xnLogWarning(kSensorCtrlMask, "Already requested StopMonitor");
        return false;
    }
    if (m_state != kIdle) {
        m_state = kStopping;
        m_power.reset();
    }
    // Also a grabber made while idle (after a failed power-on, or once the
    // state read back as idle): it would carry its frames into the next run.
    if (m_grabber) {
        // Joined before the reset, because the thread still works on this grabber.
        StopGrabberThread();
        m_grabber.reset();
    }
    m_state = kIdle;
    return true;
}

std::uint32_t CSensorCtrl::GetMonitorState(bool reset)
{
    // Reading can change the state. Powering on falls back to idle only on request and without a
    // grabber; powered does so whenever a grabber exists, whatever the argument. After
    // StartMonitor and a size query, this returns 0, not 2.
    if ((m_state == kPoweringOn && !m_grabber && reset) || (m_state == kPowered && m_grabber)) m_state = kIdle;
    return m_state;
}
