/*
 * Checks how macro values are resolved for reading, how arrays grow when an element is assigned,
 * and that copies share nothing with their source. Each test builds values by hand and passes them
 * with a variable table straight to the functions, so no macro is parsed or run. The error texts
 * are compared letter by letter, odd spelling included, so rewording one in the engine breaks
 * these tests.
 */
#include <gtest/gtest.h>

#include "runtime/CMacroStatementAssign.h"
#include "values/CMacroCommonValue.h"
#include "ArrayValue.h"

namespace {

using V = CMacroCommonValue;

// The class has no factory for array elements, so this takes a variable, whose m_text already
// holds the name, and changes its type.
V Element(const char* name, std::vector<V> subscripts) {
  V value = V::Variable(name);
  value.m_type = eMacroValueElement;
  value.m_elements = std::move(subscripts);
  return value;
}

std::string ResolveError(const V& value, const CMacroVariableTable& table) {
  const V* resolved = nullptr;
  std::string error;
  EXPECT_FALSE(ResolveMacroValue(value, table, resolved, error));
  return error;
}

TEST(MacroValues, ResolutionMessagesNameThePath) {
  CMacroVariableTable table;
  table["n"] = V::Integer(5);
  table["a"] = Array({V::Integer(1), Array({V::Integer(1), V::Integer(2), V::Integer(3)})});
  table["f"] = V::Floating(1.0);
  // This statement has never run, so its result has no readable type and resolving a reference to
  // it fails.
  CMacroStatementAssign notRun;
  EXPECT_EQ(ResolveError(V::Variable("x"), table), "Didn't define valiable name[x]");
  EXPECT_EQ(ResolveError(Element("n", {V::Integer(2)}), table), "Valiable name(n[2]) isn't array, or not exist elements.");
  // Subscripts are shown unsigned, so -1 appears as 4294967295 and fails as past the end.
  EXPECT_EQ(ResolveError(Element("a", {V::Integer(-1)}), table), "Valiable name(a[4294967295]) isn't exist elements.");
  EXPECT_EQ(ResolveError(Element("a", {V::Integer(1), V::Integer(5)}), table), "Valiable name(a[1][5]) isn't exist elements.");
  EXPECT_EQ(ResolveError(Element("a", {V::Variable("f")}), table), "Array subscript isn't integer.");
  EXPECT_EQ(ResolveError(V::Reference(nullptr), table), "value is null.");
  EXPECT_EQ(ResolveError(V::Reference(&notRun), table), "invalied destination value in assign statement.");

  const V* resolved = nullptr;
  std::string error;
  table["i"] = V::Integer(1);
  // With i = 1 and a[0] = 1, a[i][a[0]] means a[1][1], the 2 in the inner array.
  ASSERT_TRUE(ResolveMacroValue(Element("a", {V::Variable("i"), Element("a", {V::Integer(0)})}), table, resolved, error));
  EXPECT_EQ(resolved->m_int, 2);
}

TEST(MacroValues, ArraysGrowOnAssignmentWithinTheCap) {
  V fresh;
  // Writing index 3 into an empty value pads 0 to 2 with integer 0 and appends the 9, which gives
  // four elements.
  SetArrayElement(fresh, 3, V::Integer(9));
  ASSERT_EQ(fresh.m_elements.size(), 4u);
  EXPECT_EQ(fresh.m_elements[0].m_type, eMacroValueInteger);
  EXPECT_EQ(fresh.m_elements[3].m_int, 9);

  CMacroVariableTable table;
  V b;
  const V five = V::Integer(5);
  // The first subscript makes b two elements long; the second turns the filler in b[1] into an
  // array of three.
  ASSERT_TRUE(AssignArrayElement(b, table, Element("b", {V::Integer(1), V::Integer(2)}), &five));
  ASSERT_EQ(b.m_elements.size(), 2u);
  EXPECT_EQ(b.m_elements[1].m_elements.size(), 3u);
  EXPECT_EQ(b.m_elements[1].m_elements[2].m_int, 5);

  V five_elements = Array({V::Integer(1), V::Integer(2), V::Integer(3), V::Integer(4), V::Integer(5)});
  // The array is passed in directly and the name "c" isn't looked up, so the empty table is
  // enough. An index in range overwrites in place and keeps the size at 5.
  ASSERT_TRUE(AssignArrayElement(five_elements, table, Element("c", {V::Integer(0)}), &five));
  EXPECT_EQ(five_elements.m_elements.size(), 5u);
  EXPECT_EQ(five_elements.m_elements[4].m_int, 5);

  V capped;
  // The cap is exclusive: 1048576 is refused, and 1048575 below is the largest index accepted.
  // Each refusal comes before any growth, so the value keeps its type None.
  EXPECT_FALSE(AssignArrayElement(capped, table, Element("d", {V::Integer(kMaxAssignedArrayIndex)}), &five));
  EXPECT_FALSE(AssignArrayElement(capped, table, Element("d", {V::Integer(-1)}), &five));
  EXPECT_FALSE(AssignArrayElement(capped, table, Element("d", {V::Floating(1.0)}), &five));
  EXPECT_EQ(capped.m_type, eMacroValueNone);
  ASSERT_TRUE(AssignArrayElement(capped, table, Element("d", {V::Integer(kMaxAssignedArrayIndex - 1)}), &five));
}

TEST(MacroValues, CopiesAreDeep) {
  V original = Array({Array({V::Integer(1)}), V::String("s")});
  V copy = original;
  copy.m_elements[0].m_elements[0] = V::Integer(7);
  EXPECT_EQ(original.m_elements[0].m_elements[0].m_int, 1);

  // Each type keeps its own payload; an array element keeps its subscripts.
  CMacroVariableTable table;
  table["a"] = Array({V::Integer(4), Array({V::Floating(2.5)})});
  const V element = Element("a", {V::Integer(1), V::Integer(0)});
  const V originals[] = {V::Integer(-3), V::Floating(-0.5), V::String("text"), V::Bool(true), V::Reference(nullptr), element};
  // Building the vector from const values runs the copy constructor once per type, so a type that
  // CopyFrom doesn't handle would lose its payload here.
  const std::vector<V> copies(std::begin(originals), std::end(originals));
  EXPECT_EQ(copies[0].m_int, -3);
  EXPECT_EQ(copies[1].m_float, -0.5);
  EXPECT_EQ(copies[2].m_text, "text");
  EXPECT_TRUE(copies[3].m_bool);
  EXPECT_EQ(copies[4].m_reference, nullptr);
  const V* resolved = nullptr;
  std::string error;
  // The copied element still needs the table: a[1][0] leads to 2.5 only if both name and
  // subscripts were copied.
  ASSERT_TRUE(ResolveMacroValue(copies[5], table, resolved, error)) << error;
  EXPECT_EQ(resolved->m_float, 2.5);
}

}  // namespace
