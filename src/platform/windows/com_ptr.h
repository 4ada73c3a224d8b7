/*
 * Holds a single COM reference and releases it on destruction, on reset() or before out() hands
 * the slot to be refilled. It can be moved into a new object but not copied or assigned.
 */
#pragma once

#include <windows.h>

#include <utility>

namespace murmex::platform
{

// Owns one COM reference.
template<class T> class Com
{
public:
    Com() = default;
    Com(const Com &) = delete;
    Com &operator=(const Com &) = delete;
    Com(Com &&other) noexcept
        : _p(std::exchange(other._p, nullptr))
    {
    }
    ~Com() { reset(); }
    void reset()
    {
        if (_p)
            _p->Release();
        _p = nullptr;
    }
    T **out()
    {
        // Whatever is held must be released first, or the callee's write would leak it.
        reset();
        return &_p;
    }
    template<class U> bool query(U **target) const
    {
        // On success the target owns a new reference of its own.
        return _p && SUCCEEDED(_p->QueryInterface(__uuidof(U), reinterpret_cast<void **>(target)));
    }
    T *operator->() const { return _p; }
    T *get() const { return _p; }
    explicit operator bool() const { return _p != nullptr; }

private:
    T *_p = nullptr;
};

} // namespace murmex::platform
