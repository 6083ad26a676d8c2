/*
 * Turns JSON values from the configuration into plain C++ values, and boxes and colours back into
 * JSON. Failure is reported in two ways: the text, boolean and int conversions throw ConfigError
 * quoting the bad value, while lookups and the optional-returning readers give back an empty
 * result for the caller to handle. Regions and colours pass through one array check and one clamp,
 * so they share the same rules. Nothing here keeps state between calls.
 */
#include "config/config_values.h"

#include <cmath>
#include <limits>

#include "core/text.h"

namespace zerivo {

using Json = ConfigJson;

namespace {

// Casting an out-of-range double to int is undefined, so the limits are applied first: -2.7 gives
// -2, 3e9 gives 2147483647. NaN and infinities give 0.
int clamp_int(double d) {
    if (!std::isfinite(d)) {
        return 0;
    }
    d = std::trunc(d);
    if (d < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    if (d > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(d);
}

}  // namespace

// A stored null counts as absent. The result points into `obj`, so it is valid only while that
// object lives unchanged.
const Json* member(const Json& obj, const std::string& key) {
    if (!obj.is_object()) {
        return nullptr;
    }
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

// Stops at the first step that is missing, null or not inside an object. With no keys it returns
// `obj` itself, even if that is null.
const Json* member_at(const Json& obj, const std::vector<std::string>& keys) {
    const Json* at = &obj;
    for (const auto& key : keys) {
        at = member(*at, key);
        if (!at) {
            return nullptr;
        }
    }
    return at;
}

std::string to_text(const Json& v) {
    if (v.is_string()) {
        return v.get<std::string>();
    }
    if (v.is_number() || v.is_boolean()) {
        return v.dump();
    }
    throw ConfigError("无法转换为文本: " + v.dump());
}

// Strings outside the listed spellings, such as "yes", fall through to the throw, as do null,
// arrays and objects.
bool to_bool(const Json& v) {
    if (v.is_boolean()) {
        return v.get<bool>();
    }
    if (v.is_number()) {
        return v.get<double>() != 0.0;
    }
    if (v.is_string()) {
        const auto s = v.get<std::string>();
        if (s == "true" || s == "True" || s == "1") {
            return true;
        }
        if (s == "false" || s == "False" || s == "0" || s.empty()) {
            return false;
        }
    }
    throw ConfigError("无法转换为布尔值: " + v.dump());
}

// Unlike to_bool this judges emptiness, not meaning, and doesn't throw: the string "false" is true
// here.
bool truthy(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return v.get<bool>();
        case Json::value_t::string:
            return !v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return !v.empty();
        default:
            return v.is_number() && v.get<double>() != 0.0;
    }
}

std::optional<long long> integer_value(const Json& v) {
    if (v.is_number_integer()) {
        return v.get<long long>();
    }
    if (v.is_number()) {
        const double d = v.get<double>();
        // The bound sits just under the long long limit of about 9.22e18, which keeps the cast
        // defined.
        if (std::isfinite(d) && std::fabs(d) < 9.2e18) {
            return static_cast<long long>(std::trunc(d));
        }
        return std::nullopt;
    }
    if (v.is_string()) {
        return parse_whole_number(v.get_ref<const std::string&>());
    }
    return std::nullopt;
}

// Out-of-range numbers are rejected here, not clamped: 3e9 throws, while 2.9 becomes 2.
int to_int(const Json& v) {
    auto n = integer_value(v);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) {
        throw ConfigError("无法转换为整数: " + v.dump());
    }
    return static_cast<int>(*n);
}

// All or nothing: a wrong length or a single non-number element discards the whole array.
std::optional<std::vector<double>> numbers(const Json& v, std::size_t n) {
    if (!v.is_array() || v.size() != n) {
        return std::nullopt;
    }
    std::vector<double> out;
    for (const auto& e : v) {
        if (!e.is_number()) {
            return std::nullopt;
        }
        out.push_back(e.get<double>());
    }
    return out;
}

namespace {

// Both pixel spaces are stored alike: [x1, y1, x2, y2].
template <class Box>
std::optional<Box> box_of(const Json& v) {
    auto n = numbers(v, 4);
    if (!n) {
        return std::nullopt;
    }
    return Box{clamp_int((*n)[0]), clamp_int((*n)[1]), clamp_int((*n)[2]), clamp_int((*n)[3])};
}

template <class Box>
Json box_json(const std::optional<Box>& r) {
    // An unset box is written as null, which box_of reads back as unset because null is not an
    // array.
    if (!r) {
        return nullptr;
    }
    return Json::array({r->x1, r->y1, r->x2, r->y2});
}

}  // namespace

std::optional<Region> region_of(const Json& v) {
    return box_of<Region>(v);
}

std::optional<WindowRegion> window_region_of(const Json& v) {
    return box_of<WindowRegion>(v);
}

std::optional<RgbColor> color_of(const Json& v) {
    auto n = numbers(v, 3);
    if (!n) {
        return std::nullopt;
    }
    return RgbColor{clamp_int((*n)[0]), clamp_int((*n)[1]), clamp_int((*n)[2])};
}

Json region_json(const std::optional<Region>& r) {
    return box_json(r);
}

Json region_json(const std::optional<WindowRegion>& r) {
    return box_json(r);
}

Json color_json(const std::optional<RgbColor>& c) {
    if (!c) {
        return nullptr;
    }
    return Json::array({c->r, c->g, c->b});
}

long long int_or(const std::string& text, long long fallback) {
    return parse_whole_number(text).value_or(fallback);
}

}  // namespace zerivo
