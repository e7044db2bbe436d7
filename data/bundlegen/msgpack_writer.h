#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <msgpack.hpp>

namespace bundlegen {

using bytes = std::vector<std::uint8_t>;

// A text member's bytes, as written.
inline bytes text_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

// Packs msgpack in the bundle's encoding: integers in their smallest form,
// every float as float32 (msgpack-c would pack an integral float as an
// integer), maps in the order the caller writes them.
class msgpack_writer {
 public:
  msgpack_writer() : packer_(buffer_) {}

  void map(std::size_t pairs) { packer_.pack_map(static_cast<std::uint32_t>(pairs)); }
  void array(std::size_t elements) { packer_.pack_array(static_cast<std::uint32_t>(elements)); }
  void integer(std::int64_t value) { packer_.pack(value); }
  void float32(float value);
  void boolean(bool value) { packer_.pack(value); }
  void text(const std::string& value) { packer_.pack(value); }
  void nil() { packer_.pack_nil(); }

  bytes payload() const { return bytes(buffer_.data(), buffer_.data() + buffer_.size()); }

 private:
  msgpack::sbuffer buffer_;
  msgpack::packer<msgpack::sbuffer> packer_;
};

// "MP", 32-bit length, payload.
bytes mp_framed(const bytes& payload);
// Two magic bytes, 16-bit length, payload.
bytes short_framed(const std::string& magic, const bytes& payload);

}  // namespace bundlegen
