#pragma once

#include "fakes/fake_speech_service.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <memory>

namespace murmex::test_support
{

// The fake speech service on a thread of its own, so it keeps answering while the test thread blocks (in a
// client's stop(), on a desktop tool). Every access goes through with(), which runs on the service's thread.
class SpeechServiceThread
{
public:
    // An empty key keeps the fake's own.
    explicit SpeechServiceThread(const QString &api_key = {})
    {
        _thread.start();
        _context.moveToThread(&_thread);
        QMetaObject::invokeMethod(
            &_context,
            [this, api_key] {
                _service = std::make_unique<fakes::FakeSpeechService>();
                if (!api_key.isEmpty())
                    _service->api_key = api_key;
                _service->listen();
            },
            Qt::BlockingQueuedConnection);
    }

    ~SpeechServiceThread()
    {
        QMetaObject::invokeMethod(
            &_context, [this] { _service.reset(); }, Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }

    SpeechServiceThread(const SpeechServiceThread &) = delete;
    SpeechServiceThread &operator=(const SpeechServiceThread &) = delete;

    template<class Call> auto with(Call call)
    {
        decltype(call(*_service)) result {};
        QMetaObject::invokeMethod(
            &_context, [&] { result = call(*_service); }, Qt::BlockingQueuedConnection);
        return result;
    }

    QString url()
    {
        return with([](fakes::FakeSpeechService &service) { return service.url(); });
    }

private:
    QThread _thread;
    QObject _context;
    std::unique_ptr<fakes::FakeSpeechService> _service;
};

} // namespace murmex::test_support
