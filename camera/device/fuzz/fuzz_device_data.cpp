// EEPROM contents from the fuzzer: each input becomes the ROM images of a
// simulated module (up to 4096 bytes: one ROM at 0x50; more: a second ROM at
// 0x51 with the rest), which the enumerator then loads through the real
// OpenNI2 and the simulated-module plug-in.
#include <OniCAPI.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "device/tq720_enumerator.h"
#include "sim/rack.h"
#include "tq/clock.h"

namespace {

tessera::tq720_enumerator* enumerator = nullptr;

// OpenNI2 learns of a plug from the plug-in's event thread.
bool wait_until_listed(const std::string& uri) {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    OniDeviceInfo* list = nullptr;
    int count = 0;
    bool listed = false;
    if (oniGetDeviceList(&list, &count) == ONI_STATUS_OK) {
      for (int i = 0; i < count; ++i) listed = listed || uri == list[i].uri;
      oniReleaseDeviceList(list);
    }
    if (listed) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tq::clock::set_scale(1e-6);
  tessera::log_manager::instance().set_level(spdlog::level::off);
  enumerator = new tessera::tq720_enumerator(nullptr, nullptr, nullptr, "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t rom_size = 4096;
  sim::eeprom_image image;
  image.name = "fuzz";
  image.roms.push_back({0x50, {data, data + std::min(size, rom_size)}});
  if (size > rom_size) image.roms.push_back({0x51, {data + rom_size, data + std::min(size, 2 * rom_size)}});
  const auto uri = sim::rack::instance().plug("tq720a", std::move(image));
  if (wait_until_listed(uri)) {
    OniDeviceInfo info{};
    std::strncpy(info.uri, uri.c_str(), sizeof(info.uri) - 1);
    info.usbVendorId = tessera::module_vendor_id;
    info.usbProductId = tessera::module_product_id;
    const auto loaded = enumerator->load_device_data(info);
    if (loaded.loaded) tessera::is_software_id_supported(loaded.production.software_id);
  }
  sim::rack::instance().unplug(uri);
  return 0;
}
