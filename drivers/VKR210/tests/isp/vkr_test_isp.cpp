// An image-processing plug-in for the stream's tests: one function copies
// the frame, one inverts every byte, one refuses. Each stays inside the
// buffer size the stream gives.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stream/ImageProcInfo.h"

extern "C" {

__attribute__((visibility("default"))) bool vkr_test_isp_copy(void*, const ImageProcInfo* info, const void* source,
                                                                 void* destination)
{
    std::memcpy(destination, source, static_cast<std::size_t>(info->bufferSize));
    return true;
}

__attribute__((visibility("default"))) bool vkr_test_isp_invert(void*, const ImageProcInfo* info,
                                                                   const void* source, void* destination)
{
    const auto* in = static_cast<const unsigned char*>(source);
    auto* out = static_cast<unsigned char*>(destination);
    for (std::int32_t i = 0; i < info->bufferSize; ++i) out[i] = static_cast<unsigned char>(~in[i]);
    return true;
}

__attribute__((visibility("default"))) bool vkr_test_isp_refuse(void*, const ImageProcInfo*, const void*, void*)
{
    return false;
}
}
