// The decoded lists: find by key gives the first item of that key, in key order or not and after
// changes; copies and moves keep the items and their lookups right; the lines and texts of documents
// held in a list of documents outlive nothing they depend on.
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

TKorDocItem Line(uint8_t department, uint32_t amount) {
    ByteString rec(16, '\0');
    rec[0] = 1;
    rec[1] = static_cast<char>(department);
    for (int i = 0; i < 4; ++i) rec[2 + i] = static_cast<char>((amount >> (8 * i)) & 0xFF);
    return TKorDocItem::FromRecord(rec);
}

TKorDocument Document(uint32_t mac, int lines) {
    TKorDocument d;
    d.MacNumber = mac;
    d.Total = mac * 10;
    for (int i = 0; i < lines; ++i) d.Items.Add(Line(static_cast<uint8_t>(i + 1), mac * 100 + i));
    d.Texts.Add(Text(mac * 2, mac + 1));
    return d;
}

// Every line and text of the document is the one Document(mac, lines) made.
void ExpectDocument(const TKorDocument& d, uint32_t mac, int lines) {
    EXPECT_EQ(d.MacNumber, mac);
    EXPECT_EQ(d.Total, mac * 10);
    ASSERT_EQ(d.Items.Count(), static_cast<size_t>(lines)) << mac;
    for (int i = 0; i < lines; ++i) {
        EXPECT_EQ(d.Items.Items(i).Kind(), 1);
        EXPECT_EQ(d.Items.Items(i).Department(), i + 1);
        EXPECT_EQ(d.Items.Items(i).Amount(), mac * 100 + i);
    }
    ASSERT_EQ(d.Texts.Count(), 1u);
    EXPECT_EQ(d.Texts.Items(0).MacNumber, mac + 1);
}

TEST(KorListTest, DocumentsTakenOutOfTheirListKeepTheirLinesAfterTheListIsGone) {
    TKorDocument copied, moved;
    {
        TKorDocuments docs;
        docs.Reserve(2);
        for (uint32_t mac = 1; mac <= 40; ++mac) docs.Add(Document(mac, static_cast<int>(mac % 5)));  // past the room
        copied = docs.Items(3);
        moved = std::move(docs.Items(7));
        for (uint32_t mac = 1; mac <= 40; ++mac) {
            if (mac == 8) continue;
            ExpectDocument(*docs.Find(mac), mac, static_cast<int>(mac % 5));
        }
    }
    ExpectDocument(copied, 4, 4);
    ExpectDocument(moved, 8, 3);
}

TEST(KorListTest, ChangingTheListsOfAHeldDocument) {
    TKorDocuments docs;
    for (uint32_t mac = 1; mac <= 3; ++mac) docs.Add(Document(mac, 2));
    TKorDocument& d = docs.Items(1);
    d.Items.Add(Line(9, 999));  // grows out of its shared room; the neighbours stay as they were
    d.Texts.Items(0).Address = 1;
    d.Texts.Add(Text(0, 77));
    ASSERT_EQ(d.Items.Count(), 3u);
    EXPECT_EQ(d.Items.Items(0).Amount(), 200u);
    EXPECT_EQ(d.Items.Items(2).Amount(), 999u);
    EXPECT_EQ(d.Texts.Find(1)->MacNumber, 3u);  // changed key, found
    EXPECT_EQ(d.Texts.Find(0)->MacNumber, 77u);
    ExpectDocument(docs.Items(0), 1, 2);
    ExpectDocument(docs.Items(2), 3, 2);

    // A document added from its own list, while the list has to grow.
    for (int i = 0; i < 20; ++i) docs.Add(docs.Items(0));
    EXPECT_EQ(docs.Count(), 23u);
    ExpectDocument(docs.Items(22), 1, 2);
    docs.Items(1) = docs.Items(2);  // assigned from the list: a copy
    ExpectDocument(docs.Items(1), 3, 2);

    TKorDocuments copy = docs;
    docs.Clear();
    ExpectDocument(copy.Items(1), 3, 2);
    ExpectDocument(copy.Items(22), 1, 2);
}

TEST(KorListTest, CopiesOfATextShareItsBytesAndChangeAlone) {
    TKorTextRec a = Text(1, 1);
    a.Text = ByteString("\xCF\xF0\xE8\xE2\xE5\xF2", 6);
    TKorTextRec b = a;
    EXPECT_EQ(b.Text.data(), a.Text.data());
    b.Text = "other";
    EXPECT_EQ(a.Text, ByteString("\xCF\xF0\xE8\xE2\xE5\xF2", 6));
    EXPECT_EQ(b.Text, "other");
    TKorTextRec c = std::move(a);
    EXPECT_TRUE(a.Text.empty());  // NOLINT: a moved-from text is empty
    EXPECT_EQ(c.Text.size(), 6u);
    EXPECT_EQ(TKorText(ByteString()).data()[0], '\0');
}

}  // namespace
}  // namespace cronal::tst
