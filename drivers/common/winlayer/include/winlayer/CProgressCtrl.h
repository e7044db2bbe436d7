#pragma once

#include "winlayer/CWnd.h"

class CProgressCtrl : public CWnd
{
};

// A progress bar that keeps a stored range apart from its current one.
class CProgressBarCtrl : public CProgressCtrl
{
public:
    void SetStoredRange(int lower, int upper)
    {
        m_storedLower = lower;
        m_storedUpper = upper;
    }
    // Makes the stored range current and gives its upper value.
    virtual int RestoreRange()  // 22
    {
        m_currentLower = m_storedLower;
        m_currentUpper = m_storedUpper;
        return m_currentUpper;
    }
    int GetCurrentLower() const { return m_currentLower; }
    int GetCurrentUpper() const { return m_currentUpper; }

private:
    int m_storedLower = 0;
    int m_storedUpper = 0;
    int m_currentLower = 0;
    int m_currentUpper = 0;
};
