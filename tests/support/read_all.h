#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace murmex::test_support
{

// The whole file, or nothing when it cannot be read (a test then fails on the content, not on an exception).
inline QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace murmex::test_support
