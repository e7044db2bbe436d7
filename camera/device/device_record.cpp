/*
 * Builds device records with calloc and malloc, so plain free releases them. Making and cloning
 * both go through one builder, which owns the half-built record until all three texts are copied.
 */
#include "device/device_record.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tessera {

namespace {

char* c_heap_copy(std::string_view text) {
  // One extra byte holds the terminator, since a string_view need not end in one; "abc" takes 4
  // bytes.
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// A null text becomes an empty one, so a clone holds "" where its source held null.
std::string_view text_of(const char* text) { return text == nullptr ? std::string_view{} : std::string_view(text); }

// A record with the four numbers of `numbers` and copies of the texts.
tq720_device_t* new_record(const tq720_device_t& numbers, std::string_view serial_number,
                           std::string_view control_path, std::string_view stream_path) {
  // Zeroed memory leaves the unset text pointers null, so a partial record can be released.
  auto* record = static_cast<tq720_device_t*>(std::calloc(1, sizeof(tq720_device_t)));
  if (record == nullptr) throw std::bad_alloc();
  record->vid = numbers.vid;
  record->pid = numbers.pid;
  record->revision = numbers.revision;
  record->prv = numbers.prv;
  try {
    record->serial_number = c_heap_copy(serial_number);
    record->control_path = c_heap_copy(control_path);
    record->stream_path = c_heap_copy(stream_path);
  } catch (...) {
    // If the second copy throws, this frees the first text and the record; free ignores the two
    // null pointers.
    release_device_record(record);
    throw;
  }
  return record;
}

}  // namespace

tq720_device_t* make_device_record(std::uint32_t vid, std::uint32_t pid, std::uint32_t prv,
                                   std::string_view serial_number, std::string_view control_path,
                                   std::string_view stream_path) {
  tq720_device_t numbers{};
  numbers.vid = vid;
  numbers.pid = pid;
  numbers.prv = prv;
  return new_record(numbers, serial_number, control_path, stream_path);
}

tq720_device_t* clone_device(const tq720_device_t& source) {
  return new_record(source, text_of(source.serial_number), text_of(source.control_path), text_of(source.stream_path));
}

void release_device_record(tq720_device_t* record) noexcept {
  if (record == nullptr) return;
  std::free(record->control_path);
  std::free(record->stream_path);
  std::free(record->serial_number);
  std::free(record);
}

}  // namespace tessera
