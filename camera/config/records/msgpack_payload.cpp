#include "config/records/msgpack_payload.h"

#include <exception>

namespace tessera {
namespace {

constexpr std::uint32_t max_nesting = 32;

// Counts what the containers claim while the parser walks the bytes; stops
// the walk at the first claim the payload cannot back.
class claim_checker : public msgpack::null_visitor {
 public:
  explicit claim_checker(std::uint64_t payload_bytes) : budget_(payload_bytes) {}

  bool start_array(std::uint32_t elements) { return enter(elements); }
  bool end_array() { return leave(); }
  // A map element is a key and a value, each at least one byte.
  bool start_map(std::uint32_t pairs) { return enter(2ull * pairs); }
  bool end_map() { return leave(); }
  void parse_error(std::size_t, std::size_t) {}
  void insufficient_bytes(std::size_t, std::size_t) {}

 private:
  bool enter(std::uint64_t elements) {
    claimed_ += elements;
    ++depth_;
    return claimed_ <= budget_ && depth_ <= max_nesting;
  }
  bool leave() {
    --depth_;
    return true;
  }

  std::uint64_t budget_;
  std::uint64_t claimed_ = 0;
  std::uint32_t depth_ = 0;
};

bool claims_fit(std::span<const std::uint8_t> payload) {
  claim_checker checker(payload.size());
  std::size_t offset = 0;
  try {
    return msgpack::parse(reinterpret_cast<const char*>(payload.data()), payload.size(), offset, checker);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<msgpack::object_handle> unpack_payload(std::span<const std::uint8_t> payload) {
  if (!claims_fit(payload)) {
    return std::nullopt;
  }
  const std::size_t size = payload.size();
  const msgpack::unpack_limit limit(size, size, size, size, size, max_nesting + 1);
  try {
    return msgpack::unpack(reinterpret_cast<const char*>(payload.data()), size, nullptr, nullptr, limit);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tessera
