#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

namespace murmex::settings
{

// Hands a call from a worker thread to the UI thread. The application object outlives every window, so the
// call is always delivered; the call itself checks that its window is still there.
template<typename Function> void post_to_ui(Function &&function)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Function>(function), Qt::QueuedConnection);
}

} // namespace murmex::settings
