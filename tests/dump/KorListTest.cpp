// The decoded lists: find by key gives the first item of that key, also when items are added after a
// lookup has built the index, and copies and moves keep the items and their lookups right.
#include <gtest/gtest.h>

#include <utility>

#include "testprog/dump/KorDumpItems.h"

namespace cronal::tst {
namespace {

TKorTextRec Text(uint32_t address, uint32_t mac) {
    TKorTextRec t;
    t.Address = address;
    t.MacNumber = mac;
    return t;
}

TEST(KorListTest, FindGivesTheFirstItemOfAKeyBeforeAndAfterLaterAdditions) {
    TKorTextItems texts;
    EXPECT_EQ(texts.Find(5), nullptr);  // an empty list, index built on it
    texts.Add(Text(30, 1));
    texts.Add(Text(10, 2));
    texts.Add(Text(30, 3));  // same key: the first one stays the one found
    ASSERT_NE(texts.Find(30), nullptr);
    EXPECT_EQ(texts.Find(30)->MacNumber, 1u);
    EXPECT_EQ(texts.IndexOf(10), 1u);

    // Added after the lookups: below, between and above the keys there, and a repeated key.
    const std::pair<uint32_t, uint32_t> later[] = {{5, 4}, {20, 5}, {40, 6}, {10, 7}};
    for (auto [address, mac] : later) texts.Add(Text(address, mac));
    for (auto [address, mac] : {std::pair<uint32_t, uint32_t>{5, 4}, {10, 2}, {20, 5}, {30, 1}, {40, 6}}) {
        const TKorTextRec* t = texts.Find(address);
        ASSERT_NE(t, nullptr) << address;
        EXPECT_EQ(t->MacNumber, mac) << address;
    }
    EXPECT_EQ(texts.Find(25), nullptr);
    EXPECT_EQ(texts.Count(), 7u);

    texts.Clear();
    EXPECT_EQ(texts.Find(30), nullptr);
    texts.Add(Text(30, 9));
    EXPECT_EQ(texts.Find(30)->MacNumber, 9u);
}

TEST(KorListTest, CopiesAndMovesKeepItemsAndLookups) {
    TKorDocuments docs;
    TKorDocument d;
    d.MacNumber = 7;
    d.Texts.Add(Text(100, 8));
    docs.Add(d);
    d.MacNumber = 9;
    d.Texts.Clear();
    docs.Add(d);
    ASSERT_NE(docs.Find(7), nullptr);

    TKorDocuments copy(docs);
    docs.Clear();
    EXPECT_EQ(docs.Find(7), nullptr);
    ASSERT_NE(copy.Find(7), nullptr);
    EXPECT_EQ(copy.Find(7)->Texts.Find(100)->MacNumber, 8u);
    EXPECT_EQ(copy.Find(9)->Texts.Count(), 0u);

    TKorDocuments moved(std::move(copy));
    EXPECT_EQ(copy.Count(), 0u);  // NOLINT: a moved-from list is empty
    EXPECT_EQ(copy.Find(7), nullptr);
    EXPECT_EQ(moved.Count(), 2u);
    EXPECT_EQ(moved.Find(9)->MacNumber, 9u);

    TKorDocuments assigned;
    assigned.Add(d);
    assigned = moved;
    EXPECT_EQ(assigned.Count(), 2u);
    EXPECT_EQ(assigned.Find(7)->Texts.Count(), 1u);
}

}  // namespace
}  // namespace cronal::tst
