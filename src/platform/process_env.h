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
