// The "current/max" reader: any text reads to nothing or to a non-negative number, and the same
// text gives the same answer whether it comes from the shared cache or not.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "recognition/recognizers.h"

using namespace zerivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<long long> plain = NumberRecognizer::parse_number(text);
    FUZZ_CHECK(!plain || *plain >= 0);

    NumberCache cache;
    FUZZ_CHECK(NumberRecognizer::parse_number(text, &cache) == plain);
    FUZZ_CHECK(NumberRecognizer::parse_number(text, &cache) == plain);
    FUZZ_CHECK(cache.size() == (plain ? 1U : 0U));
    return 0;
}
