#pragma once

// The thread and event classes the grabber is built on: a thread object with
// start and exit hooks run on a std::thread, and a manual-reset event.

#include <cstdint>
#include <atomic>
#include <thread>

#include "tq/win32/event.h"

class CWinThread
{
public:
    CWinThread() = default;
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    virtual std::uint32_t OnThreadExit() { return 0; }
    virtual bool OnThreadStart() { return false; }
    virtual std::uint32_t Run() { return OnThreadExit(); }
    // Starts the thread; false when the system refuses one.
    bool StartThread();
    // Waits without limit for the thread to end; nothing when none runs.
    void WaitThread();
    bool HasThread() const { return m_threadHandle.joinable(); }
    std::uint32_t ExitCode() const { return m_exitCode; }

    std::atomic<bool> stopRequested{false};

private:
    void ThreadProc();

    std::thread m_threadHandle;
    std::uint32_t m_exitCode = 0;
};

class CSyncObject
{
public:
    virtual ~CSyncObject() = default;
    // True when signalled within `milliseconds` of project time.
    virtual bool WaitSignal(std::uint32_t milliseconds) = 0;
    virtual bool IsValid() = 0;
};

class CEvent : public CSyncObject
{
public:
    CEvent() : m_event(true, false) {}
    bool WaitSignal(std::uint32_t milliseconds) override;
    // True when signalled within `timeout` of project time.
    bool WaitSignalFor(tq::clock::duration timeout) { return m_event.wait_for(timeout); }
    bool IsValid() override { return true; }
    void Set() { m_event.set(); }
    void Reset() { m_event.reset(); }

private:
    tq::win32::Event m_event;
};
