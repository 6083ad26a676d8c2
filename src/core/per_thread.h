#pragma once
// One object per thread, made on a thread's first use and destroyed when that thread ends.
//
// Use this, or a thread_local of a type without destructor, never a thread_local object with a
// destructor: with mingw-w64's emulated thread-local storage such a destructor runs after the
// storage itself was freed, a use-after-free at the end of every thread (crashes on Windows).
// A POSIX thread key's destructor gets its object's address and touches no thread-local storage.

#include <pthread.h>

#include <system_error>

namespace zerivo {

template <class T>
class PerThread {
public:
    // A system without a free key (over a thousand in use) cannot run the program.
    PerThread() {
        if (const int rc =
                pthread_key_create(&key_, [](void* object) { delete static_cast<T*>(object); })) {
            throw std::system_error(rc, std::generic_category(), "pthread_key_create");
        }
    }
    // The thread that ends the program destroys its own object here at the latest (its thread
    // keys' destructors do not run); the key stays, other threads may still end after this.
    ~PerThread() { clear_this_thread(); }

    // Destroys the calling thread's object now (the next get() makes a new one). For the thread
    // that ends the program, when its object must go before other static objects do.
    void clear_this_thread() {
        delete static_cast<T*>(pthread_getspecific(key_));
        pthread_setspecific(key_, nullptr);
    }
    PerThread(const PerThread&) = delete;
    PerThread& operator=(const PerThread&) = delete;

    // The calling thread's object.
    T& get() {
        auto* object = static_cast<T*>(pthread_getspecific(key_));
        if (!object) {
            object = new T();
            pthread_setspecific(key_, object);
        }
        return *object;
    }

private:
    pthread_key_t key_{};
};

}  // namespace zerivo
