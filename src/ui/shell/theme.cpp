/*
 * Supplies the colours, fonts, dimensions and application style that widgets share. The lookups
 * read constant tables and answer an unknown key with a fallback instead of failing. style_sheet
 * fills its template from the same colour table that color() reads, so a changed entry reaches
 * both. init_theme applies style, palette, font and sheet to the application, while darken_color
 * works on a colour string alone.
 */
#include "ui/shell/theme.h"

#include "ui/shell/qt_desktop.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QSysInfo>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace zerivo::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// The keys double as placeholder names in style_sheet: renaming one here but not in the template
// leaves its %key% text in the sheet. The local static is built at the first call, so static
// initialisers elsewhere can use it too.
const std::map<std::string, std::string>& Theme::COLORS() {
    static const std::map<std::string, std::string> colors = {
        {"primary", "#3B82F6"},       {"primary_hover", "#2563EB"},  {"secondary", "#6366F1"},
        {"success", "#22C55E"},       {"success_light", "#DCFCE7"},  {"warning", "#F59E0B"},
        {"warning_light", "#FEF3C7"}, {"error", "#EF4444"},          {"error_light", "#FEE2E2"},
        {"info", "#3B82F6"},          {"info_hover", "#2563EB"},     {"info_light", "#DBEAFE"},
        {"text_primary", "#1F2937"},  {"text_secondary", "#6B7280"}, {"text_muted", "#9CA3AF"},
        {"bg_primary", "#FFFFFF"},    {"bg_secondary", "#F9FAFB"},   {"bg_tertiary", "#F3F4F6"},
        {"border", "#E5E7EB"},        {"border_light", "#F3F4F6"},   {"card_bg", "#FFFFFF"},
        {"sidebar_bg", "#F9FAFB"},    {"header_bg", "#FFFFFF"},      {"footer_bg", "#F9FAFB"},
    };
    return colors;
}

// Covers only text, background, border, card, sidebar, header and footer keys; accent and state
// colours such as primary or error have no entry.
const std::map<std::string, std::string>& Theme::get_dark_colors() {
    static const std::map<std::string, std::string> colors = {
        {"text_primary", "#F9FAFB"}, {"text_secondary", "#D1D5DB"}, {"text_muted", "#9CA3AF"},
        {"bg_primary", "#1F2937"},   {"bg_secondary", "#111827"},   {"bg_tertiary", "#374151"},
        {"border", "#374151"},       {"border_light", "#4B5563"},   {"card_bg", "#1F2937"},
        {"sidebar_bg", "#111827"},   {"header_bg", "#1F2937"},      {"footer_bg", "#111827"},
    };
    return colors;
}

// An unknown key gives black, so a mistyped name shows up on screen rather than throwing.
std::string Theme::color(const std::string& key) {
    const auto& c = COLORS();
    auto it = c.find(key);
    return it == c.end() ? "#000000" : it->second;
}

QColor Theme::qcolor(const std::string& key) {
    return QColor(q(color(key)));
}

std::string Theme::font_family() {
    return desktop_font_family();
}

std::string Theme::emoji_family() {
    return desktop_emoji_family();
}

std::string Theme::mono_family() {
    return desktop_mono_family();
}

const std::map<std::string, int>& Theme::FONT_SIZES() {
    static const std::map<std::string, int> sizes = {
        {"xs", 10}, {"sm", 11}, {"base", 12}, {"lg", 14}, {"xl", 16}, {"2xl", 18}, {"3xl", 24}};
    return sizes;
}

// An unknown size key gets 12, the same as "base".
std::pair<std::string, int> Theme::get_font(const std::string& size_key) {
    const auto& sizes = FONT_SIZES();
    auto it = sizes.find(size_key);
    return {font_family(), it == sizes.end() ? 12 : it->second};
}

QFont Theme::qfont(const std::string& size_key) {
    auto [family, size] = get_font(size_key);
    QFont f;
    f.setFamilies({q(family)});
    // Pixels, not points, so the size does not vary with the font DPI and keeps its proportion to
    // the pixel heights in DIMENSIONS.
    f.setPixelSize(size);
    return f;
}

QFont Theme::named_font(const std::string& family, int pixel_size) {
    QFont f;
    // The theme's own family comes second, so that characters the named font lacks, such as
    // Chinese text in a monospaced font, can be taken from it.
    f.setFamilies({q(family), q(font_family())});
    f.setPixelSize(pixel_size);
    return f;
}

const std::map<std::string, int>& Theme::DIMENSIONS() {
    static const std::map<std::string, int> dims = {
        {"sidebar_width", 180},    {"header_height", 44},       {"footer_height", 28},
        {"card_corner_radius", 8}, {"button_corner_radius", 6}, {"input_height", 28},
        {"button_height", 32},
    };
    return dims;
}

// An unknown key yields 0, which would collapse a widget that takes it as its fixed width or
// height.
int Theme::dim(const std::string& key) {
    const auto& d = DIMENSIONS();
    auto it = d.find(key);
    return it == d.end() ? 0 : it->second;
}

void Theme::init_theme(QApplication& app) {
    // Light appearance whatever the desktop says: Fusion with its own light palette. (The
    // process declares its DPI awareness in main(), before Qt starts.)
    app.setStyle("Fusion");
    // Has to follow setStyle, since app.style() must already be Fusion for its palette to be the
    // one taken.
    app.setPalette(app.style()->standardPalette());
    app.setFont(qfont("base"));
    app.setStyleSheet(style_sheet());
}

QString Theme::style_sheet() {
    // Fonts are not set here: a style-sheet font would override every widget's setFont.
    QString s = QStringLiteral(R"(
QLineEdit {
    background: #ffffff; color: %text_primary%;
    border: 1px solid %border%; border-radius: 6px;
    padding: 0px 6px;
    selection-background-color: %primary%;
}
QLineEdit:focus { border: 1px solid %primary%; }
QLineEdit:read-only { background: %bg_secondary%; }
QLineEdit:disabled { color: %text_muted%; }
QPlainTextEdit, QTextEdit {
    background: %bg_secondary%; color: %text_primary%;
    border: 1px solid %border%; border-radius: 6px; padding: 2px;
}
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
QSlider::groove:horizontal { height: 4px; background: %border%; border-radius: 2px; }
QSlider::sub-page:horizontal { background: %primary%; border-radius: 2px; }
QSlider::sub-page:horizontal:disabled { background: %text_muted%; }
QSlider::handle:horizontal {
    background: %primary%; width: 14px; height: 14px; margin: -5px 0; border-radius: 7px;
}
QSlider::handle:horizontal:hover { background: %primary_hover%; }
QSlider::handle:horizontal:disabled { background: %text_muted%; }
QComboBox {
    background: #ffffff; color: #000000; border: none; border-radius: 5px; padding: 0px 2px 0px 5px;
}
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: top right; width: 18px;
    background: %primary%; border-top-right-radius: 5px; border-bottom-right-radius: 5px;
}
QComboBox::drop-down:hover { background: %primary_hover%; }
QComboBox::down-arrow { image: none; width: 0px; height: 0px; }
QComboBox QAbstractItemView {
    background: #ffffff; color: #000000; border: 1px solid %border%;
    selection-background-color: %info_light%; selection-color: #000000; outline: none;
}
QTabWidget::pane { border: 1px solid %border%; border-radius: 6px; top: -1px; }
QTabBar::tab {
    background: %bg_tertiary%; color: %text_secondary%; padding: 5px 14px;
    border-top-left-radius: 6px; border-top-right-radius: 6px; margin-right: 2px;
}
QTabBar::tab:selected { background: %primary%; color: #ffffff; }
QToolTip { background: #ffffff; color: %text_primary%; border: 1px solid %border%; }
)");
    // Both percent signs are part of the search text, so %border% does not match inside
    // %border_light%. The values contain no percent sign, so the order of the replacements does
    // not matter.
    for (const auto& [key, value] : COLORS()) {
        s.replace(QStringLiteral("%") + q(key) + QStringLiteral("%"), q(value));
    }
    return s;
}

// Multiplies each channel by 1 - amount and drops the fraction. With 0.2, #3B82F6 has the channels
// 59, 130 and 246, which become 47, 104 and 196, giving #2f68c4 in lower case. The amount must lie
// between 0 and 1 for each channel to fit two hex digits.
std::string darken_color(const std::string& hex, double amount) {
    // Anything but # and six digits, a colour name or the short #abc form for instance, comes back
    // unchanged.
    if (hex.size() != 7 || hex[0] != '#') {
        return hex;
    }
    int channels[3];
    for (int i = 0; i < 3; ++i) {
        const std::string part = hex.substr(1 + 2 * i, 2);
        // strtol alone would accept a sign, as in "+5", and stop silently at a bad digit. The cast
        // is needed because isxdigit is undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(part[0])) ||
            !std::isxdigit(static_cast<unsigned char>(part[1]))) {
            return hex;
        }
        const long v = std::strtol(part.c_str(), nullptr, 16);
        // The epsilon keeps 1.0 - 0.2 (a hair under 0.8) from truncating a whole product down.
        channels[i] = static_cast<int>(std::trunc(static_cast<double>(v) * (1.0 - amount) + 1e-9));
    }
    char out[8];
    std::snprintf(out, sizeof out, "#%02x%02x%02x", channels[0], channels[1], channels[2]);
    return out;
}

}  // namespace zerivo::ui
