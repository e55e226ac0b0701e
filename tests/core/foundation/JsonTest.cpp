/*
 * Exercises the JSON layer both ways: encode turns a Value into compact text, or an indented form
 * on request, and parse and the record helpers read text back strictly. Sample shows how a record
 * type plugs in: fromJSON reads through an ObjectReader and toJSON writes through an ObjectWriter,
 * and encodeRecord, decodeRecord and tryDecodeRecord go through them. Decoding refuses wrong
 * types, text after the value, raw NUL bytes and nesting past maxDepth. Encoding refuses
 * non-finite numbers, bytes that are not UTF-8 and that same depth.
 */
#include "core/foundation/Json.hpp"
#include "support/NestedJson.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using json::Value;

// Record type used by encodeRecord and the decode helpers below through its fromJSON and toJSON;
// the defaulted equality lets decoded results be compared whole.
struct Sample {
    std::string name;
    std::optional<std::int64_t> count;
    std::vector<double> values;

    // name must be present and a string, count may be absent or null, and values falls back to
    // empty when absent or null, as the strict-decoding cases show.
    static Sample fromJSON(const Value& value) {
        const json::ObjectReader reader(value);
        return {reader.required<std::string>("name"), reader.optional<std::int64_t>("count"),
                reader.value<std::vector<double>>("values", {})};
    }
    // An empty count is left out of the object instead of being written as null.
    Value toJSON() const {
        return json::ObjectWriter().set("name", name).set("count", count).set("values", values).done();
    }
    friend bool operator==(const Sample&, const Sample&) = default;
};

TEST(Json, EncodesCompactSortedWithUnescapedSlashes) {
    const struct {
        Value value;
        std::string expected;
    } cases[] = {
        {Value{{"b", 1}, {"a", "x/y"}, {"B", true}}, R"({"B":true,"a":"x/y","b":1})"},
        {Value(1440.0), "1440"},
        {Value(-0.0), "-0.0"},
        {Value(0.1), "0.1"},
        {Value(1.5e300), "1.5e+300"},
        {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value("quote\" back\\ tab\t nl\n bell\x07 é"), R"("quote\" back\\ tab\t nl\n bell\u0007 é")"},
        {Value::array(), "[]"},
        {Value::object(), "{}"},
        {Value{{"z", Value::array({1, 2})}, {"a", Value::object()}}, R"({"a":{},"z":[1,2]})"},
        {Value(nullptr), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::encode(c.value), c.expected);
    }
    // escapeSlashes turns on the \/ form that the default leaves out.
    EXPECT_EQ(json::encode(Value("a/b"), {.escapeSlashes = true}), R"("a\/b")");
}

TEST(Json, PrettyFormIndentsTwoSpacesOneKeyALine) {
    const Value value{{"b", Value::array({1})}, {"a", Value::object()}};
    // Pretty output sorts keys the same way, puts a space on each side of the colon and keeps
    // empty containers on one line.
    EXPECT_EQ(json::encode(value, {.pretty = true}), "{\n  \"a\" : {},\n  \"b\" : [\n    1\n  ]\n}");
}

TEST(Json, RefusesNonFiniteNumbersAndInvalidText) {
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        // NaN and both infinities have no JSON spelling, so encode throws even when they sit
        // inside an object.
        EXPECT_THROW(json::encode(Value{{"x", bad}}), json::EncodingError);
    }
    // A lone 0xFF byte is not UTF-8, so a string holding it is refused too.
    EXPECT_THROW(json::encode(Value(std::string("\xFF"))), json::EncodingError);
}

TEST(Json, RecordsRoundTripAndLeaveOutAbsentOptionals) {
    const Sample full{"n/a", 3, {1.0, 2.5}};
    // 2.5 keeps its fraction and 1.0 prints as 1, which still decodes back to an equal Sample.
    EXPECT_EQ(json::encodeRecord(full), R"({"count":3,"name":"n/a","values":[1,2.5]})");
    EXPECT_EQ(json::decodeRecord<Sample>(json::encodeRecord(full)), full);
    EXPECT_EQ(json::encodeRecord(Sample{"x", std::nullopt, {}}), R"({"name":"x","values":[]})");
}

TEST(Json, DecodingIsStrict) {
    const struct {
        const char* text;
        // An empty expected result means the text must be refused. Unknown keys are skipped
        // however deep they nest, and 2.0 reads as the integer 2, while 1.5, 2^63, a bool or a
        // string for count all fail.
        std::optional<Sample> expected;
    } cases[] = {
        {R"({"name":"a"})", Sample{"a", std::nullopt, {}}},
        {R"({"name":"a","count":null,"values":null})", Sample{"a", std::nullopt, {}}},
        {R"({"name":"a","unknown":{"deep":[1]}})", Sample{"a", std::nullopt, {}}},
        {R"({"name":"a","count":2.0,"values":[1]})",
         Sample{"a", 2, {1.0}}},                                       // integral float reads as integer
        {R"({"count":1})", std::nullopt},                              // missing required
        {R"({"name":null})", std::nullopt},                            // null required
        {R"({"name":1})", std::nullopt},                               // number for text
        {R"({"name":"a","count":true})", std::nullopt},                // no bool to integer
        {R"({"name":"a","count":"1"})", std::nullopt},                 // no text to integer
        {R"({"name":"a","count":1.5})", std::nullopt},                 // no fraction to integer
        {R"({"name":"a","count":9223372036854775808})", std::nullopt}, // past int64
        {R"({"name":"a","values":[true]})", std::nullopt},             // no bool to double
        {R"({"name":"a","values":{}})", std::nullopt},
        {R"(["name"])", std::nullopt},
        {R"({"name":"a")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::tryDecodeRecord<Sample>(c.text), c.expected) << c.text;
    }
    // decodeRecord reports the same failure by throwing DecodingError where tryDecodeRecord
    // returns no value.
    EXPECT_THROW(json::decodeRecord<Sample>(R"({"name":1})"), json::DecodingError);
    // The whole text is one value: nothing may follow it, a NUL no more than anything else.
    using namespace std::string_literals;
    // Trailing junk, a NUL after the value, a raw NUL inside the string and a leading NUL are each
    // refused by the record decoder and by plain parse alike.
    for (const std::string& text : {R"({"name":"a"} junk)"s, "{\"name\":\"a\"}\0junk"s, "{\"name\":\"a\"}\0"s,
                                    "{\"name\":\"a\0\"}"s, "\0{\"name\":\"a\"}"s}) {
        EXPECT_EQ(json::tryDecodeRecord<Sample>(text), std::nullopt) << text.size();
        EXPECT_THROW(json::parse(text), json::DecodingError) << text.size();
    }
    EXPECT_EQ(json::tryDecodeRecord<Sample>(R"({"name":"a\u0000b"})"), (Sample{std::string("a\0b", 3), std::nullopt, {}}));
    EXPECT_EQ(json::decodeValue<int>(Value(2147483647)), 2147483647);
    // decodeValue checks the target type's range: 2147483647 fits int, one more throws.
    EXPECT_THROW(json::decodeValue<int>(Value(2147483648LL)), json::DecodingError);
}

TEST(Json, RefusesNulBytesAnywhere) {
    using namespace std::string_view_literals;
    for (const std::string_view text : {R"({"items":[]})"
                                        "\0junk"sv,
                                        "[1]\0"sv, "\"a\0b\""sv, "{\"a\":\0 1}"sv, "\0"sv}) {
        EXPECT_THROW(json::parse(text), json::DecodingError) << testing::PrintToString(std::string(text));
    }
}

TEST(Json, NestingUpToTheLimitReadsAndWritesAndOneLevelMoreIsRefused) {
    using test::nestedJsonText;
    // The 64 and 65 built into the cases below hold only while the limit stays 64.
    ASSERT_EQ(json::maxDepth, 64);
    // In the mixed case, 32 [{"": pairs make 64 levels, and one more [ in front of 32 {"":[ pairs
    // makes 65.
    const struct {
        const char* name;
        std::string deepest;  // 64 levels
        std::string tooDeep;  // 65
    } cases[] = {
        {"arrays", nestedJsonText("[", 64), nestedJsonText("[", 65)},
        {"arrays, the last empty", nestedJsonText("[", 64, ""), nestedJsonText("[", 65, "")},
        {"objects", nestedJsonText(R"({"a":)", 64), nestedJsonText(R"({"a":)", 65)},
        // An empty container at the bottom is a level of its own.
        {"objects, the last empty", nestedJsonText(R"({"a":)", 63, "{}"),
         nestedJsonText(R"({"a":)", 64, "{}")},
        {"arrays and objects in turn", nestedJsonText(R"([{"":)", 32, "null"),
         "[" + nestedJsonText(R"({"":[)", 32, "null") + "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value value;
        // ASSERT ends the whole test here, since the encode check below needs a parsed value.
        ASSERT_NO_THROW(value = json::parse(c.deepest));
        // Encoding the parsed value must give back the same text, so 64 levels also pass the
        // encoder.
        EXPECT_EQ(json::encode(value), c.deepest);
        // A try block instead of EXPECT_THROW lets the message be checked for the limit it names.
        try {
            json::parse(c.tooDeep);
            ADD_FAILURE() << "65 levels were read";
        } catch (const json::DecodingError& error) {
            EXPECT_NE(std::string(error.what()).find("nested deeper than 64 levels"), std::string::npos)
                << error.what();
        }
    }

    // The encoder counts the same way, whoever built the value.
    EXPECT_EQ(json::encode(test::nestedJsonArrays(64)), nestedJsonText("[", 64));
    EXPECT_THROW(json::encode(test::nestedJsonArrays(65)), json::EncodingError);
    // 64 arrays under an object key make 65 levels, and the pretty form counts them the same way.
    EXPECT_THROW(json::encode(Value{{"a", test::nestedJsonArrays(64)}}, {.pretty = true}),
                 json::EncodingError);
}

TEST(Json, AHundredKilobytesOfNestingIsRefusedWithoutRunningTheStackOut) {
    const std::size_t size = 100 * 1024;
    // With size 102400 the nested texts reach 51200 and 20480 levels, each far past 64, so the
    // parser must give up at the limit instead of descending through them all.
    for (const std::string& text : {std::string(size, '['), test::nestedJsonText("[", size / 2),
                                    test::nestedJsonText(R"({"a":)", size / 5)}) {
        EXPECT_THROW(json::parse(text), json::DecodingError) << text.substr(0, 16);
        // tryDecodeRecord turns the same refusal into no value rather than an exception.
        EXPECT_EQ(json::tryDecodeRecord<Sample>(text), std::nullopt);
    }
    // A value that deep built in memory is refused as soon as the encoder reaches the limit.
    EXPECT_THROW(json::encode(test::nestedJsonArrays(size)), json::EncodingError);
}

} // namespace
} // namespace ostrel
