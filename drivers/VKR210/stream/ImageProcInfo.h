#pragma once

// What a VKR stream hands an image-processing plug-in with every frame. A
// plug-in exports functions of type ImageProcFunction under names of its
// own; the application registers one through STREAM_PROPERTY_IMAGE_PROC.
// Plain C layout: plug-ins are built apart from the driver.

#include <OniCTypes.h>

#include <stdint.h>

struct ImageProcInfo
{
    int32_t bufferSize;       // bytes of the source and of the destination buffer
    int32_t inputWidth;
    int32_t inputHeight;
    int32_t inputLineBytes;
    int32_t inputBytesPerPixel;
    int32_t bitDepth;         // as the grab panel stores it: -1 means 16; 0 without the panel
    int32_t colorOrder;       // 0 "RGrGbB", 1 "GrRBGb", 2 "GbBRGr", 3 "BGbGrR", -1 other
    int32_t receiveFrameMode;
    OniVideoMode output;      // the frame the destination is to hold
};

#ifdef __cplusplus
static_assert(sizeof(ImageProcInfo) == 48, "ImageProcInfo is 48 bytes");
extern "C" {
#endif

// Reads the raw frame from `source`, writes the processed frame into
// `destination` (the OpenNI2 frame's buffer); false: the stream delivers the
// raw frame instead.
typedef bool (*ImageProcFunction)(void* context, const struct ImageProcInfo* info, const void* source,
                                  void* destination);

#ifdef __cplusplus
}
#endif
