#pragma once

#include "fakes/fake_speech_service.h"

#include <QThread>
#include <memory>

// The fake speech service on a thread of its own, so it keeps answering while the test thread blocks in a
// client's stop(). Every access goes through with(), which runs on the service's thread.
class ServiceThread
{
public:
    ServiceThread()
    {
        _thread.start();
        _context.moveToThread(&_thread);
        QMetaObject::invokeMethod(
            &_context,
            [this] {
                _service = std::make_unique<murmex::fakes::FakeSpeechService>();
                _service->listen();
            },
            Qt::BlockingQueuedConnection);
    }

    ~ServiceThread()
    {
        QMetaObject::invokeMethod(
            &_context, [this] { _service.reset(); }, Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }

    template<class Call> auto with(Call call)
    {
        decltype(call(*_service)) result {};
        QMetaObject::invokeMethod(
            &_context, [&] { result = call(*_service); }, Qt::BlockingQueuedConnection);
        return result;
    }

    QString url()
    {
        return with([](murmex::fakes::FakeSpeechService &service) { return service.url(); });
    }

private:
    QThread _thread;
    QObject _context;
    std::unique_ptr<murmex::fakes::FakeSpeechService> _service;
};
