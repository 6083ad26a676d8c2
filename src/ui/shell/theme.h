#pragma once
// Colour, font and size tables shared by every page, and the application-wide style sheet that
// carries them. Nothing instantiates Theme.

#include <map>
#include <string>
#include <utility>

class QApplication;
class QColor;
class QFont;
class QString;

namespace zerivo::ui {

class Theme {
public:
    Theme() = delete;

    // Light palette, by key ("primary", "border", ...).
    static const std::map<std::string, std::string>& COLORS();
    // The dark variants of twelve of the keys above.
    static const std::map<std::string, std::string>& get_dark_colors();
    // COLORS()[key], or "#000000" for an unknown key (a typo must not throw in a paint path).
    static std::string color(const std::string& key);
    static QColor qcolor(const std::string& key);

    // The CJK family named explicitly per OS: left to fallback, Qt may pick Japanese glyph
    // shapes for Chinese text under a C/UTF-8 locale.
    static std::string font_family();
    static const std::map<std::string, int>& FONT_SIZES();
    // (family, size); a key the size table lacks gives size 12.
    static std::pair<std::string, int> get_font(const std::string& size_key = "base");
    // The same as a QFont (sizes are pixels, as the tables are).
    static QFont qfont(const std::string& size_key = "base");
    // A named family outside the table ("Arial", "Consolas", the emoji font) at a pixel size,
    // with the CJK family as fallback for glyphs the named family lacks.
    static QFont named_font(const std::string& family, int pixel_size);
    static std::string emoji_family();
    static std::string mono_family();

    static const std::map<std::string, int>& DIMENSIONS();
    static int dim(const std::string& key);

    // Light appearance, the "blue" look through the style sheet below and the CJK font.
    // Before any window exists.
    static void init_theme(QApplication& app);
    // The application-wide style sheet: colours, radii, borders of the theme's widgets.
    static QString style_sheet();
};

// The press colour of a fill: each channel v becomes trunc(v * (1 - amount)), written
// "#rrggbb" in lower case. Text that is not "#" plus six hex digits comes back unchanged.
std::string darken_color(const std::string& hex, double amount = 0.2);

}  // namespace zerivo::ui
