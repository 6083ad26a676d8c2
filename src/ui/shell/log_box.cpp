#include "ui/shell/log_box.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "ui/shell/theme.h"

namespace zerivo::ui {

LogBox::LogBox(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setFont(Theme::named_font(Theme::mono_family(), 10));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setMinimumHeight(150);
    // Line limits are ours (trimmed by the log manager), not the document's.
    document()->setMaximumBlockCount(0);
    setUndoRedoEnabled(false);
}

void LogBox::append_text(const std::string& text) {
    // insertText at the end keeps the text's own line feeds; appendPlainText would add one.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdString(text));
}

int LogBox::line_count() const {
    // One block per line; a text ending with a line feed has an empty last block.
    return document()->blockCount();
}

void LogBox::remove_first_lines(int n) {
    if (n <= 0) {
        return;
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    if (!cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, n)) {
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}

void LogBox::scroll_to_end() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogBox::clear() {
    QPlainTextEdit::clear();
}

std::string LogBox::text() const {
    return toPlainText().toStdString();
}

}  // namespace zerivo::ui
