#pragma once

#include <QString>
#include <stdexcept>

namespace murmex::audio
{

// An audio failure whose message is meant for the user and shown unchanged.
class AudioError : public std::runtime_error
{
public:
    explicit AudioError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromStdString(what()); }
};

} // namespace murmex::audio
