#pragma once

#include <string>

#include "tq/usb/interface_classes.h"

// The interface the driver host (libtq_driverhost.so) implements. The USB
// layer loads the host by name, beside itself, at the first SetupAPI
// enumeration, CreateFileA or interface subscription of a driver-host class,
// and starts that class before the call goes on. Nothing links the host.
namespace tq::usb {

class TQ_USB_API function_host {
 public:
  virtual ~function_host();
  // Loads the class's driver library and binds every present board of the
  // class before it returns; later arrivals are the host's to bind on the
  // event thread. Called once per class, on whichever thread first uses the
  // class (the event thread among them), so it never waits for an event.
  virtual void start(const interface_class& cls) = 0;
};

// The host library exports `extern "C" tq::usb::function_host*
// tq_driverhost_instance(void)`, the process-wide host.
inline constexpr const char* driver_host_library = "libtq_driverhost.so";
inline constexpr const char* driver_host_entry = "tq_driverhost_instance";

// The folder libtq_usb.so lies in, where the host and the driver libraries
// lie too (standing in for the Windows drivers folder).
TQ_USB_API std::string library_folder();
// `lib<name>.so` in that folder.
TQ_USB_API std::string driver_library_path(const std::string& name);

}  // namespace tq::usb
