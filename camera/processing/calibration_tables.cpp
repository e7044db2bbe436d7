/*
 * Resolves a calibration record into one self-contained error entry per mode, keyed by uid. Each
 * mode lists indices into shared cyclic, gradient and temperature errors; the named ones are
 * checked, converted and copied into the mode's entry. The first failure ends the parse, and its
 * text travels up through the builders as a pointer until it is put in the error record. The
 * resulting tables then answer lookups by uid, or are reduced to the lens and a test for known
 * uids.
 */
#include "processing/calibration_tables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>

#include "config/records/error_record.h"

namespace tessera {

namespace {

namespace text {
constexpr const char* uid_defined = "uid already defined";
constexpr const char* cyclic_index = "index out of range for cyclic error";
constexpr const char* gradient_index = "index out of range for gradient error";
constexpr const char* temperature_index = "index out of range for temperature error";
constexpr const char* cyclic_too_many = "too many coefficients in cyclic error";
constexpr const char* cyclic_not_triples = "number of coefficients in cyclic error should multiple of 3";
constexpr const char* cyclic_format = "invalid format for cyclic error";
constexpr const char* gradient_too_many = "too many coefficients in gradient error";
}  // namespace text

constexpr std::int32_t no_entry = -1;
constexpr std::int32_t cyclic_triples = 1;
constexpr std::int32_t cyclic_values = 2;
// Each harmonic owns two neighbouring coefficients, so harmonic h starts at slot 2 * (h - 1).
constexpr int harmonics = PHASEKIT_CYCLIC_COEFFICIENTS / 2;

// Each builder answers the failure text, or null when the entry was added.
using failure = const char*;

// A triple {position, a, b} fills harmonic trunc(position + 0.5); a
// position that does not round into the harmonics would select no slot.
failure add_cyclic_triples(const std::vector<float>& values, cyclic_error_entry& entry) {
  // An empty list passes and leaves every coefficient zero.
  if (values.size() % 3 != 0) return text::cyclic_not_triples;
  for (std::size_t t = 0; t < values.size(); t += 3) {
    const double rounded = static_cast<double>(values[t]) + 0.5;
    // Written as a negated range so that a NaN position is refused too; this must come before the
    // cast, which is undefined for values that do not fit. Position 0.4 gives 0.9 and is refused,
    // 1.4 gives 1.9 and selects harmonic 1 (slots 0 and 1), 1.5 gives 2.0 and selects harmonic 2
    // (slots 2 and 3).
    if (!(rounded >= 1.0 && rounded < harmonics + 1.0)) return text::cyclic_index;
    const auto slot = 2 * (static_cast<std::size_t>(rounded) - 1);
    // When two triples round to the same harmonic, the later one overwrites the earlier.
    entry.coefficients[slot] = values[t + 1];
    entry.coefficients[slot + 1] = values[t + 2];
  }
  return nullptr;
}

// The entry is built locally and appended only once it is complete, so a failure leaves the list
// as it was.
failure add_cyclic(const cyclic_error_t& source, std::vector<cyclic_error_entry>& entries) {
  cyclic_error_entry entry{source.kind, {}};
  if (source.kind == cyclic_triples) {
    if (const auto reason = add_cyclic_triples(source.coefficients, entry)) return reason;
  } else if (source.kind == cyclic_values) {
    // The size check keeps the copy inside the fixed coefficients; a shorter list leaves the
    // remaining ones zero.
    if (source.coefficients.size() > entry.coefficients.size()) return text::cyclic_too_many;
    std::copy(source.coefficients.begin(), source.coefficients.end(), entry.coefficients.begin());
  } else {
    return text::cyclic_format;
  }
  entries.push_back(entry);
  return nullptr;
}

failure add_gradient(const gradient_error_t& source, std::vector<gradient_error_entry>& entries) {
  // Unlike the cyclic kinds, the gradient kind is carried over unchecked and does not affect how
  // the coefficients are read.
  gradient_error_entry entry{source.kind, {}};
  if (source.coefficients.size() > entry.coefficients.size()) return text::gradient_too_many;
  std::copy(source.coefficients.begin(), source.coefficients.end(), entry.coefficients.begin());
  entries.push_back(entry);
  return nullptr;
}

// Cannot fail by itself; it answers a failure only to fit the signature add_referenced calls.
failure add_temperature(const temperature_error_t& source, std::vector<temperature_error_t>& entries) {
  entries.push_back(source);
  return nullptr;
}

// Adds the shared entries the indices name; -1 names none.
template <typename Source, typename Entry, typename Add>
failure add_referenced(const std::vector<std::int32_t>& indices, const std::vector<Source>& shared,
                       failure out_of_range, std::vector<Entry>& entries, Add add) {
  // Entries keep the order of the indices, and an index listed twice adds its entry twice.
  for (const auto index : indices) {
    if (index == no_entry) continue;
    // The sign is tested before the cast, so -2 is reported as out of range; with two shared
    // errors, 0 and 1 are the accepted indices.
    if (index < 0 || static_cast<std::size_t>(index) >= shared.size()) return out_of_range;
    if (const auto reason = add(shared[static_cast<std::size_t>(index)], entries)) return reason;
  }
  return nullptr;
}

failure add_mode(const calibration_data_t& calibration, const calibration_mode_t& mode, calibration_entry& entry) {
  if (const auto reason = add_referenced(mode.cyclic_indices, calibration.cyclic_errors, text::cyclic_index,
                                         entry.cyclic_errors, add_cyclic)) {
    return reason;
  }
  if (const auto reason = add_referenced(mode.gradient_indices, calibration.gradient_errors, text::gradient_index,
                                         entry.gradient_errors, add_gradient)) {
    return reason;
  }
  return add_referenced(mode.temperature_indices, calibration.temperature_errors, text::temperature_index,
                        entry.temperature_errors, add_temperature);
}

}  // namespace

// For a known uid the reference points into this object's entries, so it must not be used after
// the tables are gone. An unknown uid gets a shared default entry instead of a failure.
const calibration_entry& calibration_tables::entry_for_uid(std::uint32_t uid) const {
  // Never destroyed: a reading thread may still ask while the process exits.
  static const auto* uncalibrated = new calibration_entry;
  const auto found = entries.find(uid);
  return found == entries.end() ? *uncalibrated : found->second;
}

std::pair<bool, calibration_tables> parse_calibration_error_tables(const calibration_data_t& calibration,
                                                                   tq720_error_details_t* error) {
  calibration_tables tables;
  tables.lens = calibration.intrinsics;
  tables.key26_kind = calibration.key26.kind;
  tables.key27_mode = calibration.key27.mode;
  tables.key27_value = calibration.key27.value;
  // Derived once from the whole calibration, so all modes get the same value.
  const std::int32_t parallax = calibration.key26.kind == 1 ? 1 : 0;
  for (const auto& mode : calibration.modes) {
    // try_emplace leaves an existing entry untouched and reports it, which is how a repeated uid
    // is noticed before it could mix two modes' errors.
    const auto [entry, added] = tables.entries.try_emplace(static_cast<std::uint32_t>(mode.uid));
    if (!added) {
      set_error(error, -1, text::uid_defined);
      return {false, std::move(tables)};
    }
    entry->second.parallax = parallax;
    if (const auto reason = add_mode(calibration, mode, entry->second)) {
      set_error(error, -1, reason);
      // The tables returned here are partly filled, possibly with an incomplete entry for this
      // mode; the caller must look at the flag first.
      return {false, std::move(tables)};
    }
  }
  set_error(error, 0, error_text::success);
  return {true, std::move(tables)};
}

device_calibration to_device_calibration(const calibration_tables& tables) {
  std::set<std::uint32_t> uids;
  // The uids are copied out so that the predicate owns its set and does not refer back to the
  // tables.
  for (const auto& [uid, entry] : tables.entries) uids.insert(uid);
  return {tables.lens, [uids = std::move(uids)](std::uint32_t uid) { return uids.contains(uid); }};
}

}  // namespace tessera
