#pragma once

#include "grab/GrabSetting.h"
#include "winlayer/CDialog.h"

class CGrab;

// The grab panel: the grab setting that the commands and the register access
// change in place and then hand whole to the grabber. No window is made.
class CDialogGrab : public CDialog
{
public:
    static constexpr std::uint32_t kTemplateId = 104;

    // `grabber` is the device's; the panel never owns it.
    CDialogGrab(CWnd* parent, CGrab* grabber);

    GrabSetting& GetGrabSetting() { return m_setting; }
    CGrab* GetGrabber() const { return m_grabber; }

private:
    GrabSetting m_setting;
    CGrab* m_grabber;
};
