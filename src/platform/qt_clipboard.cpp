#include "platform/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace murmex::platform
{

namespace
{

// A UI thread this busy is stuck; the caller then keeps its text and reports failure instead of hanging.
constexpr auto UI_THREAD_WAIT = std::chrono::seconds(5);

// Text that tells when a program reads it. Every reader, another program or this one, goes through retrieveData.
class ReportingMimeData : public QMimeData
{
public:
    explicit ReportingMimeData(std::function<void()> on_fetched)
        : _on_fetched(std::move(on_fetched))
    {
    }
    // Reads before this, such as our own check that the text arrived, are no paste.
    void arm() { _armed = true; }

protected:
    QVariant retrieveData(const QString &mime_type, QMetaType type) const override
    {
        if (_armed && _on_fetched)
            _on_fetched();
        return QMimeData::retrieveData(mime_type, type);
    }

private:
    std::function<void()> _on_fetched;
    std::atomic<bool> _armed { false };
};

bool set_on_ui_thread(const QString &text, const std::function<void()> &on_fetched)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    if (!on_fetched) {
        clipboard->setText(text, QClipboard::Clipboard);
        return clipboard->text(QClipboard::Clipboard) == text;
    }
    auto *data = new ReportingMimeData(on_fetched);
    data->setText(text);
    clipboard->setMimeData(data, QClipboard::Clipboard);
    const bool held = clipboard->text(QClipboard::Clipboard) == text;
    data->arm();
    return held;
}

std::optional<ClipboardContent> read_on_ui_thread()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::nullopt;
    ClipboardContent content;
    if (const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard)) {
        for (const QString &format : data->formats()) {
            const QByteArray bytes = data->data(format);
            content.formats.emplace_back(format.toStdString(), bytes.toStdString());
        }
    }
    return content;
}

bool restore_on_ui_thread(const ClipboardContent &content)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    if (content.formats.empty()) {
        clipboard->clear(QClipboard::Clipboard);
        return true;
    }
    auto *data = new QMimeData;
    for (const auto &[format, bytes] : content.formats)
        data->setData(QString::fromStdString(format), QByteArray::fromStdString(bytes));
    clipboard->setMimeData(data, QClipboard::Clipboard);
    return true;
}

// Outlives a caller that gave up waiting.
template<typename Result> struct Handoff {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<Result> result;
};

// Runs `work` on the GUI application's thread and gives its result; nothing when there is no GUI application or
// its thread does not get to the work in time.
template<typename Result> std::optional<Result> on_ui_thread(std::function<Result()> work)
{
    try {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        if (!app)
            return std::nullopt;
        if (QThread::currentThread() == app->thread())
            return work();
        auto handoff = std::make_shared<Handoff<Result>>();
        const bool posted = QMetaObject::invokeMethod(
            app,
            [handoff, work = std::move(work)] {
                std::optional<Result> result;
                try {
                    result = work();
                } catch (...) {
                }
                std::lock_guard lock(handoff->mutex);
                handoff->result = std::move(result);
                handoff->finished = true;
                handoff->done.notify_all();
            },
            Qt::QueuedConnection);
        if (!posted)
            return std::nullopt;
        std::unique_lock lock(handoff->mutex);
        if (!handoff->done.wait_for(lock, UI_THREAD_WAIT, [&] { return handoff->finished; }))
            return std::nullopt;
        return handoff->result;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

bool qt_set_clipboard_text(const std::string &utf8_text, std::function<void()> on_fetched)
{
    const QString text = QString::fromStdString(utf8_text);
    return on_ui_thread<bool>([text, on_fetched = std::move(on_fetched)] { return set_on_ui_thread(text, on_fetched); })
        .value_or(false);
}

std::optional<ClipboardContent> qt_clipboard_content()
{
    return on_ui_thread<std::optional<ClipboardContent>>([] { return read_on_ui_thread(); }).value_or(std::nullopt);
}

bool qt_set_clipboard_content(const ClipboardContent &content)
{
    return on_ui_thread<bool>([content] { return restore_on_ui_thread(content); }).value_or(false);
}

} // namespace murmex::platform
