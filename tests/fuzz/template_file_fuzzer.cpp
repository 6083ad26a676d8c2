// The template reader on any bytes: the header check never reads past the end, a template is
// refused for its declared size or decodes to three channels within the side limit.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/template_file.h"
#include "fuzz_check.h"

using namespace zerivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto declared = image_header_size(bytes);
    FUZZ_CHECK(!declared || (declared->width >= 0 && declared->height >= 0));

    const TemplateFile file = decode_template(bytes);
    if (file.too_large) {
        FUZZ_CHECK(file.image.empty());
        FUZZ_CHECK(file.too_large->width > MAX_TEMPLATE_SIDE ||
                   file.too_large->height > MAX_TEMPLATE_SIDE);
    } else if (!file.image.empty()) {
        FUZZ_CHECK(file.image.type() == CV_8UC3);
        FUZZ_CHECK(file.image.cols <= MAX_TEMPLATE_SIDE && file.image.rows <= MAX_TEMPLATE_SIDE);
    }
    return 0;
}
