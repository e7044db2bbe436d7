/*
 * Keeps the production and calibration records behind one mutex and hands out copies, so no caller
 * holds a reference into guarded memory once the lock is released. The raw getters share
 * copy_bytes, while the structured getters return by value. Imports arrive as complete records:
 * the user data is parsed here before the lock is taken, and the calibration is handed in already
 * parsed.
 */
#include "camera/device_data.h"

#include <cstdlib>
#include <cstring>

#include "config/bundle/stream_read_callable.h"

namespace tessera {
namespace {

// A C-heap copy the caller frees with tq720_release_pointer.
bool copy_bytes(const std::vector<std::uint8_t>& source, void** bytes, std::uint64_t* size, const char* none_text,
                tq720_error_details_t* error) {
  // The caller may pass no error record; the failure then shows only in the return value.
  const auto fail = [error](const char* text) {
    if (error != nullptr) *error = {-1, text};
    return false;
  };
  // Refused before the allocation because malloc(0) may return null, which would be reported as a
  // lack of memory. On both failures the output pointer and size keep their old values.
  if (source.empty()) return fail(none_text);
  void* copy = std::malloc(source.size());
  if (copy == nullptr) return fail("failed to allocate memory");
  std::memcpy(copy, source.data(), source.size());
  *bytes = copy;
  *size = source.size();
  if (error != nullptr) *error = {0, "success"};
  return true;
}

}  // namespace

device_data::device_data(production_data_t production, calibration_data_t calibration)
    : production_(std::move(production)), calibration_(std::move(calibration)) {
  // No lock is needed yet, as no other thread can know the object during construction.
  if (production_.serial_number.empty()) production_.serial_number = "not_set";
}

bool device_data::serial_number(char** serial, tq720_error_details_t* error) const {
  const std::lock_guard lock(mutex_);
  const std::string& text = production_.serial_number;
  // One byte more than the text for the terminating zero: "not_set" takes 8 bytes.
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) {
    if (error != nullptr) *error = {-1, "memory allocation error"};
    return false;
  }
  std::memcpy(copy, text.c_str(), text.size() + 1);
  *serial = copy;
  if (error != nullptr) *error = {0, "success"};
  return true;
}

std::uint32_t device_data::prv_number() const {
  const std::lock_guard lock(mutex_);
  return production_.prv_number;
}

std::uint64_t device_data::prv_number64() const {
  const std::lock_guard lock(mutex_);
  return production_.prv_number64;
}

std::uint32_t device_data::software_id() const {
  const std::lock_guard lock(mutex_);
  return production_.software_id;
}

bool device_data::raw_production_data(void** bytes, std::uint64_t* size, tq720_error_details_t* error) const {
  const std::lock_guard lock(mutex_);
  return copy_bytes(production_.raw, bytes, size, "no raw production data available", error);
}

bool device_data::raw_calibration_data(void** bytes, std::uint64_t* size, tq720_error_details_t* error) const {
  const std::lock_guard lock(mutex_);
  return copy_bytes(calibration_.raw, bytes, size, "no raw calibration data available", error);
}

bool device_data::raw_user_data(void** bytes, std::uint64_t* size, tq720_error_details_t* error) const {
  const std::lock_guard lock(mutex_);
  return copy_bytes(production_.user_data.raw, bytes, size, "no raw user data available", error);
}

// The copy is made before the guard is released, so a concurrent import cannot change it halfway.
std::vector<std::uint8_t> device_data::user_data_bytes() const {
  const std::lock_guard lock(mutex_);
  return production_.user_data.raw;
}

calibration_data_t device_data::calibration() const {
  const std::lock_guard lock(mutex_);
  return calibration_;
}

production_data_t device_data::production() const {
  const std::lock_guard lock(mutex_);
  return production_;
}

void device_data::replace_calibration(calibration_data_t calibration) {
  const std::lock_guard lock(mutex_);
  calibration_ = std::move(calibration);
}

bool device_data::import_user_data(std::span<const std::uint8_t> bytes, tq720_error_details_t* error) {
  tq720_error_details_t reason{0, "success"};
  // Parsing touches only the argument and locals, so it runs without the lock and getters do not
  // wait for it.
  auto [read, record] = read_user_data_record(memory_block_source(bytes), &reason);
  const std::lock_guard lock(mutex_);
  if (!read) {
    // The error record carries a bare pointer, so the text is kept in a member; the c_str() of a
    // local string would dangle on return.
    import_error_text_ = std::string("failed to import user data, ") + (reason.message ? reason.message : "");
    if (error != nullptr) *error = {-1, import_error_text_.c_str()};
    return false;
  }
  // Only the user-data part is replaced; the raw production bytes stay those given at
  // construction.
  production_.user_data = std::move(record);
  if (error != nullptr) *error = {0, "success"};
  return true;
}

}  // namespace tessera
