#pragma once
// What LoggingManager needs from the window: the log box and the header's status text. The home
// page implements it; the core layer sees no widgets. Every call comes on the GUI thread, and any
// of them may throw (the manager catches and reports).

#include <string>

namespace zerivo {

class LogView {
  public:
    virtual ~LogView() = default;

    // Appends `text` at the end of the log box (it ends with a line feed).
    virtual void append_text(const std::string& text) = 0;
    // The number of the line on which the box's text ends, counted from 1. A text that ends with a
    // line feed ends on the empty line after it.
    virtual int line_count() const = 0;
    // Deletes the first `n` lines (with their line feeds).
    virtual void remove_first_lines(int n) = 0;
    virtual void scroll_to_end() = 0;
    // Deletes all text.
    virtual void clear() = 0;
};

// The header's short status text.
class StatusView {
  public:
    virtual ~StatusView() = default;
    virtual void set_status(const std::string& text) = 0;
};

}  // namespace zerivo
