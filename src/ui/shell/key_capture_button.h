#pragma once
// The GUI half of key capture: a key-setting button disables itself, the main window takes the
// keyboard focus and every key press in it goes to the capture's judge (the input layer's
// rules) until one finishes the capture; the value is then written to the target variable (the
// field bound to it follows), the button comes back and the focus returns.

#include <QObject>
#include <QPointer>

#include "ui/shell/ui_context.h"

class QAbstractButton;
class QWidget;

namespace zerivo::ui {

// The starter for the input layer's capture rules: each capture shows the prompt in `status`
// (and puts the previous text back on every key press).
KeyCaptureStarter input_key_capture(TextVarPtr status);

class KeyCapture : public QObject {
    Q_OBJECT
public:
    // Starts a capture for `target`; `button` is disabled until it ends. Returns false (and
    // does nothing) when no rules are wired or a capture is already running.
    static bool start(const KeyCaptureStarter& starter, const TextVarPtr& target,
                      QAbstractButton* button);
    static bool running();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyCapture(KeyCaptureJudge judge, TextVarPtr target, QAbstractButton* button);
    void _finish(const std::string& value);

    KeyCaptureJudge judge_;
    TextVarPtr target_;
    QPointer<QAbstractButton> button_;
    QPointer<QWidget> window_;
    QPointer<QWidget> previous_focus_;
};

}  // namespace zerivo::ui
