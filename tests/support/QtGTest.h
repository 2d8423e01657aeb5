// Included first in every GoogleTest program: Qt's test macros report to GoogleTest.
// QtTest's own QVERIFY, QCOMPARE and QTRY_* record a failure only in a QtTest run and then
// return silently, so inside a GoogleTest test they would pass whatever happened.
#pragma once

#ifdef __cplusplus

#include <QtTest/qtestcase.h>
#include <gtest/gtest.h>

#undef QVERIFY
#undef QVERIFY2
#undef QCOMPARE
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_VERIFY2
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

#define QVERIFY(expr) EXPECT_TRUE(static_cast<bool>(expr)) << #expr
#define QVERIFY2(expr, message) EXPECT_TRUE(static_cast<bool>(expr)) << #expr << ": " << (message)
#define QCOMPARE(actual, expected) EXPECT_EQ(actual, expected)

#define QTRY_VERIFY2_WITH_TIMEOUT(expr, message, timeout)                                          \
    do {                                                                                           \
        (void)QTest::qWaitFor([&]() { return static_cast<bool>(expr); }, timeout);                 \
        EXPECT_TRUE(static_cast<bool>(expr))                                                       \
            << #expr << " (waited " << (timeout) << " ms) " << (message);                          \
    } while (false)
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout) QTRY_VERIFY2_WITH_TIMEOUT(expr, "", timeout)
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)
#define QTRY_VERIFY2(expr, message) QTRY_VERIFY2_WITH_TIMEOUT(expr, message, 5000)
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                       \
    do {                                                                                           \
        (void)QTest::qWaitFor([&]() { return (actual) == (expected); }, timeout);                  \
        EXPECT_EQ(actual, expected) << "(waited " << (timeout) << " ms)";                          \
    } while (false)
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)

#endif
