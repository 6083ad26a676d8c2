// A request to end the program (SIGTERM) that arrives while a modal box runs its own event
// loop: the box is dismissed first, and the request is carried out once that loop has returned,
// so the window is never destroyed under the box.

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "ui/shell/termination_signals.h"

namespace zerivo::ui {
namespace {

TEST(TerminationSignals, ARequestDuringAModalBoxWaitsUntilTheBoxHasReturned) {
    auto* window = new QWidget;
    QPointer<QWidget> alive = window;
    bool box_returned = false;
    bool box_returned_before_request = false;
    int requests = 0;
    close_on_termination_signals([&] {
        ++requests;
        box_returned_before_request = box_returned;
        delete alive.data();  // what the program's exit does with its window
        QApplication::exit(0);
    });

    QTimer::singleShot(100, [] { ::raise(SIGTERM); });
    // As the program's message boxes do: a box owned by the window, in its own event loop.
    QMessageBox::information(window, QStringLiteral("警告"), QStringLiteral("请先绑定目标窗口"));
    box_returned = true;
    QTimer::singleShot(5000, [] { QApplication::exit(1); });  // the request never came
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(box_returned_before_request);
    EXPECT_TRUE(alive.isNull());
}

}  // namespace
}  // namespace zerivo::ui
