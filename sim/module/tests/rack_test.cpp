/*
 * Plugs modules into the process-wide rack and checks what it lists, finds and tells its
 * listeners, then checks the embedded EEPROM images against their manifest and the parser of
 * TQ_SIM token lists. Plugging returns a uri, and looking that uri up gives the module that the
 * host helpers drive. The parser tests are tables: each text is parsed into a plan whose lists
 * must match in content and order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <tuple>

#include "host.h"
#include "sim/make_module.h"
#include "sim/rack.h"
#include "sim/tq_sim.h"
#include "source_paths.h"

namespace sim {
namespace {

// The leading colons are needed: inside sim, plain testing names sim::testing from host.h, not
// GoogleTest's namespace.
class rack_test : public ::testing::Test {
 protected:
  // The rack outlives each test, so a module left plugged would otherwise be counted by the next
  // test that checks modules().
  void TearDown() override { rack::instance().reset(); }
};

TEST_F(rack_test, plug_find_and_unplug_with_listeners_told_in_order) {
  auto& r = rack::instance();
  std::vector<std::pair<rack_event::kind, std::string>> heard;
  const auto first = r.plug("tq280");
  // Subscribing after the first plug splits the two ways a listener learns of modules: the first
  // one comes in the returned list, and only later changes arrive as events.
  const auto subscription = r.subscribe([&](const rack_event& e) { heard.emplace_back(e.what, e.subject->uri()); });
  ASSERT_EQ(subscription.plugged.size(), 1u);
  EXPECT_EQ(subscription.plugged[0]->uri(), first);

  const auto second = r.plug("tq720a", "tq720a_dual", plug_options{0x1234, 0x5678});
  EXPECT_NE(first, second);
  // Looked up before the unplug, since afterwards find gives null and only this reference still
  // reaches the module.
  const auto module = r.find(second);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->options().usb_vendor_id, 0x1234);
  EXPECT_EQ(module->image_name(), "tq720a_dual");
  EXPECT_EQ(r.modules().size(), 2u);

  EXPECT_TRUE(r.unplug(second));
  // A repeated unplug returns false and must not be announced: the expected list holds a single
  // unplugged event.
  EXPECT_FALSE(r.unplug(second));
  EXPECT_EQ(r.find(second), nullptr);
  EXPECT_TRUE(module->unplugged()) << "the held reference stays alive and answers as removed";
  // Ends the subscription before the first module goes, so that its removal must not show up among
  // the events heard.
  r.unsubscribe(subscription.id);
  r.unplug(first);

  const std::vector<std::pair<rack_event::kind, std::string>> expected{{rack_event::kind::plugged, second},
                                                                       {rack_event::kind::unplugged, second}};
  EXPECT_EQ(heard, expected);
}

TEST_F(rack_test, unknown_family_or_image_is_refused) {
  EXPECT_THROW(rack::instance().plug("tq999"), std::invalid_argument);
  EXPECT_THROW(rack::instance().plug("tq280", "no_such_image"), std::invalid_argument);
  // A refused plug must leave nothing behind in the rack.
  EXPECT_TRUE(rack::instance().modules().empty());
}

TEST_F(rack_test, sensor_sits_at_the_slave_of_the_software_id) {
  // The image decides, not the family: tq720a answers at 0x57 with the dual image and at 0x10 with
  // the blank one.
  auto& r = rack::instance();
  EXPECT_EQ(r.find(r.plug("tq280"))->sensor_slave(), 0x1A);
  EXPECT_EQ(r.find(r.plug("tq720a", "tq720a_dual"))->sensor_slave(), 0x57);
  EXPECT_EQ(r.find(r.plug("tq590a"))->sensor_slave(), 0x10);
  EXPECT_EQ(r.find(r.plug("tq720a", "blank"))->sensor_slave(), 0x10);
  EXPECT_EQ(sensor_slave_for(0x00700301), 0x10);
}

// The sensor starts from its sensor file's reset values, and the further
// devices the file names answer beside it.
TEST_F(rack_test, modules_carry_their_sensor_files) {
  auto& r = rack::instance();
  const auto m = r.find(r.plug("tq720a"));
  testing::power_up(*m);
  EXPECT_EQ(m->sensor_register(0x0800), 0x07200A01u) << "chip_id";
  EXPECT_EQ(m->sensor_field(0x0804, 0, 0), 1u) << "status_ready";
  // Mode 1 in place of the default 2, so the select word is 0x0160. The byte is then written and
  // read back at offset 1 of the bus 0 window.
  testing::select(*m, 0, 0x60, 1);
  EXPECT_EQ(testing::write_bytes(*m, bridge::window_bus0 + 1, {0x2A}), status_ok);
  const auto answer = testing::read_bytes(*m, bridge::window_bus0 + 1, 1);
  EXPECT_EQ(answer.bytes, (std::vector<std::uint8_t>{0x2A}));
  // One entry after a write and a read: the read back is not recorded as a write.
  ASSERT_EQ(m->device_writes(0x60).size(), 1u);
  EXPECT_EQ(m->device_writes(0x60)[0].width, 1u);
}

TEST(eeprom_images, every_generated_image_is_embedded_as_the_manifest_lists_it) {
  std::ifstream file(TQ_BUNDLE_MANIFEST);
  // If the manifest can't be opened, parsing throws, so the test fails instead of passing over an
  // empty list.
  const auto manifest = nlohmann::json::parse(file);
  for (const auto& entry : manifest.at("eeprom_images")) {
    const auto image = find_image(entry.at("image").get<std::string>());
    ASSERT_TRUE(image) << entry.at("image");
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same i.
    // The ROMs are compared pairwise, so their order counts too.
    ASSERT_EQ(image->roms.size(), entry.at("slaves").size());
    for (std::size_t i = 0; i < image->roms.size(); ++i) {
      EXPECT_EQ(image->roms[i].slave, entry.at("slaves")[i].at("slave").get<int>());
      EXPECT_EQ(image->roms[i].bytes.size(), 4096u);
    }
  }
  // The loop only shows that each listed image is embedded; the count catches an embedded image
  // that the manifest lacks.
  EXPECT_EQ(image_names().size(), manifest.at("eeprom_images").size());
  EXPECT_EQ(find_image("tq720a_dual")->software_id, 0x00400501u);
}

TEST(tq_sim_variable, tokens_plug_known_modules_and_name_unknown_ones) {
  struct token_case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> modules;
    std::vector<std::string> unknown;
  };
  // A family without @ gets its default image, while an @ with nothing after it is unknown. Spaces
  // around tokens and empty tokens are dropped, case matters, and a bad token does not stop the
  // ones after it. A board token such as vkr610:tq720a appears in neither list here.
  const std::vector<token_case> cases{
      {"", {}, {}},
      {"tq720a", {{"tq720a", "tq720a_single"}}, {}},
      {"tq720a,tq280,tq590a", {{"tq720a", "tq720a_single"}, {"tq280", "tq280_good"}, {"tq590a", "tq590a_good"}}, {}},
      {"tq280@tq280_rc, tq720a@tq720a_dual", {{"tq280", "tq280_rc"}, {"tq720a", "tq720a_dual"}}, {}},
      {"vkr610:tq720a,tq280", {{"tq280", "tq280_good"}}, {}},
      {"tq999,tq280@nope,tq590a", {{"tq590a", "tq590a_good"}}, {"tq999", "tq280@nope"}},
      {"tq280@,,TQ280", {}, {"tq280@", "TQ280"}},
  };
  for (const auto& c : cases) {
    const auto plan = parse_tq_sim(c.text);
    std::vector<std::pair<std::string, std::string>> modules;
    for (const auto& m : plan.modules) modules.emplace_back(m.family, m.image);
    EXPECT_EQ(modules, c.modules) << c.text;
    EXPECT_EQ(plan.unknown, c.unknown) << c.text;
  }
}

// Board tokens mixed with module tokens: each side gets its own tokens in
// order, and each bad board token is named once with its own complaint.
TEST(tq_sim_variable, board_tokens_are_parsed_beside_module_tokens) {
  using fault = board_token_fault;
  struct board_case {
    const char* text;
    std::vector<std::string> modules;                                       // families
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> boards;  // board, family, image, option
    std::vector<bad_board_token> bad;
    std::vector<std::string> unknown_modules;
  };
  // A token with a colon ends up as a board or a bad board token, never as an unknown module.
  // Without a colon, an unmatched token counts as an unknown module, except bare vkr610, which is
  // bad because it lacks its module. What follows the colon depends on the board: lines is an
  // option for vkr210, but for vkr610 it is looked up as a module and gives unknown_module.
  const std::vector<board_case> cases{
      {"vkr210", {}, {{"vkr210", "", "", ""}}, {}, {}},
      {"vkr210,vkr610:tq720a", {}, {{"vkr210", "", "", ""}, {"vkr610", "tq720a", "tq720a_single", ""}}, {}, {}},
      {"tq280, vkr610:tq720a@tq720a_dual ,tq590a", {"tq280", "tq590a"}, {{"vkr610", "tq720a", "tq720a_dual", ""}}, {}, {}},
      {"vkr610,vkr610:,vkr210:tq720a,vkr210:,kite:tq280,:tq280",
       {},
       {},
       {{"vkr610", fault::unknown_board},
        {"vkr610:", fault::unknown_board},
        {"vkr210:tq720a", fault::unknown_board},
        {"vkr210:", fault::unknown_board},
        {"kite:tq280", fault::unknown_board},
        {":tq280", fault::unknown_board}},
       {}},
      {"vkr610:tq999,vkr610:tq280@nope,vkr610:TQ280,tq999",
       {},
       {},
       {{"vkr610:tq999", fault::unknown_module},
        {"vkr610:tq280@nope", fault::unknown_module},
        {"vkr610:TQ280", fault::unknown_module}},
       {"tq999"}},
      {"vkr210:lines, vkr210", {}, {{"vkr210", "", "", "lines"}, {"vkr210", "", "", ""}}, {}, {}},
      {"vkr210:LINES,vkr210:lines:2,kite:lines,vkr610:lines",
       {},
       {},
       {{"vkr210:LINES", fault::unknown_board},
        {"vkr210:lines:2", fault::unknown_board},
        {"kite:lines", fault::unknown_board},
        {"vkr610:lines", fault::unknown_module}},
       {}},
      {"VKR210,vkr2100", {}, {}, {}, {"VKR210", "vkr2100"}},
      {"kite, tq280,kite3,vkr210,kite:x,kite3:",
       {"tq280"},
       {{"kite", "", "", ""}, {"kite3", "", "", ""}, {"vkr210", "", "", ""}},
       {{"kite:x", fault::unknown_board}, {"kite3:", fault::unknown_board}},
       {}},
      {"KITE,kite2", {}, {}, {}, {"KITE", "kite2"}},
      {"lynx301, tq280,lynx100,lynx301:x,lynx:tq280,lynx100:",
       {"tq280"},
       {{"lynx301", "", "", ""}, {"lynx100", "", "", ""}},
       {{"lynx301:x", fault::unknown_board}, {"lynx:tq280", fault::unknown_board}, {"lynx100:", fault::unknown_board}},
       {}},
      {"LYNX301,lynx", {}, {}, {}, {"LYNX301", "lynx"}},
  };
  for (const auto& c : cases) {
    const auto plan = parse_tq_sim(c.text);
    std::vector<std::string> modules;
    for (const auto& m : plan.modules) modules.push_back(m.family);
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> boards;
    for (const auto& b : plan.boards) {
      // The module is optional, so a board without one is flattened to empty family and image
      // strings: vkr210:lines becomes vkr210, two empty strings and lines.
      boards.emplace_back(b.board, b.module ? b.module->family : "", b.module ? b.module->image : "", b.option);
    }
    EXPECT_EQ(modules, c.modules) << c.text;
    EXPECT_EQ(boards, c.boards) << c.text;
    EXPECT_EQ(plan.bad_boards, c.bad) << c.text;
    EXPECT_EQ(plan.unknown, c.unknown_modules) << c.text;
  }
  // The fault picks the noun, and the message quotes the whole token, board part included.
  EXPECT_EQ(bad_board_message({"kite:tq280", fault::unknown_board}), "TQ_SIM: unknown board 'kite:tq280'");
  EXPECT_EQ(bad_board_message({"vkr610:tq999", fault::unknown_module}), "TQ_SIM: unknown module 'vkr610:tq999'");
}

// A module made for a board is the rack's kind of module, numbered with the
// rack's, and never listed by the rack.
TEST_F(rack_test, a_module_made_outside_the_rack_is_not_plugged) {
  // This is sim::make_module, not the helper in host.h, which gives its modules one fixed uri.
  const auto carried = make_module("tq720a", "tq720a_dual");
  // Same family and image as the carried module, so the differing uris below can't come from
  // either of those.
  const auto plugged = rack::instance().plug("tq720a", "tq720a_dual");
  EXPECT_EQ(carried->image_name(), "tq720a_dual");
  EXPECT_EQ(carried->sensor_slave(), 0x57);
  EXPECT_NE(carried->uri(), plugged);
  EXPECT_EQ(rack::instance().find(carried->uri()), nullptr);
  EXPECT_EQ(rack::instance().modules().size(), 1u);
  EXPECT_THROW(make_module("tq999"), std::invalid_argument);
  EXPECT_THROW(make_module("tq280", "no_such_image"), std::invalid_argument);
}

}  // namespace
}  // namespace sim
