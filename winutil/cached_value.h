#pragma once
// A value computed on its first successful use and kept for the run. A
// computation that raises leaves the cache empty, so the next use tries
// again. Safe to use from several threads.

#include <mutex>
#include <optional>

namespace winutil {

template <class T>
class CachedValue {
public:
    template <class Compute>
    T Get(Compute compute) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!value_) value_ = compute();
        return *value_;
    }

private:
    std::mutex mutex_;
    std::optional<T> value_;
};

}  // namespace winutil
