/*
 * Trims text and reads whole and real numbers from it, giving an empty optional for bad input. The
 * text is trimmed first, the sign that from_chars would treat differently is handled by hand, and
 * from_chars must then consume everything up to the end. parse_int is a range check on top of
 * parse_whole_number.
 */
#include "core/text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace zerivo {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<long long> parse_whole_number(std::string_view text) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would take a second sign; digits only from here.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    long long magnitude = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, magnitude);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    // The magnitude is never negative here, so changing its sign cannot overflow.
    return negative ? -magnitude : magnitude;
}

std::optional<int> parse_int(std::string_view text) {
    const auto value = parse_whole_number(text);
    // Compared as long long before the cast, so 2147483648 is refused and not wrapped.
    if (!value || *value < std::numeric_limits<int>::min() ||
        *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

std::optional<double> parse_real(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars reads the '-' of "+-1"; a number has one sign.
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also reads "inf" and "nan", which isfinite refuses; "0x10" stops at the x and
    // fails the end test.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace zerivo
