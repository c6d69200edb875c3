// Text from requests and module files made safe to show (JSON is sent
// through JsonText(), which replaces what is not UTF-8).
#pragma once

#include <string>
#include <string_view>

namespace gauge::serve {

// `bytes` as one line of valid UTF-8: well-formed UTF-8 sequences stay as
// they are; a byte outside one, and a control byte (NUL, newline, DEL),
// becomes \xNN.
std::string ShownText(std::string_view bytes);

}  // namespace gauge::serve
