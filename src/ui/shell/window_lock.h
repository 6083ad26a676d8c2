#pragma once
// Locks the window's controls while the modules run, so settings cannot change under the
// workers, and gives them back afterwards. Only the controls this lock disabled are enabled
// again: anything disabled before (read-only displays, a button busy with key capture) stays
// as it was.

#include <QPointer>
#include <QWidget>
#include <vector>

namespace zerivo::ui {

class WindowLock {
public:
    // Walks every widget under `root` depth first and disables each enabled control (buttons,
    // fields, drop-downs, sliders, editable text boxes, lists, tab bars). `skip` widgets are
    // passed over together with everything inside them. Locking twice keeps the first record.
    void lock(QWidget* root, const std::vector<QWidget*>& skip);
    // Enables again what lock() disabled.
    void unlock();
    bool locked() const { return locked_; }

    // Whether the walk treats `w` as a control (containers, labels and scroll bars are not).
    static bool is_control(const QWidget* w);

private:
    std::vector<QPointer<QWidget>> disabled_by_lock_;
    bool locked_ = false;
};

}  // namespace zerivo::ui
