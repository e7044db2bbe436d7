/*
 * Exercises the table that maps category and property names to command objects, through a macro
 * file that owns it. Many commands are fakes returning a chosen id, so a call shows which
 * registration was reached. The tests cover how namespaces pick between registrations of one name,
 * how a bare category is called, who deletes accepted and refused commands and in what order, and
 * how a command's failure turns into a message.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "FakeCommand.h"
#include "commands/CMacroCategoryCmdList.h"
#include "file/CMacroFile.h"

namespace {

// Global because the deleter is a plain function with no place for state; the test that uses it
// has to clear it first.
std::vector<std::string> g_deleted;
void RecordingDeleter(CMacroCategoryBase* command) {
  g_deleted.push_back(std::string("deleter:") + command->GetCategoryName() + "." + command->GetPropertyName() + "." + command->GetNameSpace());
  delete command;
}

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() : m_file("simboard", false, false), m_registry(m_file.Registry()) {}

  CFakeCommand* Add(const char* category, const char* property, const char* nameSpace, bool bare = false, bool expected = true, int32_t id = 0) {
    auto* command = new CFakeCommand(category, property, true, false, nameSpace, [id](CMacroPropertyIF& call) { return call.vfSetResultInt(id); }, &m_destroyed);
    EXPECT_EQ(m_registry.RegisterCategory(nullptr, command, bare), expected) << category << "." << property << "." << nameSpace;
    return command;
  }

  // The id the call reaches, -1 when it fails.
  int32_t Call(const char* category, const char* property) {
    std::vector<CMacroCommonValue> arguments;
    if (!m_registry.RunCategory("m.mac", 3, category, property, m_workPath, arguments, nullptr)) return -1;
    return m_registry.GetMacroRunResult().m_int;
  }

  // Declared before m_file so it outlives the commands, which still write to it while the file is
  // being destroyed.
  std::vector<std::string> m_destroyed;
  std::string m_workPath;
  CMacroFile m_file;
  CMacroCategoryCmdList& m_registry;
};

TEST_F(RegistryTest, NamespacesDecideWhichRegistrationIsReached) {
  // simboard is searched at first, so probe gives 1 and late gives 8. solo is reached although its
  // one registration lies in simboard2. After the switch to simboard2 probe gives 2, and late,
  // with two registrations and neither of them there, isn't found.
  Add("probe", "id", "simboard", false, true, 1);
  Add("probe", "id", "simboard2", false, true, 2);
  Add("solo", "id", "simboard2", false, true, 5);
  Add("late", "id", "", false, true, 7);
  Add("late", "id", "simboard", false, true, 8);
  EXPECT_EQ(Call("probe", "id"), 1);
  EXPECT_EQ(Call("solo", "id"), 5);
  EXPECT_EQ(Call("late", "id"), 8);
  EXPECT_TRUE(m_registry.UsingNameSpace("simboard2"));
  EXPECT_EQ(Call("probe", "id"), 2);
  EXPECT_EQ(Call("late", "id"), -1);
  EXPECT_EQ(m_registry.Errors().Messages().back(), "m.mac(3): error : late.id() didn't support category command.");
  EXPECT_FALSE(m_registry.UsingNameSpace("nowhere"));
  // An empty name restores the starting list; doing it twice adds no second entry.
  EXPECT_TRUE(m_registry.UsingNameSpace(""));
  EXPECT_TRUE(m_registry.UsingNameSpace(""));
  EXPECT_EQ(m_registry.SearchList(), (std::vector<std::string>{"simboard"}));
  EXPECT_EQ(Call("probe", "id"), 1);
}

TEST_F(RegistryTest, BareCategoriesAndNames) {
  Add("wait", "wait", "simboard", true, true, 3);
  Add("wait", "other", "simboard", true, false);  // a second default
  Add("wait", "extra", "simboard", false, true, 4);
  Add("str", "fmt", "simboard", false, true, 6);
  EXPECT_EQ(Call("wait", ""), 3);
  EXPECT_EQ(Call("wait", "extra"), 4);
  EXPECT_EQ(Call("str", ""), -1);
  EXPECT_EQ(m_registry.Errors().Messages().back(), "m.mac(3): error : Need property name for str() command.");
  EXPECT_EQ(Call("none", "x"), -1);
  // With an empty property this asks about the category alone, so it is true although calling
  // str() without a property fails.
  EXPECT_TRUE(m_registry.IsRegistered("str", ""));
  EXPECT_FALSE(m_registry.IsRegistered("str", "x"));
  // Add() builds commands with the flags true and false: index 0 reads the first, 1 the second,
  // and 2 has no flag and gives false.
  EXPECT_TRUE(m_registry.CanAssign("wait", "", 0));
  EXPECT_FALSE(m_registry.CanAssign("wait", "", 1));
  EXPECT_FALSE(m_registry.CanAssign("wait", "", 2));
  EXPECT_FALSE(m_registry.CanAssign("none", "", 0));
}

TEST_F(RegistryTest, RefusedCommandsAreOwnedAndEverythingDiesInNameOrder) {
  g_deleted.clear();
  {
    CMacroFile file("simboard", false, false);
    CMacroCategoryCmdList& registry = file.Registry();
    auto make = [this](const char* category, const char* property, const char* nameSpace) {
      return new CFakeCommand(category, property, false, false, nameSpace, nullptr, &m_destroyed);
    };
    EXPECT_TRUE(registry.RegisterCategory(RecordingDeleter, make("b", "x", ""), false));
    EXPECT_FALSE(registry.RegisterCategory(RecordingDeleter, make("b", "x", ""), false));      // empty namespace twice
    EXPECT_FALSE(registry.RegisterCategory(nullptr, make("b", "x", "simboard"), true));        // other bare flag
    EXPECT_TRUE(registry.RegisterCategory(nullptr, make("a", "z", "simboard"), false));
    EXPECT_FALSE(registry.RegisterCategory(nullptr, make("a", "z", "simboard"), false));       // same namespace twice
    EXPECT_TRUE(registry.RegisterCategory(RecordingDeleter, make("c", "c", "simboard"), true));
    EXPECT_FALSE(registry.RegisterCategory(RecordingDeleter, make("c", "d", "simboard"), true));  // refused, kept in the table
    EXPECT_FALSE(registry.RegisterCategory(nullptr, nullptr, false));
    EXPECT_EQ(registry.FindCommand("c.d")->GetPropertyName(), std::string("d"));
  }
  // The table dies first, in name order a.z, b.x, c.c, c.d, and then the three refused duplicates
  // in the order they were refused. c.d goes with the first group because its name was new to the
  // table. This log holds the four commands registered with the deleter, the one below all seven.
  EXPECT_EQ(g_deleted, (std::vector<std::string>{"deleter:b.x.", "deleter:c.c.simboard", "deleter:c.d.simboard", "deleter:b.x."}));
  EXPECT_EQ(m_destroyed, (std::vector<std::string>{"a.z.simboard", "b.x.", "c.c.simboard", "c.d.simboard", "b.x.", "b.x.simboard", "a.z.simboard"}));
}

TEST_F(RegistryTest, CommandFailuresAndExceptionsBecomeMessages) {
  auto* failing = new CFakeCommand("dev", "fail", false, false, "simboard", [](CMacroPropertyIF& call) {
    call.vfSetResultInt(9);
    call.vfAddError("device says no");
    return false;
  });
  // The return type is spelled out because a body that just throws would be deduced as void, which
  // doesn't fit a callback returning bool.
  auto* throwing = new CFakeCommand("dev", "throw", false, false, "simboard", [](CMacroPropertyIF&) -> bool { throw std::runtime_error("host exploded"); });
  auto* quiet = new CFakeCommand("dev", "quiet", false, false, "simboard", [](CMacroPropertyIF& call) {
    call.vfAddError("dropped");
    return call.vfSetResultString("ok");
  });
  for (CFakeCommand* command : {failing, throwing, quiet}) ASSERT_TRUE(m_registry.RegisterCategory(nullptr, command, false));
  EXPECT_EQ(Call("dev", "fail"), -1);
  // The result stored before the failure stays readable.
  EXPECT_EQ(m_registry.GetMacroRunResult().m_int, 9);
  EXPECT_EQ(Call("dev", "throw"), -1);
  EXPECT_EQ(m_registry.Errors().Messages(), (std::vector<std::string>{"m.mac(3): error : device says no", "m.mac(3): error : host exploded"}));
  // Cleared so that the empty list below proves that a message added by a succeeding command is
  // dropped.
  m_registry.Errors().Clear();
  Call("dev", "quiet");
  EXPECT_TRUE(m_registry.Errors().Empty());
  EXPECT_EQ(m_registry.GetMacroRunResult().m_text, "ok");
  EXPECT_EQ(quiet->GetMacroCategoryObject("dev", "fail"), failing);
  EXPECT_EQ(quiet->GetMacroCategoryObject("dev", "none"), nullptr);
}

TEST(MacroFile, KeepsTheFactoryFlag) {
  EXPECT_TRUE(CMacroFile("simboard", true, false).Flag());
  EXPECT_FALSE(CMacroFile("simboard", false, false).Flag());
}

TEST(CommandBase, LayoutAndCopies) {
  static const char category[] = "c";
  CFakeCommand command(category, "p", true, false, "ns");
  const auto* bytes = reinterpret_cast<const unsigned char*>(&command);
  // Pins the category pointer at offset 8 and the two flags at 24 and 25. Comparing the address,
  // not the text, shows that the name isn't copied, so it must outlive the command.
  EXPECT_EQ(*reinterpret_cast<const char* const*>(bytes + 8), category);
  EXPECT_EQ(bytes[24], 1);
  EXPECT_EQ(bytes[25], 0);
  EXPECT_EQ(command.GetMacroCategoryObject("c", "p"), nullptr);
}

}  // namespace
