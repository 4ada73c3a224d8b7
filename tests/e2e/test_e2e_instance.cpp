// The real murmex binary on the test desktop: one widget per user session, and the settings process beside it.
#include "e2e/desktop_rig.h"

#include <QTest>

using murmex::e2e::DesktopRig;
using murmex::e2e::Json;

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

    // Given a widget the user drags elsewhere, when it is closed and started again, then it opens where it was left;
    // and a stored place that no screen shows any more opens on the screen instead.
    void widget_opens_where_it_was_left()
    {
        DesktopRig rig;
        rig.write_config({});
        rig.start_murmex();
        auto widget = rig.wait_for_window(QStringLiteral("Murmex"), START_TIMEOUT_MS);
        QVERIFY(widget);

        const QPoint grip(widget->rect.left() + 30, widget->rect.center().y());
        const QPoint drop(700, 500);
        int dragged = -1;
        DesktopRig::run(QStringLiteral("xdotool"),
                        { "mousemove", QString::number(grip.x()), QString::number(grip.y()), "mousedown", "1",
                          "mousemove", QString::number(grip.x() + 20), QString::number(grip.y() + 10), "sleep", "0.2",
                          "mousemove", QString::number(drop.x()), QString::number(drop.y()), "sleep", "0.2", "mouseup",
                          "1" },
                        &dragged);
        QCOMPARE(dragged, 0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.read_config().value("window_x", 100) != 100, 10000);
        const Json stored = rig.read_config();
        widget = rig.find_window(QStringLiteral("Murmex"));
        QVERIFY(widget);
        QCOMPARE(stored["window_x"].get<int>(), widget->rect.x());
        QCOMPARE(stored["window_y"].get<int>(), widget->rect.y());
        QVERIFY2(qAbs(widget->rect.x() - (drop.x() - 30)) < 40, qPrintable(QString::number(widget->rect.x())));

        QVERIFY(rig.click(DesktopRig::close_button(widget->rect)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.count_windows(QStringLiteral("Murmex")) == 0, START_TIMEOUT_MS);
        rig.start_murmex();
        auto reopened = rig.wait_for_window(QStringLiteral("Murmex"), START_TIMEOUT_MS);
        QVERIFY(reopened);
        QCOMPARE(reopened->rect.topLeft(), widget->rect.topLeft());

        QVERIFY(rig.click(DesktopRig::close_button(reopened->rect)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.count_windows(QStringLiteral("Murmex")) == 0, START_TIMEOUT_MS);
        Json off_screen = rig.read_config();
        off_screen["window_x"] = 5000;
        off_screen["window_y"] = -800;
        rig.write_config(off_screen);
        rig.start_murmex();
        reopened = rig.wait_for_window(QStringLiteral("Murmex"), START_TIMEOUT_MS);
        QVERIFY(reopened);
        QVERIFY2(QRect(0, 0, 1280, 720).contains(reopened->rect),
                 qPrintable(QStringLiteral("%1,%2").arg(reopened->rect.x()).arg(reopened->rect.y())));
    }

    // Given a config.json with a typing mistake, when the widget starts, runs a while and the settings window opens
    // and closes, then the file keeps its bytes; once the user mends it, the device id made at start is stored.
    void broken_settings_file_is_kept_until_mended()
    {
        DesktopRig rig;
        rig.write_config({});
        const QByteArray broken
            = "{\n  \"personal_dictionary\": [\"Murmex\"],\n  \"text_replacements\": {\"brb\": \"be right back\"},\n}";
        auto write_file = [&](const QByteArray &bytes) {
            QFile file(rig.config_path());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        };
        auto file_bytes = [&] {
            QFile file(rig.config_path());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        write_file(broken);
        rig.start_murmex();
        QVERIFY(rig.wait_for_window(QStringLiteral("Murmex"), START_TIMEOUT_MS));
        QProcess *settings = rig.start_murmex({ QStringLiteral("--settings") });
        QVERIFY(rig.wait_for_window(QStringLiteral("Murmex Settings"), START_TIMEOUT_MS));
        settings->terminate();
        QVERIFY(settings->waitForFinished(10000));
        QTest::qWait(2000); // several polls of the widget's watch
        QCOMPARE(file_bytes(), broken);

        write_file("{\n  \"personal_dictionary\": [\"Murmex\"]\n}");
        QTRY_VERIFY_WITH_TIMEOUT(rig.read_config().value("device_id", std::string()).size() == 32, 10000);
        QVERIFY(rig.read_config()["personal_dictionary"] == Json::array({ "Murmex" }));
    }
};

QTEST_MAIN(TestE2eInstance)
#include "test_e2e_instance.moc"
