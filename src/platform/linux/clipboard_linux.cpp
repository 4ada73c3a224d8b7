#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace murmex::platform
{

namespace
{

// A UI thread this busy is stuck; the caller then keeps its text and reports failure instead of hanging.
constexpr auto UI_THREAD_WAIT = std::chrono::seconds(5);

bool set_on_ui_thread(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text, QClipboard::Clipboard);
    return clipboard->text(QClipboard::Clipboard) == text;
}

// Outlives a caller that gave up waiting.
struct Handoff {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<bool> result;
};

} // namespace

bool set_clipboard_text(const std::string &utf8_text)
{
    try {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        if (!app)
            return false;
        const QString text = QString::fromStdString(utf8_text);
        if (QThread::currentThread() == app->thread())
            return set_on_ui_thread(text);

        auto handoff = std::make_shared<Handoff>();
        const bool posted = QMetaObject::invokeMethod(
            app,
            [handoff, text] {
                const bool copied = set_on_ui_thread(text);
                std::lock_guard lock(handoff->mutex);
                handoff->result = copied;
                handoff->done.notify_all();
            },
            Qt::QueuedConnection);
        if (!posted)
            return false;
        std::unique_lock lock(handoff->mutex);
        return handoff->done.wait_for(lock, UI_THREAD_WAIT, [&] { return handoff->result.has_value(); })
            && *handoff->result;
    } catch (...) {
        return false;
    }
}

} // namespace murmex::platform
