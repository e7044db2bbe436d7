#pragma once

// The one include of every OpenNI2 driver plug-in of the project.
// ONI_EXPORT_DRIVER allocates the driver through XN_NEW/XN_DELETE, which
// OpenNI2's internal utility layer would define; Debian does not ship it.
#include <new>

#ifndef XN_NEW
#define XN_NEW(type, ...) new (std::nothrow) type(__VA_ARGS__)
#endif
#ifndef XN_DELETE
#define XN_DELETE(p) delete (p)
#endif

#include <Driver/OniDriverAPI.h>
