/*
 * Runs the bundle generator as a separate process and judges it by its exit status, its standard
 * error and the files it leaves. One test compares the output trees of two runs over the same
 * sources. The other two are table-driven: each case copies the data sources to a temporary
 * folder, changes one file there, runs the generator on the copy and searches the captured log.
 * The messages are matched as substrings, so rewording one in the generator means changing the
 * tables here too.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <tq/temp_folder.h>

#include "generated_data.h"
#include "source_paths.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;

// Epoch and commit are fixed so that neither can make two runs differ. Paths reach the shell in
// single quotes and so must not contain one; redirect is appended unquoted because the shell has
// to interpret it. The result is the raw status of std::system, which the tests compare with 0 and
// nothing else.
int generate_into(const fs::path& out, const fs::path& sources = TQ_DATA_SOURCE_DIR, const std::string& redirect = "") {
  const std::string command = std::string("'") + TQ_BUNDLEGEN + "' --sources '" + sources.string() + "' --out '" +
                              out.string() + "' --epoch 315532800 --commit test" + redirect;
  return std::system(command.c_str());
}

std::string text_of(const fs::path& path) {
  const auto bytes = testing::file_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(BundleGenerator, TwoRunsGiveIdenticalBytes) {
  const tq::testing::temp_folder root("tq_bundlegen_twice");
  ASSERT_EQ(generate_into(root / "first"), 0);
  ASSERT_EQ(generate_into(root / "second"), 0);
  const auto first = testing::tree_of(root / "first");
  const auto second = testing::tree_of(root / "second");
  EXPECT_TRUE(first.contains("builtin_bundle.zip"));
  EXPECT_TRUE(first.contains("manifest.json"));
  // The loop below visits the files of the first tree alone; equal sizes rule out an extra file in
  // the second.
  EXPECT_EQ(first.size(), second.size());
  for (const auto& [path, bytes] : first) {
    EXPECT_TRUE(second.contains(path) && second.at(path) == bytes) << path;
  }
}

// A faulty source stops the generator with the file and field named.
TEST(BundleGenerator, SourceFaultsNameFileAndField) {
  using nlohmann::ordered_json;
  struct fault {
    std::string file;
    std::function<void(ordered_json&)> change;
    std::string message;
  };
  // The edits address array elements by position, so inserting an action or group in a source file
  // shifts what a case changes. Some messages print uids in decimal: 0x1234 appears as 4660 and
  // 0x0F01 as 3841.
  const std::vector<fault> faults{
      {"bundle/configuration.json",
       [](ordered_json& d) { d["software_id_groups"][0]["software_ids"][0] = "0x00250301"; },
       "configuration.json: software_id_groups[0].software_ids: software id"},
      {"bundle/configuration.json", [](ordered_json& d) { d["software_id_groups"][1]["uids"].push_back("0x1234"); },
       "configuration.json: software_id_groups: names uid 4660, which no mode has"},
      // Every mode that streams pictures needs a region that frames some of them.
      {"bundle/configuration.json", [](ordered_json& d) { d["software_id_groups"][1].erase("region"); },
       "configuration.json: software_id_groups: the region of software id 0x00010201 leaves no picture of mode "
       "0xEE01 (320x240)"},
      {"bundle/configuration.json",
       [](ordered_json& d) {
         // The first value, 700, exceeds both 640 and 480, so nothing of a 640x480 picture is left
         // in the region.
         d["software_id_groups"][0]["region"] = {700, 0, 100, 100};
       },
       "configuration.json: software_id_groups: the region of software id 0x00200201 leaves no picture of mode "
       "0x0F01 (640x480)"},
      {"bundle/modes/tq280/EE01_qvga_single_30fps.json", [](ordered_json& d) { d["name"] = "renamed"; },
       "EE01_qvga_single_30fps.json: (file name)"},
      {"bundle/modes/tq280/EE01_qvga_single_30fps.json", [](ordered_json& d) { d["meta"]["frame_rate"] = 1; },
       "EE01_qvga_single_30fps.json: frame_rate: unknown field"},
      {"bundle/modes/tq720a/0F01_vga_single_30fps.json", [](ordered_json& d) { d["actions"][4]["msb"] = 14; },
       "0F01_vga_single_30fps.json: actions: set_register of 0x0810 bits 14..0, which the tq720 map does not have"},
      {"bundle/modes/tq720a/0F01_vga_single_30fps.json", [](ordered_json& d) { d["actions"][4]["value"] = 320; },
       "0F01_vga_single_30fps.json: actions: leave \"width\" at 320, the meta map gives 640"},
      // The uid sent as a 4-byte I2C write lands byte-reversed in the big-endian register.
      {"bundle/modes/tq720a/0F01_vga_single_30fps.json",
       [](ordered_json& d) {
         // The whole action is replaced, so the uid arrives by another kind of write. Reversing
         // the four bytes 00 00 0F 01 gives 01 0F 00 00, whose low half is 0, in line with the
         // "tagid" of 0 in the message.
         d["actions"][10] = {{"type", "i2c_write"}, {"target", 3},       {"slave", 128},   {"address", "0x0828"},
                             {"address_size", 2},   {"value", "0x0F01"}, {"value_size", 4}};
       },
       "0F01_vga_single_30fps.json: actions: leave \"tagid\" at 0, the meta map gives 3841"},
      {"bundle/modes/tq720a/0F01_vga_single_30fps.json",
       [](ordered_json& d) { d["actions"].push_back(d["actions"][4]); },
       "0F01_vga_single_30fps.json: actions: must set \"streaming\" after every other register write"},
      {"bundle/modes/tq720a/0F01_vga_single_30fps.json", [](ordered_json& d) { d["meta"]["reg_define"][0]["lsb"] = 1; },
       "0F01_vga_single_30fps.json: meta.reg_define: \"integ_clk\" (target 1, 0x0830 bits 19..1)"},
      {"bundle/modes/tq720a/0F01_vga_single_30fps.json", [](ordered_json& d) { d["meta"]["frame_dead_length"] = 0.03; },
       "0F01_vga_single_30fps.json: meta: timing gives"},
      // The simulated modules' table needs every figure of the mode.
      {"bundle/modes/tq720a/0F01_vga_single_30fps.json", [](ordered_json& d) { d["meta"].erase("exttemp_location"); },
       "0F01_vga_single_30fps.json: exttemp_location: missing"},
      {"bundle/modes/tq720a/0F01_vga_single_30fps.json", [](ordered_json& d) { d["lines_to_skip"] = 3; },
       "0F01_vga_single_30fps.json: lines_to_skip: must be 2"},
      {"bundle/stop/tq280.json", [](ordered_json& d) { d["actions"][0]["value"] = 1; },
       "stop/tq280.json: actions: leave the sensor streaming"},
      // 0xEE01 and 0xEE04 list feature 4 and share a part size: a move
      // between them executes the 3 differing writes, plus 27 sleeps here.
      {"bundle/modes/tq280/EE04_qvga_single_60fps.json",
       [](ordered_json& d) {
         // Counting from 2 to 28 gives 27 sleeps of distinct lengths, 0.002 to 0.028 seconds. With
         // the 3 differing writes the move comes to 30, the first count that is refused; one sleep
         // fewer would make 29.
         for (int milliseconds = 2; milliseconds <= 28; ++milliseconds) {
           d["actions"].insert(d["actions"].begin() + 3,
                               ordered_json::object({{"type", "sleep"}, {"value", milliseconds / 1000.0}}));
         }
       },
       "EE04_qvga_single_60fps.json: actions: a move from 0xEE01 executes 30 of them; a move needs fewer than 30"},
      {"bundle/modes/tq280/EE04_qvga_single_60fps.json",
       [](ordered_json& d) {
         // Taken by value, because the original write must keep its own value. The copy with value
         // 1 lands directly before it, so the same register bits are written twice.
         auto first_write = d["actions"][11];
         first_write["value"] = 1;
         d["actions"].insert(d["actions"].begin() + 11, first_write);
       },
       "EE04_qvga_single_60fps.json: actions: a move from 0xEE01 writes sensor register 0x1830 bits 19..0 twice"},
      {"eeprom/tq720a_single.json", [](ordered_json& d) { d["slaves"][0]["records"][2]["offset"] = "0x10"; },
       "tq720a_single.json: offset: record at 0x10 overlaps the one before"},
      {"eeprom/tq720a_fixed_address.json", [](ordered_json& d) { d["slaves"][0]["records"][1]["offset"] = "0x7F0"; },
       "tq720a_fixed_address.json: calibration: record at 0x7f0 ends past byte 2047"},
  };
  for (const auto& [file, change, message] : faults) {
    SCOPED_TRACE(file);
    const tq::testing::temp_folder root("tq_bundlegen_faults");
    fs::create_directories(root / "sources");
    for (const auto* folder : {"bundle", "eeprom", "sensors", "csv_modes"}) {
      // Each case works on its own full copy, so the one edit is the cause of the failure and does
      // not reach the next case or the real sources.
      fs::copy(fs::path(TQ_DATA_SOURCE_DIR) / folder, root / "sources" / folder, fs::copy_options::recursive);
    }
    auto document = ordered_json::parse(text_of(root / "sources" / file));
    change(document);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the generator reads it. ordered_json keeps the source's key order, so the
    // rewrite changes the layout but not the sequence of fields.
    std::ofstream(root / "sources" / file) << document.dump(2);
    EXPECT_NE(generate_into(root / "out", root / "sources", " 2>'" + (root / "log").string() + "'"), 0);
    EXPECT_NE(text_of(root / "log").find(message), std::string::npos) << text_of(root / "log");
    // A refused run must not leave a manifest that makes its output look complete.
    EXPECT_FALSE(fs::exists(root / "out" / "manifest.json"));
  }
}

// The CSV modes' register maps hold only registers of their sensor, the
// general enable register spelt either way, and their meta tables read as
// the library reads them and name their mode.
TEST(BundleGenerator, CsvTablesAreCheckedAgainstTheSensorAndTheirMode) {
  struct edit {
    std::string row;
    std::string replacement;
    std::string message;  // empty: generated
    std::string table = "T720_0F03_vga_csv_30fps.minimal_regmap.csv";
  };
  // The first case swaps in the other accepted spelling and expects success; the rest expect a
  // refusal. The bit range is part of a register's identity: 31..24 widened to 31..0 no longer
  // matches the sensor's map, although address and name do.
  const std::vector<edit> edits{
      {"0x0900, 31, 0, general_enable", "0x0900, 31, 0, genaral_enable", ""},
      {"0x0908, 31, 24, general_tx_buf", "0x0908, 31, 0, general_tx_buf",
       "T720_0F03_vga_csv_30fps.minimal_regmap.csv: (table): \"general_tx_buf\" (target -1, 0x0908 bits 31..0) is not "
       "a register of the tq720 map"},
      {"0x0900, 31, 0, general_enable", "0x0900, 31, 0, general_enabled",
       "\"general_enabled\" (target -1, 0x0900 bits 31..0) is not a register of the tq720 map"},
      {"0x0900, 31, 0, general_enable", "0x0900, 31", "failed to parse regmap"},
      {"uid,0x0F03", "uid,0x0F01", "T720_0F03_vga_csv_30fps.meta.csv: uid: differs from the mode's uid",
       "T720_0F03_vga_csv_30fps.meta.csv"},
      {"hardware_width,640", "hardware_width,wide",
       "T720_0F03_vga_csv_30fps.meta.csv: (table): ", "T720_0F03_vga_csv_30fps.meta.csv"},
  };
  for (const auto& [row, replacement, message, table_name] : edits) {
    SCOPED_TRACE(replacement);
    const tq::testing::temp_folder root("tq_bundlegen_regmaps");
    fs::create_directories(root / "sources");
    for (const auto* folder : {"bundle", "eeprom", "sensors", "csv_modes"}) {
      fs::copy(fs::path(TQ_DATA_SOURCE_DIR) / folder, root / "sources" / folder, fs::copy_options::recursive);
    }
    const auto table = root / "sources" / "csv_modes" / table_name;
    auto text = text_of(table);
    // std::string::replace throws when given npos, so a row that is no longer in the source table
    // stops the test here with a plain assertion.
    ASSERT_NE(text.find(row), std::string::npos);
    text.replace(text.find(row), row.size(), replacement);
    std::ofstream(table) << text;
    const auto status = generate_into(root / "out", root / "sources", " 2>'" + (root / "log").string() + "'");
    if (message.empty()) {
      EXPECT_EQ(status, 0) << text_of(root / "log");
    } else {
      EXPECT_NE(status, 0);
      EXPECT_NE(text_of(root / "log").find(message), std::string::npos) << text_of(root / "log");
    }
  }
}

}  // namespace
}  // namespace tessera
