#pragma once

#include <utility>

namespace murmex::settings
{

// Stores a property's new value and emits that property's change signal, only when the value differs, so a
// binding is told of exactly what changed.
template<typename Owner, typename Field, typename Value>
void notify_assign(Owner *owner, Field &field, Value &&value, void (Owner::*notify)())
{
    if (field == value)
        return;
    field = std::forward<Value>(value);
    (owner->*notify)();
}

} // namespace murmex::settings
