#pragma once
// The synthesiser's key names, shared by every backend: has_key of each backend answers for
// exactly this set, which is every synthesiser name of the key table.

#include <set>
#include <string>

#include "platform/keys.h"

namespace zerivo::platform {

inline const std::set<std::string>& standard_key_names() {
    static const std::set<std::string> names(synth_names_view().begin(), synth_names_view().end());
    return names;
}

}  // namespace zerivo::platform
