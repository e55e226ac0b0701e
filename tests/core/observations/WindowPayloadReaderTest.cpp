/*
 * Checks the direct window payload reader against the general JSON record decoding, one text at a
 * time. Each text goes to both WindowPayloadReader::window (or ::windows) and
 * json::tryDecodeRecord, and the test requires the expected presence from each and equal records
 * whenever the direct reader answers. A second test builds payloads with WindowPayload::make over
 * every mix of two bundles, an absent or present document, an absent or present frame and both
 * minimized values. It then requires the direct reader to return each payload, and the list of all
 * of them, from the text that toJSON().dump() writes.
 */
#include "core/observations/WindowPayloadReader.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// The direct reader against the general decoding, text by text: where the direct reader gives a
// record it is the general decoding's record; the writer's own shapes must be read directly (else
// the reader would gain nothing); anything else must be left to the general decoding, which then
// decides (a record, or nothing for a text that is no window payload).
enum class Direct { read, leftToGeneral };

TEST(WindowPayloadReader, ReadsTheWritersShapeAndLeavesEverythingElseToTheGeneralDecoding) {
    // A frame fragment with its keys in alphabetical order, spliced into one window case and one
    // list case so that both readers meet it inside a larger object.
    const std::string frame = R"("frame":{"height":1053,"width":960,"x":0,"y":27})";
    // Each row pairs a text with the expected outcome of both readers. The rows that must be read
    // directly cover member order, whitespace, escapes, an empty bundle and extreme integers. The
    // others cover a null member, an unknown key, a repeated key, a fractional frame member, a
    // missing or extra frame member, an integer one past the largest accepted, wrong types,
    // trailing text, two objects, embedded and trailing NUL characters, a list wrapper and empty
    // input.
    const struct {
        std::string text;
        Direct direct;
        bool decodes; // by the general decoding
    } windows[] = {
        {R"({"bundleID":"org.gnome.TextEditor","document":"/home/ana/notes.txt",)" + frame + "}", Direct::read, true},
        {R"({"bundleID":"a","title":"Caf\u00e9 \"list\"\n","minimized":true,"frame":{"x":-1920,"y":-5,"width":0,"height":9223372036854775807}})",
         Direct::read, true},
        {R"({"minimized":false,"bundleID":""})", Direct::read, true},
        {" {\"bundleID\" : \"a\" } \n", Direct::read, true},
        // Left to the general decoding, which reads them.
        {R"({"bundleID":"a","document":null})", Direct::leftToGeneral, true},
        {R"({"bundleID":"a","extra":[1,{"b":2}]})", Direct::leftToGeneral, true},
        {R"({"bundleID":"a","bundleID":"b"})", Direct::leftToGeneral, true},
        {R"({"bundleID":"a","frame":{"x":1.0,"y":2,"width":3,"height":4}})", Direct::leftToGeneral, true},
        {R"({"bundleID":"a","frame":{"x":1,"y":2,"width":3,"height":4,"depth":5}})", Direct::leftToGeneral, true},
        // Left to it, and no window payload.
        {R"({"bundleID":"a","frame":{"x":1,"y":2,"width":3}})", Direct::leftToGeneral, false},
        {R"({"bundleID":"a","frame":{"x":9223372036854775808,"y":2,"width":3,"height":4}})", Direct::leftToGeneral, false},
        {R"({"document":"/tmp/a"})", Direct::leftToGeneral, false},
        {R"({"bundleID":7})", Direct::leftToGeneral, false},
        {R"({"bundleID":"a","minimized":"yes"})", Direct::leftToGeneral, false},
        {R"({"bundleID":"a"} trailing)", Direct::leftToGeneral, false},
        {R"({"bundleID":"a"}{"bundleID":"b"})", Direct::leftToGeneral, false},
        {std::string(R"({"bundleID":"a)") + '\0' + R"("})", Direct::leftToGeneral, false},
        {std::string(R"({"bundleID":"a"})") + '\0', Direct::leftToGeneral, false},
        {"{\"bundleID\":\"\xff\"}", Direct::leftToGeneral, false},
        {R"({"windows":[{"bundleID":"a"}]})", Direct::leftToGeneral, false},
        {"[]", Direct::leftToGeneral, false},
        {"", Direct::leftToGeneral, false},
    };
    // Every row marked Direct::read also has decodes true, so the comparison below always has a
    // general record to compare against.
    for (const auto& [text, direct, decodes] : windows) {
        const auto read = WindowPayloadReader::window(text);
        const auto general = json::tryDecodeRecord<WindowPayload>(text);
        // Streaming the text into the expectation names the failing row, since the rows are not
        // otherwise labelled.
        EXPECT_EQ(read.has_value(), direct == Direct::read) << text;
        EXPECT_EQ(general.has_value(), decodes) << text;
        // Rows left to the general decoding only check presence; equality is required only where
        // the direct reader produced a record.
        if (read) {
            EXPECT_EQ(read, general) << text;
        }
    }

    // For lists, the direct reader takes an empty list and a list whose elements each use
    // different optional members. A repeated or extra top-level key is left to the general
    // decoding, which still reads it. A single bad element, a wrong type for the list, or a
    // missing list makes the text no list payload at all.
    const struct {
        std::string text;
        Direct direct;
        bool decodes;
    } lists[] = {
        {R"({"windows":[]})", Direct::read, true},
        {R"({"windows":[{"bundleID":"a",)" + frame + R"(},{"bundleID":"b","minimized":true},{"bundleID":"c","document":"/x"}]})",
         Direct::read, true},
        {R"({"windows":[{"bundleID":"a"}],"windows":[]})", Direct::leftToGeneral, true},
        {R"({"windows":[{"bundleID":"a"}],"front":"a"})", Direct::leftToGeneral, true},
        {R"({"windows":[{"bundleID":"a"},{"title":"no app"}]})", Direct::leftToGeneral, false},
        {R"({"windows":[{"bundleID":"a"},1]})", Direct::leftToGeneral, false},
        {R"({"windows":[[]]})", Direct::leftToGeneral, false},
        {R"({"windows":null})", Direct::leftToGeneral, false},
        {R"({"windows":{}})", Direct::leftToGeneral, false},
        {R"({})", Direct::leftToGeneral, false},
        {R"({"bundleID":"a"})", Direct::leftToGeneral, false},
        {R"([{"bundleID":"a"}])", Direct::leftToGeneral, false},
    };
    // The same two checks as for single windows, now through the list reader and the list record.
    for (const auto& [text, direct, decodes] : lists) {
        const auto read = WindowPayloadReader::windows(text);
        const auto general = json::tryDecodeRecord<WindowsPayload>(text);
        EXPECT_EQ(read.has_value(), direct == Direct::read) << text;
        EXPECT_EQ(general.has_value(), decodes) << text;
        if (read) {
            EXPECT_EQ(read, general) << text;
        }
    }
}

// What the window source writes is read directly, and as the general decoding reads it.
TEST(WindowPayloadReader, ReadsEveryPayloadTheWriterMakes) {
    // Two bundles, two documents, two frames and two flags give 16 payloads, so every optional
    // member appears both present and absent alongside every other.
    std::vector<WindowPayload> made;
    for (const char* bundle : {"com.apple.Notes", "org.mozilla.firefox"}) {
        for (const std::optional<std::string_view> document :
             {std::optional<std::string_view>(), std::optional<std::string_view>("file:///home/ana/My%20Essay.odt")}) {
            // The frame has a negative fractional coordinate, which the direct reader must accept
            // when it comes from the writer.
            for (const std::optional<Rect> frame : {std::optional<Rect>(), std::optional<Rect>(Rect{-10.5, 3, 800, 600})}) {
                for (const bool minimized : {false, true}) {
                    // The title carries an escaped quote and a non-ASCII character, so the
                    // writer's escaping goes through the direct reader on every payload.
                    made.push_back(WindowPayload::make(bundle, document, "Groceries \"\u00e9\"", frame, minimized));
                }
            }
        }
    }
    for (const WindowPayload& window : made) {
        // dump() produces the exact text the writer emits, so the reader is tested on real output
        // rather than on hand-written JSON.
        const std::string text = window.toJSON().dump();
        EXPECT_EQ(WindowPayloadReader::window(text), window) << text;
    }
    // All 16 payloads in one list, read back through the list reader and compared in order.
    const WindowsPayload list{made};
    EXPECT_EQ(WindowPayloadReader::windows(list.toJSON().dump()), list);
}

} // namespace
} // namespace ostrel
