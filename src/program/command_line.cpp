/*
 * Answers the help and version requests and refuses unknown arguments before the real application
 * object exists. With arguments present, a short-lived core application is built, a parser is
 * taught the program's options and Qt's window-system options, and the argument list is parsed
 * once. An error is printed to stderr with status 2, help or version go to stdout with status 0,
 * and nullopt tells the caller to go on to the window.
 */
#include "program/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "config/config_manager.h"
#include "platform/process_env.h"

namespace zerivo {

namespace {

// The options QGuiApplication and QApplication take for themselves (and remove before the
// program sees its arguments): with a value, and without.
constexpr const char* QT_OPTIONS_WITH_VALUE =
    "platform platformpluginpath platformtheme plugin qwindowgeometry qwindowicon qwindowtitle "
    "display geometry title icon name visual style stylesheet session qmljsdebugger";
constexpr const char* QT_FLAGS = "reverse widgetcount sync nograb dograb testability";

// Sends the text as UTF-8 bytes whatever the locale, and flushes at once because the caller ends
// the program soon afterwards.
void print(std::FILE* to, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
    std::fflush(to);
}

}  // namespace

std::optional<int> answer_command_line(int argc, char** argv) {
    if (argc <= 1) {
        return std::nullopt;
    }
    // A core application object only: it needs no display. It is gone again before the
    // program builds its own.
    int core_argc = argc;
    // Qt takes the count by reference and may change it, so it works on the copy.
    QCoreApplication core(core_argc, argv);
    platform::attach_parent_console();

    QCommandLineParser parser;
    // Qt's own options are written with one dash ("-platform xcb").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Zerivo OCR %1：屏幕自动化工具。识别屏幕区域中的文字、数字、图像和颜色，"
                       "并以按键、点击和提示音回应。\n不带参数启动时打开主窗口。")
            .arg(QString::fromLatin1(VERSION)));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("显示本帮助并退出。"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("显示版本并退出。"));
    parser.addOption(help);
    parser.addOption(version);
    // Qt's options are declared so that the parser does not take them for unknown ones; their
    // values are not used here. The names are cut at single spaces, so each piece of the literal
    // but the last must end in a space.
    for (const QString& name : QString::fromLatin1(QT_OPTIONS_WITH_VALUE).split(u' ')) {
        QCommandLineOption option(name, QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const QString& name : QString::fromLatin1(QT_FLAGS).split(u' ')) {
        QCommandLineOption option(name);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    const QStringList arguments = QCoreApplication::arguments();
    QString error;
    // parse() hands errors back, where process() would print its own message and exit.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("未知参数: %1").arg(parser.positionalArguments().join(u' '));
    }
    // Errors come before the requests: "--help foo" prints the error and returns 2.
    if (!error.isEmpty()) {
        print(stderr,
              QStringLiteral("zerivo: %1\n使用 zerivo --help 查看可用的选项。\n").arg(error));
        return 2;
    }
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("Zerivo OCR %1\n").arg(QString::fromLatin1(VERSION)));
        return 0;
    }
    return std::nullopt;
}

}  // namespace zerivo
