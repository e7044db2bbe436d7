/*
 * Writes the bundle's members and the EEPROM images into one output folder, as intact files and as
 * damaged ones. write_outputs sets the order, and later steps read what earlier ones left on the
 * disk: the zip must stand before its bytes are cut for a damaged fixture, and the damaged zips
 * must stand in bad/ before the fuzz seeds are gathered from there. The manifest comes last, since
 * it takes the list of damaged zips. Plain files go through write_file; a failure there or in the
 * read-back is thrown and ends the remaining steps.
 */
#include "outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "config/bundle/dir_reader.h"
#include "config/bundle/zip_reader.h"
#include "manifest.h"
#include "source_error.h"
#include "test_stops.h"
#include "zip_writer.h"

namespace bundlegen {
namespace {

namespace fs = std::filesystem;

// Takes the reason as an argument because a call made in between, such as close, may change errno.
// The error is returned, so the throw stands at the caller.
std::runtime_error write_error(const fs::path& path, int reason) {
  return std::runtime_error("cannot write " + path.string() + ": " + std::strerror(reason));
}

void write_zip(const fs::path& path, const member_map& members) {
  zip_writer zip(path);
  for (const auto& [name, data] : members) {
    zip.add(name, data);
  }
  zip.close();
}

void write_tree(const fs::path& folder, const member_map& members) {
  for (const auto& [name, data] : members) {
    write_file(folder / name, data);
  }
}

// Both forms must give back exactly the members they were made from.
void verify_written(const fs::path& zip_path, const fs::path& folder, const member_map& members) {
  tessera::zip::zip_reader zip(zip_path);
  tessera::dir::dir_reader tree(folder.string());
  for (const auto& [name, data] : members) {
    const auto from_zip = zip.read(name);
    const auto from_tree = tree.read(name);
    if (!from_zip.ok || from_zip.bytes != data || !from_tree.ok || from_tree.bytes != data) {
      throw source_error(name, "(member)", "does not read back from the written bundle");
    }
  }
}

// Makes four archives whose configurations.bin disagrees with its own header, each with a
// production.bin added the plain way beside it. A list of 1000 bytes is declared as 999 and as
// 1100. The returned paths are relative to the output folder and go, with the damaged member's
// name, into the manifest.
std::vector<bad_fixture> write_bad_zips(const fs::path& bad, const member_map& members) {
  const std::string damaged = "configurations.bin";
  const auto& list = members.at(damaged);
  const auto crc = crc32_of(list);
  const auto size = static_cast<std::uint32_t>(list.size());
  const auto write_damaged = [&](const std::string& file, const bytes& data, std::uint32_t stored_crc,
                                 std::uint32_t declared) {
    zip_writer zip(bad / file);
    zip.add_with_header(damaged, data, stored_crc, declared);
    zip.add("production.bin", members.at("production.bin"));
    zip.close();
  };
  // Flipping one bit makes the stored CRC differ from the true one whatever the list holds; the
  // size stays right, so the CRC is the one disagreement.
  write_damaged("crc_mismatch.zip", list, crc ^ 1u, size);
  write_damaged("size_short.zip", list, crc, size - 1);
  write_damaged("size_long.zip", list, crc, size + 100);
  const bytes tiny(16, 0x55);
  // Sixteen bytes with their true CRC, declared as 64 MiB (67,108,864 bytes): here the size alone
  // is wrong.
  write_damaged("huge_declared.zip", tiny, crc32_of(tiny), 64u * 1024u * 1024u);
  return {{"bad/crc_mismatch.zip", damaged},
          {"bad/size_short.zip", damaged},
          {"bad/size_long.zip", damaged},
          {"bad/huge_declared.zip", damaged}};
}

// Half of a 1001-byte archive is its first 500 bytes, so the zip's end record is lost with the
// tail. The list is cut in a copy of the members, which leaves the caller's whole for the steps
// that follow.
void write_bad_fixtures(const fs::path& out, const member_map& members, const bytes& archive) {
  const auto bad = out / "bad";
  write_file(bad / "truncated.zip", bytes(archive.begin(), archive.begin() + static_cast<long>(archive.size() / 2)));
  const std::string text = "this is not a zip archive\n";
  write_file(bad / "not_a_zip.bin", bytes(text.begin(), text.end()));
  auto cut = members;
  auto& list = cut.at("configurations.bin");
  list.resize(list.size() / 2);
  write_tree(bad / "dir_truncated_list", cut);
}

// The built-in members with list flags 17, 18 and 19 off, for the camera
// properties those flags feed.
void write_flags_off_tree(const fs::path& folder, const configuration_source& source, const member_map& members) {
  // A copy, because the caller goes on to build the manifest from the source with its own flags.
  auto flags_off = source;
  for (const auto* flag : {"flag_17", "flag_18", "flag_19"}) {
    flags_off.file.document["flags"][flag] = false;
  }
  const auto list = build_configuration_list(flags_off);
  verify_configuration_list(flags_off, list);
  auto changed = members;
  changed.at("configurations.bin") = list;
  write_tree(folder, changed);
}

// Seeds of the fuzz targets: archives, records behind the byte that picks
// the reader (0 list, 1 production, 2 user data, 3 calibration, 4 "MP"), the
// images' calibration records as they stand, and their user data records
// behind the key (high, low) of each block.
void write_fuzz_seeds(const fs::path& out, const member_map& members, const std::vector<eeprom_image>& images) {
  const auto seeds = out / "fuzz_seeds";
  // Takes the damaged zips from the disk, so bad/ must be filled by now; not_a_zip.bin and the
  // truncated tree are passed over by the extension test.
  for (const auto& entry : fs::directory_iterator(out / "bad")) {
    if (entry.path().extension() == ".zip") {
      write_file(seeds / "zip" / entry.path().filename(), read_bytes(entry.path()));
    }
  }
  write_file(seeds / "zip" / "builtin_bundle.zip", read_bytes(out / "builtin_bundle.zip"));
  // Puts the selector byte ahead of the record: a production record of 40 bytes becomes a seed of
  // 41, the first being 1.
  const auto seed = [&](const std::string& name, std::uint8_t reader, std::span<const std::uint8_t> record) {
    bytes data{reader};
    data.insert(data.end(), record.begin(), record.end());
    write_file(seeds / "records" / name, data);
  };
  seed("configurations", 0, members.at("configurations.bin"));
  seed("production", 1, members.at("production.bin"));
  seed("calibration_fallback", 3, members.at("tq720a/calibration.bin"));
  for (const auto& [name, data] : members) {
    if (name.ends_with("STOP_SEQUENCE.bin")) {
      seed("stop_sequence", 4, data);
    }
  }
  for (const auto& image : images) {
    for (const auto& slave : image.slaves) {
      for (const auto& record : slave.records) {
        // Kinds other than production and user_data take the calibration reader, 3.
        const auto reader = record.kind == "production" ? 1 : record.kind == "user_data" ? 2 : 3;
        const auto name = fmt::format("{}_{:02x}_{}", image.name, slave.address, record.kind);
        const auto bytes_of_record = std::span(slave.image).subspan(record.offset, record.size);
        seed(name, static_cast<std::uint8_t>(reader), bytes_of_record);
        if (record.kind == "calibration") {
          write_file(seeds / "calibration" / name, bytes(bytes_of_record.begin(), bytes_of_record.end()));
        }
        for (const auto& block : record.blocks) {
          // Key 0x1234 puts the bytes 0x12 0x34 before the record and ends the file name in _1234.
          bytes keyed{static_cast<std::uint8_t>(block.key >> 8), static_cast<std::uint8_t>(block.key)};
          keyed.insert(keyed.end(), bytes_of_record.begin(), bytes_of_record.end());
          write_file(seeds / "user_data" / fmt::format("{}_{:04x}", name, block.key), keyed);
        }
      }
    }
  }
}

}  // namespace

void write_file(const fs::path& path, const bytes& data) {
  fs::create_directories(path.parent_path());
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) throw write_error(path, errno);
  // write may take fewer bytes than asked, so the loop goes on from `done`. Empty data skips it
  // and leaves an empty file.
  for (std::size_t done = 0; done < data.size();) {
    const auto count = ::write(descriptor, data.data() + done, data.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // errno is kept before close can change it. A count of 0 sets no errno, so it is reported as
      // a full disk.
      const int reason = count < 0 ? errno : ENOSPC;
      ::close(descriptor);
      throw write_error(path, reason);
    }
    done += static_cast<std::size_t>(count);
  }
  // Some file systems report a failed write at close, so its result counts too.
  if (::close(descriptor) != 0) throw write_error(path, errno);
  passed(test_stop::file_written);
}

void write_bundle_forms(const fs::path& zip_path, const fs::path& folder, const member_map& members) {
  write_zip(zip_path, members);
  write_tree(folder, members);
  verify_written(zip_path, folder, members);
}

void write_outputs(const fs::path& out, const configuration_source& source, const member_map& members,
                   const std::vector<eeprom_image>& images) {
  write_bundle_forms(out / "builtin_bundle.zip", out / "bundle_dir", members);
  write_flags_off_tree(out / "flags_off_bundle_dir", source, members);
  for (const auto& image : images) {
    for (const auto& slave : image.slaves) {
      write_file(out / "eeprom" / fmt::format("{}.{:02x}.bin", image.name, slave.address), slave.image);
    }
  }
  // Read from the disk after write_bundle_forms has compared that file with the members.
  const auto archive = read_bytes(out / "builtin_bundle.zip");
  write_bad_fixtures(out, members, archive);
  const auto bad_zips = write_bad_zips(out / "bad", members);
  write_fuzz_seeds(out, members, images);
  const auto manifest = make_manifest(source, members, images, bad_zips).dump(2) + "\n";
  write_file(out / "manifest.json", bytes(manifest.begin(), manifest.end()));
}

}  // namespace bundlegen
