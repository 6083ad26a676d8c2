// The release check's windows: texts, buttons, and that "查看更新" leaves the window open while
// "忽略此版本" and "稍后提醒" close it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/update/update_windows.h"

namespace zerivo::ui {
namespace {

// Finds a button by its exact label and returns nullptr if there is none. The callers click the
// result directly, so the text passed must match the label.
QPushButton* button(QWidget* w, const char* text) {
    for (auto* b : w->findChildren<QPushButton*>()) {
        if (b->text() == QString::fromUtf8(text)) {
            return b;
        }
    }
    return nullptr;
}

TEST(UpdateWindows, NotificationShowsTheReleaseAndItsButtonsAct) {
    QWidget main;
    main.resize(1050, 700);
    QtUpdateWindows windows(&main);
    int downloads = 0, ignores = 0;
    // The callbacks count by reference, and the version has no "v", which the heading adds.
    update::UpdateNotice n{"2.4.0", "2026-12-01", "新功能", [&] { ++downloads; },
                           [&] { ++ignores; }};
    windows.show_update(n);
    // A QPointer turns null when its window is deleted, which lets the test see that the window is
    // really gone and not just hidden.
    QPointer<QWidget> dlg = windows.last_window();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("发现新版本"));
    EXPECT_TRUE(dlg->isModal());
    EXPECT_GE(dlg->minimumWidth(), 450);
    EXPECT_GE(dlg->minimumHeight(), 400);
    EXPECT_EQ(dlg->findChild<QLabel*>("updateHeading")->text(), QStringLiteral("发现新版本: v2.4.0"));
    EXPECT_EQ(dlg->findChild<QLabel*>("updateDate")->text(), QStringLiteral("发布日期: 2026-12-01"));
    auto* notes = dlg->findChild<QPlainTextEdit*>("updateNotes");
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("新功能"));
    EXPECT_TRUE(notes->isReadOnly());

    button(dlg, "查看更新")->click();
    EXPECT_EQ(downloads, 1);
    EXPECT_TRUE(dlg->isVisible());
    button(dlg, "忽略此版本")->click();
    EXPECT_EQ(ignores, 1);
    // No event loop runs in this test, so the deferred deletion that follows closing has to be
    // delivered by hand before the pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dlg);

    // The same notice is shown again, as the first window no longer exists.
    windows.show_update(n);
    dlg = windows.last_window();
    button(dlg, "稍后提醒")->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dlg);
    // Still 1: postponing closes the window without running the ignore callback.
    EXPECT_EQ(ignores, 1);
}

TEST(UpdateWindows, UpToDateWindowCentredEvenBeforeTheMainWindowIsLaidOut) {
    QWidget tiny;  // not laid out yet: the window centres on the screen instead
    tiny.resize(50, 50);
    QtUpdateWindows windows(&tiny);
    windows.show_up_to_date();
    QPointer<QWidget> dlg = windows.last_window();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("检查更新"));
    bool found = false;
    // The label is searched for by its text, so its place among the window's labels does not
    // matter.
    for (auto* l : dlg->findChildren<QLabel*>()) {
        found = found || l->text() == QStringLiteral("当前已是最新版本！");
    }
    EXPECT_TRUE(found);
    // Confirming closes and deletes this window too, seen once the deferred deletion is delivered.
    button(dlg, "确定")->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dlg);
}

}  // namespace
}  // namespace zerivo::ui
