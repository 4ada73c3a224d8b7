// The real murmex binary on the test desktop: one widget per user session, and the settings process beside it.
#include "e2e/desktop_rig.h"

#include <QTest>

using murmex::e2e::DesktopRig;

namespace
{
constexpr int START_TIMEOUT_MS = 30000;
const QString ALREADY_RUNNING = QStringLiteral("Murmex is already running. Close the existing window first.");
} // namespace

class TestE2eInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
    }

    // Given a running widget, when murmex starts again, then it prints the notice and ends with status 0 while
    // the first keeps its one window; a settings process may still start beside it, and once the first widget
    // closes, its lock is free for the next start.
    void second_widget_start_gives_way()
    {
        DesktopRig rig;
        rig.write_config({});
        QProcess *first = rig.start_murmex();
        QVERIFY(rig.wait_for_window(QStringLiteral("Murmex"), START_TIMEOUT_MS));

        QProcess *second = rig.start_murmex();
        QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, START_TIMEOUT_MS);
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(QString::fromUtf8(second->readAllStandardOutput()).trimmed(), ALREADY_RUNNING);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(rig.count_windows(QStringLiteral("Murmex")), 1);

        QProcess *settings = rig.start_murmex({ QStringLiteral("--settings") });
        QVERIFY(rig.wait_for_window(QStringLiteral("Murmex Settings"), START_TIMEOUT_MS));
        QCOMPARE(settings->state(), QProcess::Running);

        const auto widget = rig.find_window(QStringLiteral("Murmex"));
        QVERIFY(widget);
        QVERIFY(rig.click(DesktopRig::close_button(widget->rect)));
        QTRY_VERIFY_WITH_TIMEOUT(first->state() == QProcess::NotRunning, START_TIMEOUT_MS);
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
        QVERIFY(!QString::fromUtf8(first->readAllStandardOutput()).contains(ALREADY_RUNNING));

        QProcess *third = rig.start_murmex();
        QVERIFY(rig.wait_for_window(QStringLiteral("Murmex"), START_TIMEOUT_MS));
        QCOMPARE(third->state(), QProcess::Running);
    }
};

QTEST_MAIN(TestE2eInstance)
#include "test_e2e_instance.moc"
