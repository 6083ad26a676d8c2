#pragma once
// Numbers typed into settings fields, as the monitoring modules read them.

#include <optional>
#include <string>

namespace zerivo {

// The text as a real number (blanks around it and a leading sign allowed); absent otherwise.
std::optional<double> parse_real(const std::string& text);

}  // namespace zerivo
