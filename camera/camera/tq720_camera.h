#pragma once

// The camera object behind a C handle, as far as it is built yet: what the
// library hands it at creation, and its disconnection notice.

#include <atomic>
#include <string>

#include "config/records/calibration_data.h"
#include "config/records/production_data.h"
#include "device/camera_handle.h"
#include "tq720.h"

namespace tessera {

class tq720 final : public camera_object {
 public:
  tq720(std::string control_path, std::string stream_path, tq720_device_event_callback disconnected,
        void* user_data, std::string data_bundle_path, production_data_t production,
        calibration_data_t calibration);

  // Marks the camera disconnected, then tells the application with a copy
  // of the camera's device record that lives only during the call.
  void notify_disconnected() override;
  const std::string& control_path() const override { return control_path_; }

  bool is_disconnected() const { return disconnected_flag_; }
  const std::string& stream_path() const { return stream_path_; }
  const std::string& data_bundle_path() const { return data_bundle_path_; }
  const production_data_t& production() const { return production_; }
  const calibration_data_t& calibration() const { return calibration_; }

 private:
  std::string control_path_;
  std::string stream_path_;
  tq720_device_event_callback disconnected_;
  void* user_data_;
  std::string data_bundle_path_;
  production_data_t production_;
  calibration_data_t calibration_;
  std::atomic<bool> disconnected_flag_{false};
};

}  // namespace tessera
