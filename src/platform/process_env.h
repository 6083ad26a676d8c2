#pragma once
// Some libraries read their environment once, when they are loaded with the program (the OCR
// library's OpenMP runtime reads OMP_THREAD_LIMIT). Setting such a variable from main() is too
// late, so the program restarts itself once with it set.

namespace zerivo::platform {

// When `name` is unset: sets it to `value` and replaces the process with a fresh start of the
// same program and arguments. Gives back true when nothing had to be done (the variable was
// set), false when the restart failed (the caller goes on without it). On success of the
// restart it does not return.
bool restart_with_env_if_missing(int argc, char** argv, const char* name, const char* value);

}  // namespace zerivo::platform

namespace zerivo::platform {

// Declares that the program draws in physical pixels on every monitor (per-monitor DPI
// awareness, version 2 where Windows has it), before any window exists, so that window
// rectangles, captures and pointer positions all come in physical pixels. The program's
// manifest declares the same; this call covers a start without it. Any failure is ignored
// (older Windows keep their default). Does nothing on other systems.
void declare_dpi_awareness();

// A windowed program has no console of its own on Windows: started from one, what it prints
// (--help, --version) would go nowhere. This lets stdout and stderr reach the console it was
// started from, in UTF-8; output redirected to a file or a pipe stays where it goes. Nothing to
// do where a program always shares its terminal.
void attach_parent_console();

// Keeps the memory allocator to a few pools shared by every thread. By default the C library
// gives busy threads pools of their own, and each pool keeps what its thread freed: with thirty
// groups' workers matching templates and reading text, that held some 90 MB more than the
// program uses. Call first in main, before any thread starts. Does nothing where the allocator
// has no such pools.
void limit_memory_pools();

// Requests to end the program from outside (the session ending, `kill`, Ctrl+C in the
// terminal) arrive as bytes on the descriptor this gives back, so the GUI's event loop can watch
// it and close the program the way its close button does. The handlers are installed at the
// first call; later calls give back the same descriptor. -1 where the system has no such
// requests or they could not be caught.
int termination_request_fd();
// Reads away what arrived on the descriptor (it never blocks).
void drain_termination_requests(int fd);

}  // namespace zerivo::platform
