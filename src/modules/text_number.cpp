/*
 * Turns typed text into a finite double by trimming blanks, dropping one leading plus and
 * requiring std::from_chars to consume everything that remains.
 */
#include "modules/text_number.h"

#include <charconv>
#include <cmath>

namespace zerivo {

std::optional<double> parse_real(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) {
        return std::nullopt;
    }
    auto last = text.find_last_not_of(" \t\r\n\f\v");
    std::string s = text.substr(first, last - first + 1);
    if (!s.empty() && s[0] == '+') {
        s.erase(0, 1);
        // from_chars reads a minus itself, so without this check "+-5" would lose its plus and
        // pass as -5.
        if (!s.empty() && s[0] == '-') {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace zerivo
