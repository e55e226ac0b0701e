#include "core/foundation/Json.hpp"

#include "core/foundation/Utf8.hpp"

#include <charconv>
#include <cmath>

namespace ostrel::json {

namespace {

const std::string& tooDeep() {
    static const std::string text = "nested deeper than " + std::to_string(maxDepth) + " levels";
    return text;
}

class Writer {
public:
    explicit Writer(EncodeOptions options) : options_(options) {}

    void write(const Value& value, int depth) {
        switch (value.type()) {
        case Value::value_t::null:
            out_ += "null";
            break;
        case Value::value_t::boolean:
            out_ += value.get<bool>() ? "true" : "false";
            break;
        case Value::value_t::number_integer:
            appendNumber(value.get<std::int64_t>());
            break;
        case Value::value_t::number_unsigned:
            appendNumber(value.get<std::uint64_t>());
            break;
        case Value::value_t::number_float:
            writeDouble(value.get<double>());
            break;
        case Value::value_t::string:
            writeString(value.get_ref<const std::string&>());
            break;
        case Value::value_t::array:
            writeArray(value, depth);
            break;
        case Value::value_t::object:
            writeObject(value, depth);
            break;
        case Value::value_t::binary:
        case Value::value_t::discarded:
            throw EncodingError("value has no JSON form");
        }
    }

    std::string take() { return std::move(out_); }

private:
    template <class N>
    void appendNumber(N number) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        out_.append(buffer, result.ptr);
    }

    void writeDouble(double number) {
        if (!std::isfinite(number)) {
            throw EncodingError("non-finite number cannot be encoded");
        }
        // Shortest round-trip text; integral values come out without a fraction ("1440"). A
        // negative zero keeps one ("-0.0"): "-0" reads back as the integer 0 and would lose its sign.
        if (number == 0 && std::signbit(number)) {
            out_ += "-0.0";
            return;
        }
        appendNumber(number);
    }

    void writeString(const std::string& text) {
        if (!isValidUtf8(text)) {
            throw EncodingError("text is not valid UTF-8");
        }
        out_ += '"';
        for (const char c : text) {
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '/':
                out_ += options_.escapeSlashes ? "\\/" : "/";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out_ += "\\u00";
                    out_ += hex[(c >> 4) & 0xF];
                    out_ += hex[c & 0xF];
                } else {
                    out_ += c;
                }
            }
        }
        out_ += '"';
    }

    void newline(int depth) {
        if (options_.pretty) {
            out_ += '\n';
            out_.append(static_cast<std::size_t>(depth) * 2, ' ');
        }
    }

    // depth counts the containers around this one, so this one is level depth + 1.
    void enter(int depth) {
        if (depth >= maxDepth) {
            throw EncodingError("value is " + tooDeep());
        }
    }

    void writeArray(const Value& array, int depth) {
        enter(depth);
        if (array.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const Value& element : array) {
            if (!first) {
                out_ += ',';
            }
            first = false;
            newline(depth + 1);
            write(element, depth + 1);
        }
        newline(depth);
        out_ += ']';
    }

    void writeObject(const Value& object, int depth) {
        enter(depth);
        if (object.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        // nlohmann's objects are std::maps: iteration is already in byte order of the keys.
        for (const auto& [key, element] : object.items()) {
            if (!first) {
                out_ += ',';
            }
            first = false;
            newline(depth + 1);
            writeString(key);
            out_ += options_.pretty ? " : " : ":";
            write(element, depth + 1);
        }
        newline(depth);
        out_ += '}';
    }

    EncodeOptions options_;
    std::string out_;
};

// Builds a document from nlohmann's parser as its own builder does (a repeated key keeps its last
// value), refusing it as an array or object opens past maxDepth. The parser keeps its own stack,
// but everything that walks the result recurses, so no value that deep may exist. (The parser's
// callback could count the depth too, at about half again the time of every parse.)
class DocumentBuilder {
public:
    using number_integer_t = Value::number_integer_t;
    using number_unsigned_t = Value::number_unsigned_t;
    using number_float_t = Value::number_float_t;
    using string_t = Value::string_t;
    using binary_t = Value::binary_t;

    explicit DocumentBuilder(Value& root) : root_(root) {}

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(number_integer_t value) { return place(value); }
    bool number_unsigned(number_unsigned_t value) { return place(value); }
    bool number_float(number_float_t value, const string_t&) { return place(value); }
    bool string(string_t& value) { return place(std::move(value)); }
    bool binary(binary_t& value) { return place(Value::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Value::object()); }
    bool key(string_t& key) {
        member_ = &(*open_.back())[std::move(key)];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const Value::exception& error) {
        throw DecodingError(std::string("not valid JSON: ") + error.what());
    }

private:
    // The new value's place: the root, the end of the open array or the member just named. A
    // container stays where it was put while it is open, since nothing is added to its parent until
    // it closes.
    Value& put(Value value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return root_;
        }
        Value& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return container.back();
        }
        *member_ = std::move(value);
        return *member_;
    }

    bool place(Value value) {
        put(std::move(value));
        return true;
    }

    bool open(Value container) {
        if (open_.size() >= static_cast<std::size_t>(maxDepth)) {
            throw DecodingError("not valid JSON: " + tooDeep());
        }
        open_.push_back(&put(std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    Value& root_;
    std::vector<Value*> open_; // the arrays and objects not yet closed, outermost first
    Value* member_ = nullptr;  // the place of the object member whose key was read last
};

const char* typeName(const Value& value) {
    switch (value.type()) {
    case Value::value_t::null:
        return "null";
    case Value::value_t::boolean:
        return "a boolean";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
        return "a number";
    case Value::value_t::string:
        return "a string";
    case Value::value_t::array:
        return "an array";
    case Value::value_t::object:
        return "an object";
    default:
        return "an unknown value";
    }
}

} // namespace

std::string encode(const Value& value, EncodeOptions options) {
    Writer writer(options);
    writer.write(value, 0);
    return writer.take();
}

Value parse(std::string_view text) {
    // The parser takes a NUL for the end of its input, and a raw NUL is never valid JSON (inside a
    // string it must be escaped), so refuse it here rather than accept whatever came before it.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        throw DecodingError("not valid JSON: a NUL byte at offset " + std::to_string(nul));
    }
    Value root;
    DocumentBuilder builder(root);
    try {
        Value::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Value::exception& error) {
        throw DecodingError(std::string("not valid JSON: ") + error.what());
    }
    return root;
}

namespace detail {

void wrongType(const Value& value, const char* expected) {
    throw DecodingError(std::string("expected ") + expected + ", found " + typeName(value));
}

std::int64_t toInt64(const Value& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw DecodingError("number " + value.dump() + " is out of range");
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 is exactly representable; anything at or past it does not fit.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0) {
            return static_cast<std::int64_t>(number);
        }
        throw DecodingError("number " + value.dump() + " is not an integer");
    }
    wrongType(value, "an integer");
}

double toDouble(const Value& value) {
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number)) {
            throw DecodingError("number is out of range");
        }
        return number;
    }
    if (value.is_number_integer()) {
        return value.is_number_unsigned() ? static_cast<double>(value.get<std::uint64_t>())
                                          : static_cast<double>(value.get<std::int64_t>());
    }
    wrongType(value, "a number");
}

} // namespace detail

ObjectReader::ObjectReader(const Value& value) : object_(value) {
    if (!value.is_object()) {
        detail::wrongType(value, "an object");
    }
}

const Value* ObjectReader::find(std::string_view key) const {
    const auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

bool ObjectReader::has(std::string_view key) const {
    return find(key) != nullptr;
}

Value caseObject(const std::string& name, Value values) {
    Value object = Value::object();
    object[name] = std::move(values);
    return object;
}

CaseMember readCase(const Value& value, std::initializer_list<std::string_view> caseNames) {
    if (!value.is_object()) {
        detail::wrongType(value, "an object");
    }
    // A member counts by its name alone, also when its value is null.
    const Value* found = nullptr;
    std::string_view foundName;
    std::size_t count = 0;
    for (const std::string_view name : caseNames) {
        if (const auto member = value.find(name); member != value.end()) {
            ++count;
            found = &*member;
            foundName = name;
        }
    }
    if (count != 1) {
        throw DecodingError("Invalid number of keys found, expected one.");
    }
    try {
        return {foundName, ObjectReader(*found)};
    } catch (const DecodingError& error) {
        throw DecodingError("\"" + std::string(foundName) + "\": " + error.what());
    }
}

} // namespace ostrel::json
