/*
 * Connects standard Qt widgets to shared setting variables, one function per widget kind.
 * bind_to_widget shows the stored value and registers a listener for later ones; the binders for
 * editable widgets then connect the widget's change signal to a write of the variable. That order
 * matters: showing the initial value causes no write, as the signal is not yet connected. Both
 * directions compare first, which ends the loop a change would otherwise start.
 */
#include "ui/shell/binding.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTextCursor>
#include <memory>

namespace zerivo::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

void bind_label(QLabel* label, const TextVarPtr& var) {
    bind_to_widget<std::string, QLabel>(label, var, [](QLabel* l, const std::string& v) {
        if (l->text() != q(v)) {
            l->setText(q(v));
        }
    });
}

void bind_line_edit(QLineEdit* edit, const TextVarPtr& var) {
    bind_to_widget<std::string, QLineEdit>(edit, var, [](QLineEdit* e, const std::string& v) {
        // Typed text comes back here through the listener unchanged; skipping setText then keeps
        // the cursor where the user left it, as setText moves it to the end.
        if (e->text() != q(v)) {
            e->setText(q(v));
        }
    });
    if (edit == nullptr || !var) {
        return;
    }
    QObject::connect(edit, &QLineEdit::textChanged, edit, [var](const QString& text) {
        const std::string v = text.toStdString();
        if (var->get() != v) {
            var->set(v);
        }
    });
}

void bind_checkable(QAbstractButton* button, const BoolVarPtr& var) {
    bind_to_widget<bool, QAbstractButton>(button, var, [](QAbstractButton* b, const bool& v) {
        if (b->isChecked() != v) {
            b->setChecked(v);
        }
    });
    if (button == nullptr || !var) {
        return;
    }
    QObject::connect(button, &QAbstractButton::toggled, button, [var](bool on) {
        if (var->get() != on) {
            var->set(on);
        }
    });
}

void bind_slider(QSlider* slider, const IntVarPtr& var) {
    // QSlider clamps to its range, so the range must be set before binding: with the default 0 to
    // 99, a stored 150 would show as 99.
    bind_to_widget<int, QSlider>(slider, var, [](QSlider* s, const int& v) {
        if (s->value() != v) {
            s->setValue(v);
        }
    });
    if (slider == nullptr || !var) {
        return;
    }
    QObject::connect(slider, &QSlider::valueChanged, slider, [var](int value) {
        if (var->get() != value) {
            var->set(value);
        }
    });
}

void bind_combo(QComboBox* combo, const TextVarPtr& var) {
    bind_to_widget<std::string, QComboBox>(combo, var, [](QComboBox* c, const std::string& v) {
        if (c->currentText() != q(v)) {
            const int index = c->findText(q(v));
            if (index >= 0) {
                c->setCurrentIndex(index);
            } else if (c->isEditable()) {
                c->setEditText(q(v));
            } else {
                // A stored value outside the list is still shown, as the list's first entry
                // would misstate the setting.
                c->setPlaceholderText(q(v));
                c->setCurrentIndex(-1);
            }
        }
    });
    if (combo == nullptr || !var) {
        return;
    }
    QObject::connect(combo, &QComboBox::currentTextChanged, combo, [var](const QString& text) {
        const std::string v = text.toStdString();
        // Selecting index -1 above reports an empty text; ignoring it keeps the stored value that
        // is missing from the list.
        if (!text.isEmpty() && var->get() != v) {
            var->set(v);
        }
    });
}

void bind_text_box(QPlainTextEdit* box, const TextVarPtr& var) {
    // True while the box is being filled from the variable.
    auto showing = std::make_shared<bool>(false);
    bind_to_widget<std::string, QPlainTextEdit>(
        box, var, [showing](QPlainTextEdit* b, const std::string& v) {
            const QString shown = b->toPlainText();
            const QString wanted = q(v);
            if (shown == wanted) {
                return;
            }
            *showing = true;
            // With "ab" shown and "abcd" wanted, mid(2) inserts just "cd". An empty box takes the
            // other branch, since any text starts with an empty one.
            if (!shown.isEmpty() && wanted.startsWith(shown)) {
                QTextCursor end(b->document());
                end.movePosition(QTextCursor::End);
                end.insertText(wanted.mid(shown.size()));
                b->verticalScrollBar()->setValue(b->verticalScrollBar()->maximum());
            } else {
                b->setPlainText(wanted);
            }
            *showing = false;
        });
    QObject::connect(box, &QPlainTextEdit::textChanged, box, [box, var, showing] {
        // Comparing texts would not be enough here: a stored "a\r\nb" reads back from the box as
        // "a\nb", and filling the box would overwrite it.
        if (*showing) {
            return;
        }
        const std::string v = box->toPlainText().toStdString();
        if (var->get() != v) {
            var->set(v);
        }
    });
}

}  // namespace zerivo::ui
