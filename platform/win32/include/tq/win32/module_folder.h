#pragma once

#include <string>

// The folder `$ORIGIN` names for a loaded library, so that a library finds
// what lies beside it (drivers beside the USB layer, plug-ins beside a
// driver).
namespace tq::win32 {

// The absolute folder of the path the library holding `address` was loaded
// by, with symbolic links left unresolved: a library loaded through a link
// finds what lies beside the link. Empty when `address` is in no loaded
// object.
std::string module_folder_of(const void* address);

}  // namespace tq::win32
