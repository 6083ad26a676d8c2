#pragma once
// Log lines collected from any thread, for tests that check what was logged.

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"

namespace zerivo::test {

class LogLines {
public:
    void add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    // A log function that adds here.
    LogFn fn() {
        return [this](const std::string& m) { add(m); };
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lines equal to `line`.
    int count(const std::string& line) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
    }
    bool has(const std::string& line) const { return count(line) > 0; }
    // Lines holding `part`.
    int count_containing(const std::string& part) const {
        const auto all = lines();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        }));
    }
    // Position of the first line holding `part`, or -1.
    int position(const std::string& part) const {
        const auto all = lines();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].find(part) != std::string::npos) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace zerivo::test
