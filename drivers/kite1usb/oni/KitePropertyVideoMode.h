#pragma once

#include <OniCTypes.h>

#include "PropertyBase.h"

struct ZvDeviceInfo_t;

// The video mode of the stream as the loaded icf file gives it: its pixel
// format and frame rate. Its own mode is never defined (nothing sets it), so
// reading it gives 3.
class KitePropertyVideoMode : public ZV::PropertyBase
{
public:
    KitePropertyVideoMode();

    OniStatus DoGet(void* data) override;
    OniStatus DoSet(const void* data) override;

    // The icf record's pixel format and frame rate, or the defaults when
    // there is no record or it has no mode block.
    void Update(const ZvDeviceInfo_t* icfInfo);
    OniPixelFormat GetIcfPixelFormat() const { return m_icfPixelFormat; }
    int GetIcfFps() const { return m_icfFps; }
    bool IsDefined() const;

private:
    OniVideoMode m_mode;
    OniPixelFormat m_icfPixelFormat = ONI_PIXEL_FORMAT_GRAY16;
    int m_icfFps = 0;
};
