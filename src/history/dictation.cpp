/*
 * Maps dictation statuses to the names stored in the history and back, through one table, and
 * tells which statuses still lack their text.
 */
#include "history/dictation.h"

#include <array>
#include <utility>

namespace murmex::history
{

namespace
{

constexpr std::array<std::pair<Status, const char *>, 5> NAMES { {
    { Status::delivered, "delivered" },
    { Status::clipboard, "clipboard" },
    { Status::failed, "failed" },
    { Status::interrupted, "interrupted" },
    { Status::cancelled, "cancelled" },
} };

} // namespace

QString status_text(Status status)
{
    for (const auto &[value, name] : NAMES)
        if (value == status)
            return QString::fromLatin1(name);
    return QStringLiteral("interrupted");
}

std::optional<Status> status_of(const QString &text)
{
    // The match is exact, case included; an unknown name gives nullopt, so the caller picks the
    // fallback.
    for (const auto &[value, name] : NAMES)
        if (text == QLatin1String(name))
            return value;
    return std::nullopt;
}

bool waits_for_text(Status status)
{
    // HistoryDatabase::newest_waiting names the same two statuses in its SQL; change both
    // together.
    return status == Status::failed || status == Status::interrupted;
}

} // namespace murmex::history
