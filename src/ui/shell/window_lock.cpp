#include "ui/shell/window_lock.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>
#include <algorithm>

namespace zerivo::ui {

bool WindowLock::is_control(const QWidget* w) {
    if (qobject_cast<const QScrollBar*>(w) != nullptr) {
        return false;  // scrolling changes no setting and must keep working during a run
    }
    if (auto* text = qobject_cast<const QPlainTextEdit*>(w)) {
        return !text->isReadOnly();  // the log box stays scrollable
    }
    if (auto* text = qobject_cast<const QTextEdit*>(w)) {
        return !text->isReadOnly();
    }
    if (qobject_cast<const QAbstractItemView*>(w) != nullptr &&
        qobject_cast<const QComboBox*>(w->parentWidget()) == nullptr) {
        return true;
    }
    return qobject_cast<const QAbstractButton*>(w) != nullptr ||
           qobject_cast<const QLineEdit*>(w) != nullptr ||
           qobject_cast<const QComboBox*>(w) != nullptr ||
           qobject_cast<const QAbstractSlider*>(w) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(w) != nullptr ||
           qobject_cast<const QTabBar*>(w) != nullptr;
}

void WindowLock::lock(QWidget* root, const std::vector<QWidget*>& skip) {
    if (locked_ || root == nullptr) {
        return;
    }
    locked_ = true;
    std::vector<QWidget*> stack{root};
    while (!stack.empty()) {
        QWidget* w = stack.back();
        stack.pop_back();
        if (std::find(skip.begin(), skip.end(), w) != skip.end()) {
            continue;
        }
        // A control whose own flag is off was disabled before the lock and is left alone.
        if (w != root && is_control(w) && !w->testAttribute(Qt::WA_Disabled)) {
            w->setEnabled(false);
            disabled_by_lock_.emplace_back(w);
        }
        const auto children = w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if ((*it)->isWindow()) {
                continue;  // dialogs and overlays parented to the window are not part of it
            }
            stack.push_back(*it);
        }
    }
}

void WindowLock::unlock() {
    for (auto& w : disabled_by_lock_) {
        if (w) {
            w->setEnabled(true);
        }
    }
    disabled_by_lock_.clear();
    locked_ = false;
}

}  // namespace zerivo::ui
