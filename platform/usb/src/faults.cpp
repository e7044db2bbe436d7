/*
 * Keeps the installed faults and decides which of them strike a transfer or a platform call. Both
 * take functions pass a predicate to hit, which counts matches and uses up strikes, then copy out
 * what they need and drop the spent faults. The list changes only under the mutex, and an atomic
 * copy of its size lets callers skip the lock when nothing is installed.
 */
#include "tq/usb/faults.h"

#include <strings.h>
#include <algorithm>

namespace tq::usb {
namespace {

bool kind_matches(transfer_kind wanted, transfer_kind actual) {
  return wanted == transfer_kind::any || wanted == actual;
}

bool device_matches(const fault_match& m, const std::string& device) {
  return m.device.empty() || ::strcasecmp(m.device.c_str(), device.c_str()) == 0;
}

// A fault tied to a platform call never strikes a transfer. An endpoint condition rules out
// control transfers, and a request condition rules out all other kinds, so a fault with both set
// matches nothing.
bool matches(const fault_match& m, const std::string& device, transfer_kind kind, std::uint8_t endpoint,
             std::uint8_t request) {
  if (!device_matches(m, device)) return false;
  if (m.call || !kind_matches(m.kind, kind)) return false;
  if (m.endpoint && (kind == transfer_kind::control || *m.endpoint != endpoint)) return false;
  if (m.request && (kind != transfer_kind::control || *m.request != request)) return false;
  return true;
}

}  // namespace

std::uint64_t fault_plan::add(fault f) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  // Zero times means the fault strikes without limit. Both values are read here because f is moved
  // from below.
  const bool every = f.times == 0;
  const std::uint64_t left = f.times;
  faults_.push_back({id, std::move(f), every, left});
  installed_count_.store(faults_.size(), std::memory_order_release);
  return id;
}

void fault_plan::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(faults_, [&](const installed& i) { return i.id == id; });
  installed_count_.store(faults_.size(), std::memory_order_release);
}

void fault_plan::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  installed_count_.store(0, std::memory_order_release);
}

// Gives 1 for an unlimited fault, and 0 for one that is spent, removed or unknown.
std::uint64_t fault_plan::remaining(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  for (const auto& i : faults_) {
    if (i.id == id) return i.every ? 1 : i.left;
  }
  return 0;
}

// The caller must hold the mutex and finish with the returned pointers before drop_spent, since
// they point into faults_. With position 3 and times 2, matches 1 and 2 only count, matches 3 and
// 4 strike, and the fault is then dropped.
template <typename Matches>
std::vector<const fault*> fault_plan::hit(Matches matches) {
  std::vector<const fault*> hits;
  for (auto& i : faults_) {
    if (!matches(i.f.match)) continue;
    ++i.seen;
    if (i.seen < i.f.match.position) continue;
    hits.push_back(&i.f);
    if (!i.every) --i.left;
  }
  return hits;
}

std::vector<fault_hit> fault_plan::take(const std::string& device, transfer_kind kind, std::uint8_t endpoint,
                                        std::uint8_t request) {
  // The common case, every transfer of a stream without faults: nothing to
  // match and nothing to count, so neither the lock nor a list.
  if (installed_count_.load(std::memory_order_acquire) == 0) return {};
  std::lock_guard lock(mutex_);
  std::vector<fault_hit> hits;
  for (const fault* f : hit([&](const fault_match& m) { return matches(m, device, kind, endpoint, request); })) {
    hits.push_back({f->action, f->short_length, f->duration});
  }
  drop_spent();
  return hits;
}

std::optional<std::uint32_t> fault_plan::take_call(const std::string& device, platform_call call) {
  if (installed_count_.load(std::memory_order_acquire) == 0) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto hits = hit([&](const fault_match& m) { return m.call == call && device_matches(m, device); });
  std::optional<std::uint32_t> error;
  // When several faults match, the one installed first supplies the error, but each of them has
  // used up a strike.
  if (!hits.empty()) error = hits.front()->error;
  drop_spent();
  return error;
}

void fault_plan::drop_spent() {
  std::erase_if(faults_, [](const installed& i) { return !i.every && i.left == 0; });
  installed_count_.store(faults_.size(), std::memory_order_release);
}

}  // namespace tq::usb
