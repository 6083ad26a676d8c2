#pragma once
// What the backends share when they bring a window to the foreground themselves.

#include <functional>
#include <string>

#include "platform/platform.h"

namespace zerivo::platform {

// The answer for a window that no longer exists.
Status window_gone(WindowId id);

// After asking the system to bring window `id` to the foreground: waits (about half a second,
// ending at once at the calling thread's stop) until `in_front` holds or `alive` no longer
// does, as the system acts on the request in its own time. Success when the window came up,
// Gone when it closed, else a failure saying `refusal`.
Status await_foreground(WindowId id, const std::function<bool()>& in_front,
                        const std::function<bool()>& alive, const std::string& refusal);

}  // namespace zerivo::platform
