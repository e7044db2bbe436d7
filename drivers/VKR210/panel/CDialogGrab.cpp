/*
 * Passes the template id to the base and stores the grabber pointer.
 */
#include "panel/CDialogGrab.h"

CDialogGrab::CDialogGrab(CWnd* /*parent*/, CGrab* grabber) : CDialog(kTemplateId), m_grabber(grabber) {}
