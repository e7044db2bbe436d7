#pragma once

#include <mutex>

// Scoped hold of the board lock (recursive: a broadcast holds it across its
// selections and records while each record takes it again).
class CLocalCriticalSection2
{
public:
    explicit CLocalCriticalSection2(std::recursive_mutex& lock) : m_lock(lock) { m_lock.lock(); }
    virtual ~CLocalCriticalSection2() { m_lock.unlock(); }
    CLocalCriticalSection2(const CLocalCriticalSection2&) = delete;
    CLocalCriticalSection2& operator=(const CLocalCriticalSection2&) = delete;

private:
    std::recursive_mutex& m_lock;
};

class CBoardModuleIF;

// Made around direct writes by the macro commands; does nothing to the board.
class CFrameTransitionCtrl
{
public:
    explicit CFrameTransitionCtrl(CBoardModuleIF* board) : m_board(board) {}
    virtual ~CFrameTransitionCtrl() = default;
    CBoardModuleIF* Board() const { return m_board; }

private:
    CBoardModuleIF* m_board;
};
