#pragma once

#include <cctype>
#include <memory>
#include <string>
#include <utility>

#include "test_driver.h"
#include "tq/driverhost/host.h"
#include "tq/usb/driver_host.h"
#include "tq/usb/sim_bus.h"

extern "C" tq::usb::function_host* tq_driverhost_instance(void);

// The host tests' own interface class, served by the minimal test driver,
// and a board of it (or of another product) on the simulated bus.
namespace host_test {

class test_board final : public tq::usb::sim_device {
 public:
  explicit test_board(std::uint16_t product_id = test_product_id) : product_id_(product_id) {}

  tq::usb::device_descriptors descriptors() const override {
    tq::usb::device_descriptors d;
    d.vendor_id = tq::usb::vkr_vendor_id;
    d.product_id = product_id_;
    d.endpoints.push_back({0x81, tq::usb::transfer_type::bulk, 512, 0});
    return d;
  }
  tq::usb::control_answer control(const tq::usb::setup_packet&, std::span<const std::uint8_t>) override {
    return tq::usb::control_answer::stall();
  }

 private:
  const std::uint16_t product_id_;
};

inline const tq::usb::interface_class& test_class() {
  // Never destroyed: the host keeps it for boards that arrive at exit too.
  static const auto* cls = new tq::usb::interface_class{test_guid,
                                                        "host test",
                                                        {{tq::usb::vkr_vendor_id, test_product_id}},
                                                        tq::usb::class_function::driver_host,
                                                        "tq_driverhost_test_driver"};
  return *cls;
}

// Plugs a test board, starts the class and waits until the host has bound
// it. The bus names a board of no class of the layer's table under the USB
// device GUID, the host's interface under the test class's: returns both
// paths (bus, interface).
inline std::pair<std::string, std::string> plug_test_board() {
  const std::string bus_path = tq::usb::sim_bus::instance().plug(std::make_shared<test_board>());
  // The first start binds the present board before it returns; later
  // boards are bound on arrival.
  tq_driverhost_instance()->start(test_class());
  std::string path = bus_path;
  std::string guid = to_string(test_guid);
  for (char& c : guid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  path.replace(path.rfind('#') + 1, std::string::npos, guid);
  tq::driverhost::wait_for_device(path, true);
  return {bus_path, path};
}

}  // namespace host_test
