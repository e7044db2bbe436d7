#pragma once

// Bytes per pixel of an OpenNI2 pixel format as the VKR streams size their
// frames: 2 for the depth, IR, GRAY16 and YUV formats, 3 for RGB888, 1 for
// GRAY8 and JPEG, 0 for any other.
int GetBytesPerPixel(int pixelFormat);
