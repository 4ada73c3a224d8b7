/*
 * Checks on-demand opening with one library that is expected to be absent and one that is expected
 * to be installed. Forwarding functions made by the macro call through these library objects, and
 * the tests compare their results with the fallbacks.
 */
#include "platform/linux/library_on_demand.h"

#include <QString>
#include <QTest>

using murmex::platform::LibraryOnDemand;

namespace
{

// The static keeps one object for all calls, so the error read later belongs to the object that
// did the lookup.
const LibraryOnDemand &absent_library()
{
    static const LibraryOnDemand library("libmurmex-absent.so.0");
    return library;
}

const LibraryOnDemand &compression_library()
{
    static const LibraryOnDemand library("libz.so.1");
    return library;
}

} // namespace

extern "C" {
// The fallback may use the parameters: a value of 7 gives -7.
MURMEX_FORWARD_ON_DEMAND(absent_library(), int, murmex_absent_call, (int value), (value), -value)
MURMEX_FORWARD_ON_DEMAND(compression_library(), const char *, murmex_not_in_zlib, (void), (), "missing")
}

// Libraries opened on first use: a missing one, or a missing function, gives the caller's fallback and a reason.
class TestLibraryOnDemand : public QObject
{
    Q_OBJECT

private slots:
    void missing_library_gives_fallback_and_reason()
    {
        QCOMPARE(murmex_absent_call(7), -7);
        QVERIFY(!absent_library().symbol("anything"));
        QVERIFY(QString(absent_library().error()).contains("libmurmex-absent.so.0"));
    }

    void present_library_opens_once_and_resolves()
    {
        QVERIFY(compression_library().symbol("zlibVersion"));
        QCOMPARE(QString(compression_library().error()), QString());
        QCOMPARE(QString(murmex_not_in_zlib()), QString("missing"));
    }
};

QTEST_APPLESS_MAIN(TestLibraryOnDemand)
#include "test_library_on_demand.moc"
