#pragma once

#include <QTest>
#include <nlohmann/json.hpp>

// JSON values convert to too many types for QCOMPARE; this shows both sides on failure.
#define COMPARE_JSON(actual, expected)                                                                                 \
    QVERIFY2((actual) == (expected),                                                                                   \
             ("\n   Actual: " + nlohmann::ordered_json(actual).dump()                                                  \
              + "\n Expected: " + nlohmann::ordered_json(expected).dump())                                             \
                 .c_str())
