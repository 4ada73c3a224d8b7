#include "text/output_handler.h"

#include "platform/clipboard.h"
#include "platform/clipboard_reads.h"
#include "platform/desktop_conventions.h"
#include "platform/typing_backend.h"

#include <QList>
#include <chrono>
#include <memory>
#include <optional>

namespace murmex::text
{

bool type_text(platform::TypingBackend &keys, const QString &text, double interval, const std::atomic<bool> *cancelled)
{
    if (text.isEmpty())
        return true;
    // Text left on the clipboard has not reached the target: the caller hears of the failure and decides what the
    // clipboard holds.
    try {
        if (!keys.available())
            return false;
        const QList<uint> ucs4 = text.toUcs4();
        const std::u32string points(ucs4.begin(), ucs4.end());
        if (cancelled)
            return keys.type_until(points, interval, [cancelled] { return cancelled->load(); });
        return keys.type(points, interval);
    } catch (...) {
        return false;
    }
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
    return { platform::shortcut_modifier(), "v" };
}

namespace
{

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
bool paste_line(platform::TypingBackend &keys, const QString &line)
{
    auto reads = std::make_shared<platform::ClipboardReads>();
    if (!platform::set_clipboard_text(line.toStdString(), [reads] { reads->add(); }))
        return false;
    if (!keys.chord(paste_keys()))
        return false;
    const auto ms = [](double seconds) { return std::chrono::milliseconds(static_cast<long long>(seconds * 1000)); };
    return reads->wait_until_taken(ms(PASTE_FETCH_WAIT), ms(PASTE_SETTLE), ms(PASTE_SETTLE_LIMIT));
}

} // namespace

bool paste_text(platform::TypingBackend &keys, const QString &text)
{
    try {
        if (text.isEmpty())
            return true;
        if (!keys.available())
            return false;
        const std::optional<platform::ClipboardContent> before = platform::clipboard_content();
        if (!before)
            return false;
        bool pasted = true;
        const QStringList lines = lines_of(text);
        for (qsizetype i = 0; i < lines.size() && pasted; ++i) {
            if (i > 0)
                pasted = keys.chord({ "enter" });
            if (pasted && !lines.at(i).isEmpty())
                pasted = paste_line(keys, lines.at(i));
        }
        // The user's own clipboard comes back whatever happened to the paste.
        const bool restored = platform::set_clipboard_content(*before);
        return pasted && restored;
    } catch (...) {
        return false;
    }
}

bool send_shortcut(platform::TypingBackend &keys, const std::vector<std::string> &names)
{
    try {
        return !names.empty() && keys.available() && keys.chord(names);
    } catch (...) {
        return false;
    }
}

} // namespace murmex::text
