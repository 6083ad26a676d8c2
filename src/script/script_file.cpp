#include "script/script_file.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <utility>

#include "platform/code_pages.h"

namespace zerivo {

namespace {

// Some converters map bytes that no Chinese code page defines (a lone 0xFF, the user-defined
// areas) to private-use characters instead of failing; such a result counts as a failure.
bool strict_cjk(const QString& decoded) {
    for (const QChar c : decoded) {
        const char16_t u = c.unicode();
        if (u == 0xFFFD || (u >= 0xE000 && u <= 0xF8FF)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> decode_script_bytes(const std::string& bytes) {
    const QByteArray data = QByteArray::fromStdString(bytes);
    std::optional<QString> text;
    // UTF-8 first; then the Chinese code pages through the system's converter (Qt knows them
    // only when it was built with ICU); last the system's own code page, which is UTF-8 itself
    // on Linux and macOS (and for this program on Windows, through its manifest).
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = utf8.decode(data);
    if (!utf8.hasError()) {
        text = std::move(decoded);
    }
    for (const char* code_page : {"GBK", "GB2312"}) {
        if (text) {
            break;
        }
        if (const auto converted = platform::to_utf8_from(bytes, code_page)) {
            QString candidate = QString::fromStdString(*converted);
            if (strict_cjk(candidate)) {
                text = std::move(candidate);
            }
        }
    }
    if (!text) {
        QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
        QString system_text = decoder.decode(data);
        if (decoder.isValid() && !decoder.hasError()) {
            text = std::move(system_text);
        }
    }
    if (!text) {
        return std::nullopt;
    }
    if (text->startsWith(QChar(0xFEFF))) {
        text->remove(0, 1);  // a byte-order mark is no part of the script
    }
    text->replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text->replace(QChar('\r'), QChar('\n'));
    return text->toStdString();
}

}  // namespace zerivo
