#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include <msgpack.hpp>

#include "config/bundle/stream_read_callable.h"
#include "config/records/mode_meta_data.h"
#include "tq720.h"

// Readers of register sequence files: an "MP" record whose map holds the
// mode's meta data under key 0 and its action list under key 1. Other keys
// are skipped. A wrongly typed key or value raises msgpack's type error,
// which these readers let through.
namespace tessera {

using sequence_meta_result = std::pair<bool, mode_meta_data_t>;

// Frames and decodes the record through the reader, with the bounds of every
// stored record (-2 read failure, -1 no magic, -1 "failed to unpack data").
bool read_stored_record(stream_read_callable reader, msgpack::object_handle& record,
                        tq720_error_details_t* error);

// The meta map (key 0) of a sequence record. Without key 0: code 0 "could
// not find meta data in stream" and false.
sequence_meta_result read_sequence_meta_data(stream_read_callable reader, tq720_error_details_t* error);

// Converts one meta map; on a structural mismatch -3 with the fields read so
// far. Unknown keys are reported on standard output and skipped.
sequence_meta_result parse_sequence_meta_data(const msgpack::object& meta, tq720_error_details_t* error);

// The meta data of a sequence file held in memory. Never throws: any
// exception gives -1 "failed to unpack data" and the defaults.
sequence_meta_result read_sequence_meta_data_from_memory(std::span<const std::uint8_t> bytes,
                                                         tq720_error_details_t* error) noexcept;

}  // namespace tessera
