#pragma once
// How the configuration file's JSON values are read as the model's values and written back:
// the tolerant conversions shared by every field of the file.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/settings_model.h"

namespace zerivo {

using ConfigJson = nlohmann::ordered_json;

// A value that cannot be applied; stops the reading of the sections after it.
struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The value under `key`; nullptr when `obj` is not an object or the key is missing or null.
const ConfigJson* member(const ConfigJson& obj, const std::string& key);

// The value at the end of `keys`, walked through nested objects; nullptr as soon as a step is
// not an object or a key is missing or null.
const ConfigJson* member_at(const ConfigJson& obj, const std::vector<std::string>& keys);

// Text of a string, number or boolean; throws ConfigError otherwise.
std::string to_text(const ConfigJson& v);
// A boolean, a number (non-zero is true) or "true"/"True"/"1"/"false"/"False"/"0"/"";
// throws ConfigError otherwise.
bool to_bool(const ConfigJson& v);
// Python-like truth value: null, false, 0, "" and empty arrays and objects are false.
bool truthy(const ConfigJson& v);
// A number cut to its integer part, or a string that is a whole number; nothing otherwise.
std::optional<long long> integer_value(const ConfigJson& v);
// integer_value within int's range; throws ConfigError otherwise.
int to_int(const ConfigJson& v);

// Exactly n JSON numbers, or nothing.
std::optional<std::vector<double>> numbers(const ConfigJson& v, std::size_t n);
// Four numbers cut to ints (clamped), or nothing; screen pixels or window pixels.
std::optional<Region> region_of(const ConfigJson& v);
std::optional<WindowRegion> window_region_of(const ConfigJson& v);
// Three numbers cut to ints (clamped), or nothing.
std::optional<RgbColor> color_of(const ConfigJson& v);

ConfigJson region_json(const std::optional<Region>& r);
ConfigJson region_json(const std::optional<WindowRegion>& r);
ConfigJson color_json(const std::optional<RgbColor>& c);

// The whole number a text stands for, or `fallback`.
long long int_or(const std::string& text, long long fallback);

}  // namespace zerivo
