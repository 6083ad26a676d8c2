#pragma once
// Template images are read here for every way one enters the program: chosen in a file dialog,
// cut from the screen, or reloaded from a path kept in the configuration.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>

namespace zerivo {

// Larger templates are refused before they are decoded: matching one would take seconds per
// look, and a forged header could make the decoder allocate gigabytes.
inline constexpr int MAX_TEMPLATE_SIDE = 8192;

// The most bytes a template file may hold: a picture of MAX_TEMPLATE_SIDE pixels a side with four
// 8-bit channels stored uncompressed, and a mebibyte for its headers and metadata. Larger files
// (and anything that is not a regular file: a device, a pipe) are not read at all.
inline constexpr std::uintmax_t MAX_TEMPLATE_FILE_BYTES =
    std::uintmax_t{MAX_TEMPLATE_SIDE} * MAX_TEMPLATE_SIDE * 4 + (std::uintmax_t{1} << 20);

struct ImageSize {
    int width = 0;
    int height = 0;
};

// The size a PNG, JPEG or BMP file declares in its header; nullopt for other formats and for
// headers that are cut short.
std::optional<ImageSize> image_header_size(std::string_view bytes);

// The refusal shown or logged for a template over MAX_TEMPLATE_SIDE.
std::string template_too_large_text(ImageSize size, const std::string& path);

struct TemplateFile {
    cv::Mat image;                       // three channels, blue-green-red; empty when not read
    std::optional<ImageSize> too_large;  // set when refused for its declared size
};

// The bytes of a PNG, JPEG or BMP file decoded as a colour image, unless its header declares
// more than MAX_TEMPLATE_SIDE pixels on a side or there are more than MAX_TEMPLATE_FILE_BYTES of
// them. Other formats (and headers cut short) give an empty image: their size cannot be checked
// before decoding.
TemplateFile decode_template(std::string_view bytes);

// Reads the file through its bytes (its path may hold characters the narrow file API of some
// systems cannot open) and decodes it as decode_template does. Only a regular file of at most MAX_TEMPLATE_FILE_BYTES is
// read; anything else gives an empty image.
TemplateFile read_template_file(const std::filesystem::path& path);

}  // namespace zerivo
