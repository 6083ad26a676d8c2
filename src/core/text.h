#pragma once
// Trimming and number reading for texts typed into settings, stored in the configuration or
// printed by other programs. One set of acceptance rules for the whole program.

#include <optional>
#include <string_view>

namespace zerivo {

// White space as the C locale knows it: space, \t, \n, \v, \f and \r.
bool is_blank(char c);

// `text` without the white space at both ends.
std::string_view trim(std::string_view text);

// An optional '+' or '-' followed by decimal digits and nothing else, white space around it
// ignored. Absent for anything else and for a value out of range.
std::optional<long long> parse_whole_number(std::string_view text);
std::optional<int> parse_int(std::string_view text);

// A decimal real number ("12", "-0.5", "1e3", ".5"), an optional '+' or '-' before it and
// white space around it ignored. Absent for anything else, for hexadecimal and for an infinite
// or not-a-number value.
std::optional<double> parse_real(std::string_view text);

}  // namespace zerivo
