#pragma once
// The program's command line: "--help" and "--version" are answered before anything needs the
// window system, so they work without a display; anything unknown is refused there too.

#include <optional>

namespace zerivo {

// Answers the command line when it asks for something other than the window: prints the usage
// or the version (exit status 0), or an error for an unknown option or argument (status 2).
// nullopt: no such request; the program starts its window. Qt's own window-system options
// ("-platform offscreen", "-display :1", "-style fusion", ...) are let through for it.
std::optional<int> answer_command_line(int argc, char** argv);

}  // namespace zerivo
