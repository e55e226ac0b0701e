#pragma once

// Characters that ICU's formats put into texts and that tests spell out.

#include <string>

namespace ostrel::test {

// The narrow no-break space between a time and its day period in English ("9:30 AM").
inline const std::string nnbsp = "\u202F";

} // namespace ostrel::test
