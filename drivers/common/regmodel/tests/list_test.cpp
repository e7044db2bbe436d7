/*
 * Runs the owning list and the handle list through the same edits, then checks where they differ.
 * The owning list stores copies, so later changes to a source item do not reach it; the handle
 * list stores the given pointers, so the items must outlive their use. Item names joined in order
 * serve as a compact picture of the content. The unscoped ::CRegisterItemHandleList follows other
 * rules for adding and for bad indexes.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "regmodel/RegisterItemList.h"

namespace {

reg::CRegisterItem Named(const char* name)
{
    reg::CRegisterItem item;
    item.SetKind(reg::kRegisterLine);
    item.SetAttribute(reg::kVisible);
    item.SetName(name);
    return item;
}

std::string NamesOf(const reg::IRegisterItemList& list)
{
    std::string names;
    // The result of GetAt is used unchecked, so a handle list that Resize has filled up with nulls
    // must not be passed here.
    for (std::size_t i = 0; i < list.GetCount(); ++i) names += list.GetAt(i)->GetName(true).str();
    return names;
}

TEST(RegisterItemListTest, AddCopiesTheItem)
{
    reg::CRegisterItemList list;
    reg::CRegisterItem item = Named("a");
    EXPECT_TRUE(list.Add(&item));
    item.SetName("changed");
    EXPECT_EQ(NamesOf(list), "a");
    EXPECT_FALSE(list.Add(nullptr));
    reg::CRegisterItem hidden = Named("h");
    hidden.ResetAttribute(reg::kVisible);
    hidden.SetComment("c");
    list.Add(&hidden);
    EXPECT_EQ(list.GetAt(1)->GetName(false), "Reserve");
    EXPECT_EQ(list.GetAt(1)->GetComment(true), "c");
}

// The same edge list for the owning list and the handle list.
template <class List>
void CheckEdges(List& list, reg::CRegisterItem (&items)[5])
{
    for (int i = 0; i < 3; ++i) list.Add(&items[i]);
    EXPECT_TRUE(list.Insert(0, &items[3]));
    EXPECT_EQ(NamesOf(list), "dabc");
    // Index 5 lies past the end of four items, so the item is appended.
    EXPECT_TRUE(list.Insert(5, &items[4]));
    EXPECT_EQ(NamesOf(list), "dabce");
    // The count is one past the last index; removing there changes nothing.
    list.RemoveAt(list.GetCount());
    EXPECT_EQ(NamesOf(list), "dabce");
    list.RemoveAt(1);
    EXPECT_EQ(NamesOf(list), "dbce");
    EXPECT_EQ(list.GetAt(4), nullptr);
    list.Resize(2);
    EXPECT_EQ(NamesOf(list), "db");
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(RegisterItemListTest, EdgeListOfTheOwningList)
{
    reg::CRegisterItem items[5] = {Named("a"), Named("b"), Named("c"), Named("d"), Named("e")};
    reg::CRegisterItemList list;
    CheckEdges(list, items);
    // Growing the emptied owning list fills it with default items, not nulls.
    list.Resize(2);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetAt(1)->GetKind(), reg::kOtherLine);
    EXPECT_TRUE(list.GetAt(1)->GetName(true).IsEmpty());
}

TEST(RegisterItemListTest, EdgeListOfTheHandleList)
{
    reg::CRegisterItem items[5] = {Named("a"), Named("b"), Named("c"), Named("d"), Named("e")};
    reg::CRegisterItemHandleList list;
    CheckEdges(list, items);
    list.Add(&items[0]);
    EXPECT_EQ(list.GetAt(0), &items[0]);  // the handle itself
    // Growing the handle list adds null handles, which callers must expect from GetAt.
    list.Resize(3);
    EXPECT_EQ(list.GetAt(2), nullptr);
}

TEST(RegisterItemListTest, CopiesCarryItemsAndMultiInformation)
{
    reg::CRegisterItemList list;
    reg::CRegisterItem item = Named("a");
    list.Add(&item);
    list.m_info.name = "mode1";
    list.m_info.number = 3;
    const reg::CRegisterItemList copy = list;
    EXPECT_EQ(NamesOf(copy), "a");
    EXPECT_EQ(copy.m_info.name, "mode1");
    EXPECT_EQ(copy.m_info.number, 3u);
}

TEST(OlderHandleListTest, CannotAddAndChecksIndexes)
{
    reg::CRegisterItem item = Named("a");
    ::CRegisterItemHandleList list;
    EXPECT_FALSE(list.Add(&item));
    EXPECT_FALSE(list.Insert(0, &item));
    EXPECT_TRUE(list.IsEmpty());
    // Handles get in through AddHandle here, since Add and Insert return false and leave the list
    // empty.
    list.AddHandle(&item);
    EXPECT_EQ(list.GetAt(0), &item);
    try {
        // A bad index throws here, where the lists in reg return null.
        list.GetAt(1);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
    list.RemoveAt(5);  // out of range: harmless
    EXPECT_EQ(list.GetCount(), 1u);
    list.RemoveAt(0);
    EXPECT_TRUE(list.IsEmpty());
}

}  // namespace
