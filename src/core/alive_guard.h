#pragma once
// Lets a task posted to the GUI thread know whether the object that posted it still lives.
// The owner holds an AliveGuard member; `guard(fn)` wraps a function so that it does nothing
// once the owner is gone. The check and the owner's destruction both happen on the GUI thread,
// so an object found alive stays alive until the wrapped function returns.

#include <memory>
#include <utility>

namespace zerivo {

class AliveGuard {
public:
    AliveGuard() = default;
    AliveGuard(const AliveGuard&) = delete;
    AliveGuard& operator=(const AliveGuard&) = delete;

    template <class Fn>
    auto guard(Fn fn) const {
        return [alive = std::weak_ptr<const char>(token_), fn = std::move(fn)](auto&&... args) {
            if (alive.lock()) {
                fn(std::forward<decltype(args)>(args)...);
            }
        };
    }

private:
    std::shared_ptr<const char> token_ = std::make_shared<const char>('\0');
};

}  // namespace zerivo
