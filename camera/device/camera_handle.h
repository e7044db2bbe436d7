#pragma once

// The cell behind a C handle: it owns the camera object. The enumerator and
// the C interface reach a camera only through this small interface, so
// device access does not depend on the camera's own code.

#include <memory>
#include <string>

namespace tessera {

class camera_object {
 public:
  virtual ~camera_object() = default;
  // The module left: called on OpenNI2's callback thread under the
  // enumerator's instantiation lock.
  virtual void notify_disconnected() = 0;
  virtual const std::string& control_path() const = 0;
};

}  // namespace tessera

struct tq720_handle {
  std::unique_ptr<tessera::camera_object> camera;
};
