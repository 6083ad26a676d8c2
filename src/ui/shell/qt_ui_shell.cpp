/*
 * Implements the application's user-interface seam with Qt widgets: one main window, its layout,
 * message boxes and the event loop. The window has to be created before the layout, because
 * create_layout places the layout inside it and gives up without one. The context is filled first,
 * then the layout is built and shown, and the hooks run last, on a finished layout.
 */
#include "ui/shell/qt_ui_shell.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTranslator>
#include <QWidget>

#include "ui/shell/main_layout.h"
#include "ui/shell/main_window.h"
#include "ui/shell/theme.h"

namespace zerivo::ui {

QtUiShell::QtUiShell(QApplication& qt_app) : qt_app_(qt_app) {}

// The layout keeps a reference to its context, so the window goes here, before the member ctx_ is
// destroyed.
QtUiShell::~QtUiShell() {
    destroy_window();
}

void QtUiShell::init_theme() {
    Theme::init_theme(qt_app_);
    // Qt's own dialogs (the file dialogs above all) speak the program's language. The texts
    // ship with Qt; where they are missing those dialogs stay in English.
    auto* translator = new QTranslator(&qt_app_);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qt_app_.installTranslator(translator);
    } else {
        // It is a child of the application and would otherwise stay allocated until that ends.
        delete translator;
    }
}

void QtUiShell::create_main_window(const std::string& title, int width, int height, int min_width,
                                   int min_height, std::function<void()> on_close_request) {
    window_ = new MainWindow(std::move(on_close_request));
    window_->setWindowTitle(QString::fromStdString(title));
    window_->resize(width, height);
    window_->setMinimumSize(min_width, min_height);
}

bool QtUiShell::set_window_icon(const std::string& path) {
    QIcon icon(QString::fromStdString(path));
    // An icon made from a file name may be non-null although no image could be read, so its sizes
    // are checked too.
    if (icon.isNull() || icon.availableSizes().isEmpty()) {
        return false;
    }
    if (window_) {
        window_->setWindowIcon(icon);
    }
    qt_app_.setWindowIcon(icon);
    return true;
}

void QtUiShell::create_layout(ZerivoOCR& app) {
    if (context_builder_) {
        context_builder_(app, ctx_);
    }
    // Null means no window or no dispatcher; the hooks take a reference to the layout and must not
    // run then.
    if (create_layout(ctx_) == nullptr) {
        return;
    }
    if (layout_ready_) {
        layout_ready_(app, *layout_);
    }
    for (const auto& ready : more_layout_ready_) {
        ready(app, *layout_);
    }
}

MainLayout* QtUiShell::create_layout(UiContext& ctx) {
    if (window_ == nullptr || ctx.dispatcher == nullptr) {
        return nullptr;  // the variables the pages create need the dispatcher
    }
    layout_ = new MainLayout(ctx, window_);
    window_->setCentralWidget(layout_);
    window_->show();
    return layout_;
}

void QtUiShell::show_message(const std::string& title, const std::string& text) {
    QMessageBox::information(window_, QString::fromStdString(title), QString::fromStdString(text));
}

bool QtUiShell::ask_yes_no(const std::string& title, const std::string& text,
                           const std::string& yes_text, const std::string& no_text) {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::NoButton, window_);
    auto* yes = box.addButton(QString::fromStdString(yes_text), QMessageBox::YesRole);
    box.addButton(QString::fromStdString(no_text), QMessageBox::NoRole);
    box.exec();
    // Only the yes button gives true, so dismissing the box in another way counts as no.
    return box.clickedButton() == yes;
}

void QtUiShell::process_events() {
    QApplication::processEvents();
}

int QtUiShell::run_event_loop() {
    return qt_app_.exec();
}

void QtUiShell::quit_event_loop() {
    qt_app_.quit();
}

void QtUiShell::destroy_window() {
    // The window owns the layout as its central widget and deletes it, so the pointer is only
    // cleared. A repeated call deletes null, which does nothing.
    layout_ = nullptr;
    delete window_;
    window_ = nullptr;
}

}  // namespace zerivo::ui
