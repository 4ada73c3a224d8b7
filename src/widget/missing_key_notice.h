#pragma once

#include "widget/session_core.h"
#include "widget/session_state.h"
#include "widget/session_view.h"

#include <QString>
#include <memory>

namespace murmex::widget
{

// A speech key that cannot be found is said on the widget as soon as it is known, not first at Start, and looked
// for again when the settings window closes (one may have been stored there).
class MissingKeyNotice
{
public:
    MissingKeyNotice(SessionView &view, const SessionState &state, std::shared_ptr<SessionCore> core);

    bool missing() const { return _missing; }
    void set_missing(bool missing) { _missing = missing; }
    // The provider's message, which says how to add a key; shown while the widget is idle.
    void show(const QString &message);
    void recheck();
    // The idle status line: "Ready", or that the key is missing.
    void show_idle_status();

private:
    void _found();
    bool _idle() const;

    SessionView &_view;
    const SessionState &_state;
    std::shared_ptr<SessionCore> _core;
    bool _missing = false;
};

} // namespace murmex::widget
