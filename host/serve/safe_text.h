// Text from requests and module files made safe to show and to send.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace gauge::serve {

// `bytes` as one line of valid UTF-8: well-formed UTF-8 sequences stay as
// they are; a byte outside one, and a control byte (NUL, newline, DEL),
// becomes \xNN.
std::string ShownText(std::string_view bytes);

// `value` serialized, any invalid UTF-8 in its strings replaced (U+FFFD),
// so that text from a module or a request cannot make it throw.
std::string JsonText(const nlohmann::json& value);

}  // namespace gauge::serve
