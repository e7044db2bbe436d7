/*
 * Runs an object's start hook on a std::thread, followed by Run if the hook agrees or OnThreadExit
 * if not, and waits on an event with a limit in milliseconds.
 */
#include "lynx/WinThread.h"

#include <chrono>
#include <system_error>

CWinThread::~CWinThread()
{
    WaitThread();
}

bool CWinThread::StartThread()
{
    // A thread that has finished stays joinable until WaitThread joins it, so a restart needs that
    // call first.
    if (m_threadHandle.joinable()) return false;
    try {
        m_threadHandle = std::thread(&CWinThread::ThreadProc, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CWinThread::WaitThread()
{
    if (m_threadHandle.joinable()) m_threadHandle.join();
}

void CWinThread::ThreadProc()
{
    m_exitCode = OnThreadStart() ? Run() : OnThreadExit();
}

bool CEvent::WaitSignal(std::uint32_t milliseconds)
{
    return m_event.wait_for(std::chrono::milliseconds(milliseconds));
}
