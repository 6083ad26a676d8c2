#pragma once
// Two-way binding of widgets to SettingVars. The variable's listener (always on the GUI thread)
// shows the value in the widget; the widget's user edits write the variable. Both directions
// compare before writing, so a write never echoes back and forth. The listener is removed when
// the widget is destroyed, and holds the widget only weakly.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "config/setting_var.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;

namespace zerivo::ui {

// The one-way core: shows the current value now and after every write of `var`.
template <class T, class W>
void bind_to_widget(W* widget, const std::shared_ptr<SettingVar<T>>& var,
                    std::function<void(W*, const T&)> show) {
    if (widget == nullptr || !var) {
        return;
    }
    show(widget, var->get());
    QPointer<W> guard(widget);
    const auto id = var->add_listener([guard, show](const T& value) {
        if (guard) {
            show(guard.data(), value);
        }
    });
    std::weak_ptr<SettingVar<T>> weak = var;
    QObject::connect(widget, &QObject::destroyed, [weak, id] {
        if (auto v = weak.lock()) {
            v->remove_listener(id);
        }
    });
}

// Label text follows the variable.
void bind_label(QLabel* label, const TextVarPtr& var);
// A field shows the variable; what the user types is written to it at once.
void bind_line_edit(QLineEdit* edit, const TextVarPtr& var);
// A checkable button (switch, check box) and a boolean.
void bind_checkable(QAbstractButton* button, const BoolVarPtr& var);
// A slider and an integer.
void bind_slider(QSlider* slider, const IntVarPtr& var);
// A drop-down list and the chosen text.
void bind_combo(QComboBox* combo, const TextVarPtr& var);
// A multi-line box and its whole text. A value that extends the shown text (recorded lines) is
// appended, so the cursor and the undo history survive; anything else replaces the whole text.
// The box shows "\r\n" as a line break and a no-break space as a space; only the user's own
// edits write the box's text back, so a stored text keeps its bytes until it is edited.
void bind_text_box(QPlainTextEdit* box, const TextVarPtr& var);

}  // namespace zerivo::ui
