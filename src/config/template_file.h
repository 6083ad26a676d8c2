#pragma once
// Template images are read here for every way one enters the program: chosen in a file dialog,
// cut from the screen, or reloaded from a path kept in the configuration.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>

namespace zerivo {

// Larger templates are refused before they are decoded: matching one would take seconds per
// look, and a forged header could make the decoder allocate gigabytes.
inline constexpr int MAX_TEMPLATE_SIDE = 8192;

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

// Reads the file through its bytes (its path may hold characters the narrow file API of some
// systems cannot open) and decodes it as a colour image, unless its header declares more than
// MAX_TEMPLATE_SIDE pixels on a side.
TemplateFile read_template_file(const std::filesystem::path& path);

}  // namespace zerivo
