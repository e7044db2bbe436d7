/*
 * Sizes pixels with a plain switch; a caller has to handle the 0 of an unlisted format before
 * dividing by it.
 */
#include "stream/BytesPerPixel.h"

#include <OniCEnums.h>

int GetBytesPerPixel(int pixelFormat)
{
    switch (pixelFormat) {
        case ONI_PIXEL_FORMAT_DEPTH_1_MM:
        case ONI_PIXEL_FORMAT_DEPTH_100_UM:
        case ONI_PIXEL_FORMAT_SHIFT_9_2:
        case ONI_PIXEL_FORMAT_SHIFT_9_3:
        case ONI_PIXEL_FORMAT_YUV422:
        case ONI_PIXEL_FORMAT_GRAY16:
        case ONI_PIXEL_FORMAT_YUYV:
            return 2;
        case ONI_PIXEL_FORMAT_RGB888:
            return 3;
        case ONI_PIXEL_FORMAT_GRAY8:
        // JPEG data is compressed, so its 1 is a nominal size.
        case ONI_PIXEL_FORMAT_JPEG:
            return 1;
        default:
            return 0;
    }
}
