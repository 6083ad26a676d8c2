#include "config/template_file.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

namespace zerivo {

namespace {

std::uint32_t byte_at(std::string_view b, std::size_t i) {
    return static_cast<unsigned char>(b[i]);
}

std::uint32_t be16(std::string_view b, std::size_t i) {
    return byte_at(b, i) << 8 | byte_at(b, i + 1);
}

std::uint32_t be32(std::string_view b, std::size_t i) {
    return be16(b, i) << 16 | be16(b, i + 2);
}

std::uint32_t le16(std::string_view b, std::size_t i) {
    return byte_at(b, i) | byte_at(b, i + 1) << 8;
}

std::uint32_t le32(std::string_view b, std::size_t i) {
    return le16(b, i) | le16(b, i + 2) << 16;
}

// Declared sizes beyond int are clamped: they are refused all the same.
int side(std::uint64_t v) {
    return v > 0x7fffffffU ? 0x7fffffff : static_cast<int>(v);
}

std::optional<ImageSize> png_size(std::string_view b) {
    if (b.size() < 24 || b.substr(12, 4) != "IHDR") {
        return std::nullopt;
    }
    return ImageSize{side(be32(b, 16)), side(be32(b, 20))};
}

// Walks the marker segments up to the first start-of-frame.
std::optional<ImageSize> jpeg_size(std::string_view b) {
    std::size_t i = 2;
    while (i + 4 <= b.size()) {
        if (byte_at(b, i) != 0xFF) {
            return std::nullopt;
        }
        const std::uint32_t marker = byte_at(b, i + 1);
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            i += 2;
            continue;
        }
        const std::uint32_t length = be16(b, i + 2);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > b.size()) {
                return std::nullopt;
            }
            return ImageSize{side(be16(b, i + 7)), side(be16(b, i + 5))};
        }
        if (marker == 0xD9 || marker == 0xDA || length < 2) {
            return std::nullopt;
        }
        i += 2 + length;
    }
    return std::nullopt;
}

std::optional<ImageSize> bmp_size(std::string_view b) {
    if (b.size() < 26) {
        return std::nullopt;
    }
    if (le32(b, 14) == 12) {  // the old core header: 16-bit sides
        return ImageSize{side(le16(b, 18)), side(le16(b, 20))};
    }
    // The height is negative for rows stored top-down.
    const auto height = static_cast<std::int32_t>(le32(b, 22));
    const auto width = static_cast<std::int32_t>(le32(b, 18));
    return ImageSize{side(static_cast<std::uint64_t>(std::llabs(width))),
                     side(static_cast<std::uint64_t>(std::llabs(height)))};
}

static_assert(MAX_TEMPLATE_FILE_BYTES < static_cast<std::uintmax_t>(std::numeric_limits<int>::max()),
              "a template's bytes are handed to the decoder as one int-sized row");

// The whole file, when it is a regular file of at most MAX_TEMPLATE_FILE_BYTES. A device or a
// pipe is never opened (it may never end, or block the open itself), and a file that grows past
// the bound while it is read is given up at the bound.
bool read_template_bytes(const std::filesystem::path& path, std::string& bytes) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > MAX_TEMPLATE_FILE_BYTES) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string data;
    data.reserve(static_cast<std::size_t>(size));
    char chunk[1 << 16];
    while (in) {
        in.read(chunk, sizeof chunk);
        data.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (data.size() > MAX_TEMPLATE_FILE_BYTES) {
            return false;
        }
    }
    if (in.bad()) {
        return false;
    }
    bytes = std::move(data);
    return true;
}

}  // namespace

std::optional<ImageSize> image_header_size(std::string_view bytes) {
    if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
        return png_size(bytes);
    }
    if (bytes.size() >= 2 && byte_at(bytes, 0) == 0xFF && byte_at(bytes, 1) == 0xD8) {
        return jpeg_size(bytes);
    }
    if (bytes.substr(0, 2) == "BM") {
        return bmp_size(bytes);
    }
    return std::nullopt;
}

std::string template_too_large_text(ImageSize size, const std::string& path) {
    return "图像过大 (" + std::to_string(size.width) + "x" + std::to_string(size.height) +
           ")，模板图像的宽和高不能超过 " + std::to_string(MAX_TEMPLATE_SIDE) + " 像素: " + path;
}

TemplateFile decode_template(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > MAX_TEMPLATE_FILE_BYTES) {
        return {};
    }
    // Only PNG, JPEG and BMP are decoded: their size is checked here first. The decoders of
    // other formats would take any size from a forged header and allocate for it.
    const auto size = image_header_size(bytes);
    if (!size) {
        return {};
    }
    if (size->width > MAX_TEMPLATE_SIDE || size->height > MAX_TEMPLATE_SIDE) {
        return {cv::Mat(), size};
    }
    // The decoder only reads the buffer.
    const cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8UC1,
                         const_cast<char*>(bytes.data()));
    return {cv::imdecode(buffer, cv::IMREAD_COLOR), std::nullopt};
}

TemplateFile read_template_file(const std::filesystem::path& path) {
    std::string bytes;
    if (!read_template_bytes(path, bytes)) {
        return {};
    }
    return decode_template(bytes);
}

}  // namespace zerivo
