// The fake synthesiser's key names: by default the full table the real backends know.
#include "platform/fake/state.h"

namespace zerivo::platform {

void FakePlatform::set_known_keys(std::set<std::string> keys) {
    std::lock_guard lock(state_->mutex);
    state_->known_keys = std::move(keys);
}

std::set<std::string> FakePlatform::held_keys() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

}  // namespace zerivo::platform
