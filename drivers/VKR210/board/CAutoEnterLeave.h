#pragma once

#include <mutex>

// A scoped lock on a critical section (a recursive mutex): entered when
// made, left when destroyed, and only when it was entered (a null section
// is never entered).
class CAutoEnterLeave
{
public:
    explicit CAutoEnterLeave(std::recursive_mutex* section) : section_(section)
    {
        if (section_ != nullptr) section_->lock();
    }
    explicit CAutoEnterLeave(std::recursive_mutex& section) : CAutoEnterLeave(&section) {}
    ~CAutoEnterLeave()
    {
        if (section_ != nullptr) section_->unlock();
    }
    CAutoEnterLeave(const CAutoEnterLeave&) = delete;
    CAutoEnterLeave& operator=(const CAutoEnterLeave&) = delete;

private:
    std::recursive_mutex* section_;
};
