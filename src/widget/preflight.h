#pragma once

#include "widget/session_core.h"

#include <QString>
#include <functional>
#include <memory>

namespace murmex::widget
{

// The check before a dictation: the speech key is read and the web service's tuning asked for, on a worker, within
// a short bound. Its outcome reaches the UI thread unless a cancel or a newer check came first.
class Preflight
{
public:
    struct Outcome {
        // Empty when the dictation may go on; else the user's message.
        QString failure;
        // No speech key could be found at all.
        bool key_missing = false;
    };

    explicit Preflight(std::shared_ptr<SessionCore> core);

    void run(std::function<void(const Outcome &)> done);
    // The outcome of the check under way is dropped when it arrives.
    void cancel();

private:
    std::shared_ptr<SessionCore> _core;
    // Serial number of the latest check; outcomes of earlier (cancelled) ones are stale.
    unsigned long long _serial = 0;
};

} // namespace murmex::widget
