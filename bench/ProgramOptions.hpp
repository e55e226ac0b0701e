#pragma once

#include <charconv>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace ostrel::bench {

// The options of the measuring programs that are not Google Benchmarks (bench_idle,
// bench_realwindows): every option takes one value, "--name VALUE".

// Calls take(option, value) for each pair; throws std::invalid_argument for an option without value.
inline void forEachOption(int argc, char** argv,
                          const std::function<void(const std::string&, const std::string&)>& take) {
    for (int index = 1; index < argc; ++index) {
        const std::string option = argv[index];
        if (index + 1 >= argc) throw std::invalid_argument(option + " needs a value");
        take(option, argv[++index]);
    }
}

// text read whole as a number above zero; what names it in the error ("whole number", ...).
template <class Number>
Number positive(const std::string& text, const std::string& option, const std::string& what) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value > 0)) {
        throw std::invalid_argument(option + " takes a positive " + what + ", not \"" + text + "\"");
    }
    return value;
}

} // namespace ostrel::bench
