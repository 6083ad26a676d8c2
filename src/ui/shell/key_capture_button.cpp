/*
 * Reads one key setting from the keyboard by filtering the application's events until a judge ends
 * the capture. start builds the judge and the capture object, whose constructor disables the
 * button, moves the focus and installs the filter. eventFilter passes key presses to the judge,
 * and _finish stores the value and undoes those steps. g_running keeps a second capture from
 * starting meanwhile.
 */
#include "ui/shell/key_capture_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <memory>

#include "input/key_capture.h"
#include "ui/shell/qt_desktop.h"

namespace zerivo::ui {

namespace {
QPointer<KeyCapture> g_running;  // one capture at a time: the key presses have one owner

}  // namespace

KeyCaptureStarter input_key_capture(TextVarPtr status) {
    return [status] {
        // A fresh session per capture, shared by the copies of the judge, so its state is not
        // carried over.
        auto session = std::make_shared<KeyCaptureSession>(status);
        const platform::NativeKeys native = qt_native_keys();
        return KeyCaptureJudge([session, native](const QKeyEvent& e) {
            QtKeyPress press;
            press.key = e.key();
            press.text = e.text().toStdString();
            press.native_code = e.nativeVirtualKey();
            press.native_keys = native;
            press.native_scan_code = e.nativeScanCode();
            const CaptureStep step = session->on_key_press(press);
            return KeyCaptureStep{step.finished, step.value};
        });
    };
}

bool KeyCapture::start(const KeyCaptureStarter& starter, const TextVarPtr& target,
                       QAbstractButton* button) {
    if (!starter || !target || button == nullptr || g_running) {
        return false;
    }
    KeyCaptureJudge judge = starter();
    if (!judge) {
        return false;
    }
    g_running = new KeyCapture(std::move(judge), target, button);
    return true;
}

bool KeyCapture::running() {
    return !g_running.isNull();
}

KeyCapture::KeyCapture(KeyCaptureJudge judge, TextVarPtr target, QAbstractButton* button)
    : QObject(qApp),
      judge_(std::move(judge)),
      target_(std::move(target)),
      button_(button),
      window_(button->window()),
      previous_focus_(QApplication::focusWidget()) {
    // previous_focus_ was read in the initializer list because disabling the button and focusing
    // the window can both move the focus.
    button->setEnabled(false);
    if (window_) {
        // The window itself takes the focus so that no field receives the key.
        window_->setFocusPolicy(Qt::StrongFocus);
        window_->setFocus(Qt::OtherFocusReason);
    }
    qApp->installEventFilter(this);
}

bool KeyCapture::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    // The same press can also reach the filter for a non-widget object such as the QWindow;
    // skipping those avoids judging it twice.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || (window_ && widget->window() != window_)) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const KeyCaptureStep step = judge_(*key);
    if (step.finished) {
        _finish(step.value);
    }
    return true;  // swallowed, accepted or not
}

void KeyCapture::_finish(const std::string& value) {
    qApp->removeEventFilter(this);
    target_->set(value);
    if (button_) {
        button_->setEnabled(true);
    }
    if (window_) {
        window_->setFocusPolicy(Qt::NoFocus);
    }
    if (previous_focus_) {
        previous_focus_->setFocus(Qt::OtherFocusReason);
    }
    // Deferred because eventFilter of this object is still on the call stack; g_running is cleared
    // at once so that a new capture need not wait for the deletion.
    deleteLater();
    g_running = nullptr;
}

}  // namespace zerivo::ui
