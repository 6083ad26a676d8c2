#pragma once
// Script files as the script page imports them: the bytes of a file of any age and origin
// decoded into the script's text.

#include <optional>
#include <string>

namespace zerivo {

// Decodes script file bytes, trying UTF-8, GBK, GB2312 and the system's code page in turn;
// nullopt when none decodes them without error. A byte-order mark is dropped and line ends
// become "\n".
std::optional<std::string> decode_script_bytes(const std::string& bytes);

}  // namespace zerivo
