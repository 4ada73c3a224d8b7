/*
 * Passes text to the platform layer as keystrokes, as a clipboard copy or as a paste line by line,
 * and sends shortcuts. Typing tries native keystrokes first and automation second, while pasting
 * borrows the clipboard for each line and puts the earlier content back at the end. These calls
 * catch exceptions and report them as false. Delayed typing runs on a detached thread that shares
 * a mutex-guarded state with the returned handle, so either of them may outlive the other.
 */
#include "text/output_handler.h"

#include "platform/clipboard.h"
#include "platform/keyboard.h"

#include <QList>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace murmex::text
{

struct AutoTypeThread::State {
    mutable std::mutex mutex;
    mutable std::condition_variable done;
    bool finished = false;
};

bool AutoTypeThread::finished() const
{
    std::lock_guard lock(_state->mutex);
    return _state->finished;
}

bool AutoTypeThread::wait(double timeout_seconds) const
{
    std::unique_lock lock(_state->mutex);
    // The predicate covers a worker that finished before this call as well as spurious wake-ups;
    // the result is false when the time runs out first.
    return _state->done.wait_for(lock, std::chrono::duration<double>(timeout_seconds),
                                 [&] { return _state->finished; });
}

namespace
{

void pause_for(double interval)
{
    if (interval > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(interval));
}

} // namespace

// A character outside the basic plane gives two units: U+1F600 becomes D83D, DE00.
std::vector<std::uint16_t> _iter_utf16_units(const QString &text)
{
    std::vector<std::uint16_t> units;
    units.reserve(text.size());
    for (const QChar c : text)
        units.push_back(c.unicode());
    return units;
}

// Returns one inner list per character, so that the caller can pause between characters and not
// between the halves of one.
std::vector<std::vector<NativeKeystroke>> _native_keystrokes(const QString &text)
{
    QString folded = text;
    // Folded first, so that a Windows line end presses Enter once and not twice.
    folded.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::vector<std::vector<NativeKeystroke>> characters;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const QChar c = folded.at(i);
        if (c == u'\n' || c == u'\r') {
            characters.push_back({ { false, VK_RETURN } });
        } else if (c == u'\t') {
            characters.push_back({ { false, VK_TAB } });
        } else if (c.isHighSurrogate() && i + 1 < folded.size() && folded.at(i + 1).isLowSurrogate()) {
            characters.push_back({ { true, c.unicode() }, { true, folded.at(i + 1).unicode() } });
            ++i;
        } else {
            characters.push_back({ { true, c.unicode() } });
        }
    }
    return characters;
}

bool _type_text_windows(const QString &text, double interval)
{
    try {
        if (!platform::native_typing_available())
            return false;
        for (const auto &character : _native_keystrokes(text)) {
            for (const NativeKeystroke &key : character) {
                const bool sent
                    = key.unicode ? platform::send_native_unicode_unit(key.code) : platform::send_native_key(key.code);
                if (!sent)
                    return false;
            }
            pause_for(interval);
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool _type_text_automation(const QString &text, double interval)
{
    try {
        if (!platform::automation_available())
            return false;
        // Joins surrogate pairs, so that automation receives one code point per character.
        const QList<uint> ucs4 = text.toUcs4();
        return platform::automation_type(std::u32string(ucs4.begin(), ucs4.end()), interval);
    } catch (...) {
        return false;
    }
}

bool type_text(const QString &text, double interval)
{
    // Nothing to type counts as success, even where neither way of typing is available.
    if (text.isEmpty())
        return true;
    if (_type_text_windows(text, interval))
        return true;
    // Text left on the clipboard has not reached the target: the caller hears of the failure and decides what the
    // clipboard holds.
    return _type_text_automation(text, interval);
}

bool copy_to_clipboard(const QString &text)
{
    try {
        return platform::set_clipboard_text(text.toStdString());
    } catch (...) {
        return false;
    }
}

std::vector<std::string> paste_keys()
{
#ifdef Q_OS_MACOS
    return { "command", "v" };
#else
    return { "ctrl", "v" };
#endif
}

namespace
{

// Counts the reads of the pasted text; the clipboard reports them on the GUI thread.
struct PasteReads {
    std::mutex mutex;
    std::condition_variable read;
    int count = 0;

    void add()
    {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        // Notified after the lock is released, so that the woken thread does not run straight into
        // a held mutex.
        read.notify_all();
    }
};

// The lines of a text and the line breaks between them: "\r\n", "\r" and "\n" each end one line.
QStringList lines_of(const QString &text)
{
    // A break at the end leaves an empty last line: "a\n" gives "a" and "", which paste_text turns
    // into a paste and one Enter.
    QString folded = text;
    folded.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    folded.replace(u'\r', u'\n');
    return folded.split(u'\n');
}

// Pastes one line: true once the target has read it and then stayed quiet for the settle time, so that the next
// key cannot overtake the text on its way into the target.
bool paste_line(const QString &line)
{
    // Shared with the callback, because the clipboard may report a read after this function has
    // returned.
    auto reads = std::make_shared<PasteReads>();
    if (!platform::set_clipboard_text(line.toStdString(), [reads] { reads->add(); }))
        return false;
    if (!platform::automation_chord(paste_keys()))
        return false;
    std::unique_lock lock(reads->mutex);
    // A read that came before this wait is already in the count, so it is not missed. Without any
    // read within PASTE_FETCH_WAIT the paste counts as failed.
    if (!reads->read.wait_for(lock, std::chrono::duration<double>(PASTE_FETCH_WAIT), [&] { return reads->count > 0; }))
        return false;
    // Other readers (a clipboard manager, a second paste) must not hold the next key back for ever.
    const auto settle_end = std::chrono::steady_clock::now() + std::chrono::duration<double>(PASTE_SETTLE_LIMIT);
    // Starting at -1 forces a first wait. After one read, seen becomes 1; if PASTE_SETTLE passes
    // quietly the loop ends, while another read makes count 2 and starts a new round until
    // settle_end.
    for (int seen = -1; seen != reads->count && std::chrono::steady_clock::now() < settle_end;) {
        seen = reads->count;
        reads->read.wait_for(lock, std::chrono::duration<double>(PASTE_SETTLE), [&] { return reads->count != seen; });
    }
    return true;
}

} // namespace

bool paste_text(const QString &text)
{
    try {
        if (text.isEmpty())
            return true;
        if (!platform::automation_available())
            return false;
        const std::optional<platform::ClipboardContent> before = platform::clipboard_content();
        // Without a copy of the present content it could not be put back, so the clipboard is left
        // untouched.
        if (!before)
            return false;
        bool pasted = true;
        const QStringList lines = lines_of(text);
        for (qsizetype i = 0; i < lines.size() && pasted; ++i) {
            // Line breaks are pressed as keys and not pasted: "a\n\nb" pastes "a", presses Enter
            // twice and pastes "b". The first failure ends the loop.
            if (i > 0)
                pasted = platform::automation_chord({ "enter" });
            if (pasted && !lines.at(i).isEmpty())
                pasted = paste_line(lines.at(i));
        }
        // The user's own clipboard comes back whatever happened to the paste.
        const bool restored = platform::set_clipboard_content(*before);
        // False can also mean that the text arrived but the earlier clipboard content could not be
        // put back.
        return pasted && restored;
    } catch (...) {
        return false;
    }
}

bool send_shortcut(const std::vector<std::string> &keys)
{
    try {
        return !keys.empty() && platform::automation_available() && platform::automation_chord(keys);
    } catch (...) {
        return false;
    }
}

AutoTypeThread auto_type(const QString &text, int delay_seconds, CountdownCallback on_countdown, DoneCallback on_done)
{
    auto state = std::make_shared<AutoTypeThread::State>();
    // Everything is captured by value, since the thread may outlive the caller's arguments. Both
    // callbacks run on this thread, not on the caller's.
    std::thread([state, text, delay_seconds, on_countdown = std::move(on_countdown), on_done = std::move(on_done)] {
        try {
            // A delay of 3 reports 3, 2 and 1 a second apart and then 0 just before typing; a
            // delay of zero or less reports only 0.
            for (int left = delay_seconds; left >= 1; --left) {
                if (on_countdown)
                    on_countdown(left);
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            if (on_countdown)
                on_countdown(0);
            type_text(text);
            if (on_done)
                on_done();
        } catch (...) {
        }
        // Reached after an exception too, so a throwing callback cannot leave wait() without its
        // signal.
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->done.notify_all();
    }).detach();
    return AutoTypeThread(state);
}

void deliver(const QString &text, const QString &mode, int delay_seconds, CountdownCallback on_countdown,
             DoneCallback on_done)
{
    // Clipboard mode copies at once on the calling thread, without a countdown; any other mode
    // value is typed after the delay.
    if (mode == OUTPUT_MODE_CLIPBOARD) {
        copy_to_clipboard(text);
        if (on_done)
            on_done();
        return;
    }
    // The handle is dropped here; the detached thread carries on without it.
    auto_type(text, delay_seconds, std::move(on_countdown), std::move(on_done));
}

} // namespace murmex::text
