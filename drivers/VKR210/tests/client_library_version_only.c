/* A client library that offers its version and nothing else: the binding
   must refuse it and leave nothing loaded. */
#include <stdint.h>

__attribute__((visibility("default"))) uint32_t devpipe_get_version(const char** api_version,
                                                                    const char** driver_version)
{
    *api_version = "2.3.0.0";
    *driver_version = "2.3.0.0";
    return 0;
}
