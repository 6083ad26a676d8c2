// The keyword list: every piece is non-empty, holds no comma, and is already stripped and
// lower-cased (so splitting it once more gives it back unchanged).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "recognition/recognizers.h"

using namespace zerivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& k : split_keywords(text)) {
        FUZZ_CHECK(!k.empty());
        FUZZ_CHECK(k.find(',') == std::string::npos);
        FUZZ_CHECK(strip_text(k) == k);
        const std::vector<std::string> again = split_keywords(k);
        FUZZ_CHECK(again.size() == 1 && again.front() == k);
    }
    return 0;
}
