#pragma once

#include "service/response_parsing.h"
#include "service/website_api_error.h"
#include "support/compare_json.h"

#include <QTest>
#include <functional>

namespace murmex::service::testing
{

inline Json parse(const QByteArray &text)
{
    return Json::parse(text.constData(), text.constData() + text.size());
}

// The members of `actual` named in `expected`, so a row states only what it is about.
inline Json subset(const Json &actual, const Json &expected)
{
    Json picked = Json::object();
    for (const auto &[key, value] : expected.items())
        picked[key] = actual.contains(key) ? actual.at(key) : Json("<absent>");
    return picked;
}

// The message of the service error the call raised, for a QCOMPARE against the user's text.
inline QString raised_message(const std::function<void()> &call)
{
    try {
        call();
    } catch (const WebsiteAPIError &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<nothing raised>");
}

} // namespace murmex::service::testing
