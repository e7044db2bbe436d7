#pragma once

// The exception boundary of the C interface: no exception crosses an
// export. Every export body runs through `exported`, which answers with the
// export kind's failure when the body throws.

#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

#include "device/library_threads.h"
#include "library_state.h"
#include "tessera/log_manager.h"

namespace tessera {

// Runs `body`; when it throws, returns `on_exception(exception text or null)`.
template <typename Body, typename OnException>
auto exported(Body&& body, OnException&& on_exception) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    return on_exception(e.what());
  } catch (...) {
    return on_exception(nullptr);
  }
}

// `exported` for the exports that may reach libOpenNI2: the whole body is
// handed to a library thread once, so the many OpenNI2 calls of one
// operation (a property is several register transfers) run there in place
// instead of each paying its own hand-over.
template <typename Body, typename OnException>
auto exported_on_library_thread(Body&& body, OnException&& on_exception) noexcept -> decltype(body()) {
  return exported([&] { return library_call(body); }, std::forward<OnException>(on_exception));
}

// The answer of most bool exports: the exception logged, -1 "Runtime
// exception occurred".
inline auto runtime_exception(tq720_error_details_t* error) {
  return [error](const char* what) noexcept {
    log_caught_exception(what);
    set_error(error, -1, "Runtime exception occurred");
    return false;
  };
}

// The answer of the exports that work on one configuration: the exception
// logged with the uid of the call (four hexadecimal digits at least), -1
// "Runtime exception occurred".
inline auto configuration_exception(tq720_error_details_t* error, std::uint32_t uid) {
  return [error, uid](const char* what) noexcept {
    log_error("Exception occurred - {} [configuration_uid:{:04x}]", exception_text(what), uid);
    set_error(error, -1, "Runtime exception occurred");
    return false;
  };
}

// The answer of an export whose failure text is fixed (initialise, create).
// The text cannot carry the reason, so the exception's text is logged with
// the data bundle path (empty: the built-in bundle): a wrong path must be
// told from a corrupt bundle.
inline auto fixed_failure(tq720_error_details_t* error, const char* text, std::string_view bundle_path) {
  return [error, text, bundle_path](const char* what) noexcept {
    const char* reason = exception_text(what);
    if (bundle_path.empty()) {
      log_error("{}: {} (built-in data bundle)", text, reason);
    } else {
      log_error("{}: {} (data bundle \"{}\")", text, reason, bundle_path);
    }
    set_error(error, -1, text);
    return false;
  };
}

// An export that always answers false with a fixed code and text.
inline bool fixed_answer(tq720_error_details_t* error, std::int32_t code, const char* text) {
  return exported(
      [&] {
        set_error(error, code, text);
        return false;
      },
      runtime_exception(error));
}

// The answer of a void export: the exception logged.
inline auto logged_only() {
  return [](const char* what) noexcept { log_caught_exception(what); };
}

}  // namespace tessera
