/*
 * Tests that an Item round-trips between its variant value, its "kind:rest" id text and JSON,
 * where an Item is written as nothing but its id string. The helper madeItem turns a raw
 * Item::Value into an Item through Item::make, so the tables can list plain values. The other
 * tests fix how ids are parsed, which values the constructors refuse because their id would not
 * parse back, how decoding errors are worded, and that equality, hashing and ordering treat a
 * composed and a decomposed accented letter as the same text.
 */
#include "core/episodes/Item.hpp"

#include "support/Printers.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {

namespace {

// Throws instead of asserting so that it can be used inside expressions; a refused value shows up
// as an exception that the test framework reports as a failure.
Item madeItem(Item::Value value) {
    auto item = Item::make(std::move(value));
    if (!item) {
        throw std::logic_error("test item refused");
    }
    return *item;
}

// The cases put colons right after the kind and inside paths, titles and URLs, so the test checks
// that everything after the kind is kept exactly as written.
TEST(Item, EveryItemItsConstructorsMakeReadsBackFromItsIdAndJSON) {
    const struct {
        Item::Value value;
        std::string id;
    } cases[] = {
        {Item::App{"com.apple.Safari"}, "app:com.apple.Safari"},
        {Item::App{":x"}, "app::x"},
        {Item::Document{"/Users/me/Week 3: notes.pdf"}, "document:/Users/me/Week 3: notes.pdf"},
        {Item::Document{"::"}, "document:::"},
        {Item::Note{"com.apple.Notes", "Week 3: vectors"}, "note:com.apple.Notes:Week 3: vectors"},
        {Item::Note{"com.apple.Notes", ":leading"}, "note:com.apple.Notes::leading"},
        {Item::Page{"https://example.com:8443/a?b=c#d"}, "page:https://example.com:8443/a?b=c#d"},
        {Item::Page{"https://caf\u00E9.example/"}, "page:https://caf\u00E9.example/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const Item item = madeItem(c.value);
        EXPECT_EQ(item.id(), c.id);
        EXPECT_EQ(Item::fromId(item.id()), item);
        // The JSON form is only the id as a JSON string, with no object around it.
        EXPECT_EQ(json::encodeRecord(item), json::encode(json::Value(c.id)));
        EXPECT_EQ(json::decodeRecord<Item>(json::encodeRecord(item)), item);
        // The numeric value of kind() must equal the index of the alternative held in the variant,
        // so the enum and the variant have to list their kinds in the same order.
        EXPECT_EQ(static_cast<std::size_t>(item.kind()), c.value.index());
    }
}

// Per the table, leading colons before the kind are skipped (":app:x" is App "x"), and so are
// leading colons before a note's app id ("note::a:b" is Note a, b). After that split, colons
// belong to the value ("app::x" is App ":x", "note:a::b" has title ":b"). Empty values, unknown or
// differently cased kinds, and leading spaces are refused.
TEST(Item, ParsesIdsSplittingOnceAfterTheKind) {
    const struct {
        const char* id;
        std::optional<Item::Value> expected;
    } cases[] = {
        {"note:com.apple.Notes:Week 3: vectors", Item::Note{"com.apple.Notes", "Week 3: vectors"}},
        {"app::x", Item::App{":x"}},
        {":app:x", Item::App{"x"}},
        {"::page:https://x", Item::Page{"https://x"}},
        {"note::a:b", Item::Note{"a", "b"}},
        {"note:a::b", Item::Note{"a", ":b"}},
        {"app:", std::nullopt},
        {"app", std::nullopt},
        {"app::", Item::App{":"}},
        {"note:com.apple.Notes", std::nullopt},
        {"note:com.apple.Notes:", std::nullopt},
        {"note:", std::nullopt},
        {"App:com.apple.Notes", std::nullopt},
        {"file:/tmp/a", std::nullopt},
        {"", std::nullopt},
        {":", std::nullopt},
        {" app:x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto parsed = Item::fromId(c.id);
        if (c.expected) {
            ASSERT_TRUE(parsed.has_value());
            // Comparing against a constructed item also checks that every accepted id names a
            // value the constructors would allow.
            EXPECT_EQ(*parsed, madeItem(*c.expected));
        } else {
            EXPECT_FALSE(parsed.has_value());
        }
    }
}

// Each refusal covers a value whose id would be empty after the kind or would split in a different
// place when read back.
TEST(Item, ConstructorsRefuseItemsWhoseIdWouldNotReadBack) {
    EXPECT_FALSE(Item::app(""));
    EXPECT_FALSE(Item::document(""));
    EXPECT_FALSE(Item::page(""));
    EXPECT_FALSE(Item::note("", "Week 3"));
    EXPECT_FALSE(Item::note("com.apple.Notes", ""));
    // "note:a:b:c" would read back as app a with title b:c.
    EXPECT_FALSE(Item::note("a:b", "c"));
    // The id "note::a:c" would read back with the leading colon skipped, as app a.
    EXPECT_FALSE(Item::note(":a", "c"));
    // make applies the same checks as the named constructors.
    EXPECT_FALSE(Item::make(Item::Note{"", ""}));
    // A colon in the title is harmless, because the id splits only at the first colon after the
    // app id.
    EXPECT_TRUE(Item::note("a", "b:c"));
}

// These inputs are valid JSON strings holding ids that do not parse, and the error names the id.
TEST(Item, DecodingFailsForMalformedIdsAndNonStrings) {
    for (const char* text : {R"("app:")", R"("note:com.apple.Notes:")", R"("app")", R"("file:/tmp/a")"}) {
        // The raw id is taken from the JSON text so that the expected message holds the unquoted
        // string.
        const std::string id = json::parse(text).get<std::string>();
        try {
            json::decodeRecord<Item>(text);
            ADD_FAILURE() << text << " decoded";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(std::string(error.what()), "Not an Item: " + id);
        }
    }
    // Values that are not strings, including an object with an id field and an array, must fail
    // with a different error than the one for a bad id.
    for (const char* text : {"42", R"({"id":"app:x"})", "null", "true", R"(["app:x"])"}) {
        try {
            json::decodeRecord<Item>(text);
            ADD_FAILURE() << text << " decoded";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(std::string(error.what()).find("Not an Item"), std::string::npos) << error.what();
        }
    }
    // One bad id spoils the whole list, which is why nothing may write one.
    EXPECT_THROW(json::decodeValue<std::vector<Item>>(json::parse(R"(["app:a","app:"])")),
                 json::DecodingError);
}

TEST(Item, ListsEncodeAsArraysOfIdsWithPlainSlashes) {
    const std::vector<Item> items = {*Item::app("com.apple.Notes"), *Item::page("https://x.example/a/b")};
    const std::string text = json::encode(json::encodeValue(items));
    // The slashes come out unescaped, although JSON would also allow "\/".
    EXPECT_EQ(text, R"(["app:com.apple.Notes","page:https://x.example/a/b"])");
    EXPECT_EQ(json::decodeValue<std::vector<Item>>(json::parse(text)), items);
}

TEST(Item, EqualityHashingAndOrderTreatTextAsUnicode) {
    const Item composed = *Item::document("/tmp/caf\u00E9.txt");
    const Item decomposed = *Item::document("/tmp/cafe\u0301.txt");
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<Item>{}(composed), std::hash<Item>{}(decomposed));
    // The ordering is weak because texts with different bytes can be equivalent.
    EXPECT_EQ(composed <=> decomposed, std::weak_ordering::equivalent);

    EXPECT_NE(*Item::app("x"), *Item::page("x"));
    EXPECT_NE(*Item::note("a", "b"), *Item::note("a", "B"));
    EXPECT_NE(*Item::note("a", "bc"), *Item::note("ab", "c"));

    const std::unordered_set<Item> set = {composed, decomposed, *Item::app("x"), *Item::page("x")};
    // Four inserted items become three because the two spellings of the document path collapse
    // into one.
    EXPECT_EQ(set.size(), 3u);

    // Ascending id text: the kind prefix first, then Unicode order of the rest.
    std::vector<Item> items = {*Item::page("a"), *Item::note("n", "t"), *Item::app("z\u00E9"),
                               *Item::app("zf"), *Item::document("/a"), *Item::app("Z")};
    // Code point order puts "Z" before "zf", and "zf" before "zé", because f (U+0066) is below é
    // (U+00E9).
    std::sort(items.begin(), items.end());
    std::vector<std::string> ids;
    for (const Item& item : items) {
        ids.push_back(item.id());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"app:Z", "app:zf", "app:z\u00E9", "document:/a", "note:n:t",
                                             "page:a"}));
}

} // namespace
} // namespace ostrel
