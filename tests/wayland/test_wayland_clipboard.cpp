// The Wayland clipboard this process serves, read by other programs through a headless sway: readers that quit
// early or stop reading never end the process and never hold up other clipboard calls.
#include "platform/clipboard.h"
#include "wayland/sway_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <future>
#include <memory>
#include <sys/stat.h>

using murmex::platform::ClipboardContent;
using murmex::wayland_test::SwaySession;

namespace
{

constexpr int WAIT_MS = 20000;

// Runs `wl-paste <arguments> | <consumer>` and returns what the consumer printed.
QByteArray paste_into(const QString &arguments, const QString &consumer)
{
    QProcess shell;
    shell.start(QStringLiteral("sh"),
                { QStringLiteral("-c"), QStringLiteral("wl-paste %1 | %2").arg(arguments, consumer) });
    if (!shell.waitForFinished(WAIT_MS))
        shell.kill();
    shell.waitForFinished();
    return shell.readAllStandardOutput();
}

std::string large_payload(std::size_t size)
{
    std::string bytes(size, 'x');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

} // namespace

class TestWaylandClipboard : public QObject
{
    Q_OBJECT

    std::unique_ptr<SwaySession> _sway;
    QTemporaryDir _dir;

private slots:
    void initTestCase()
    {
        _sway = std::make_unique<SwaySession>();
        QVERIFY2(_sway->error().isEmpty(), qPrintable(_sway->error()));
        _sway->enter();
        QVERIFY(_dir.isValid());
    }

    void cleanupTestCase() { _sway.reset(); }

    void reader_that_quits_early_data()
    {
        QTest::addColumn<bool>("as_text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("size");
        QTest::newRow("dictated text, 1 MB") << true << "text/plain;charset=utf-8" << 1024 * 1024;
        QTest::newRow("the user's image put back, 2 MB") << false << "image/png" << 2 * 1024 * 1024;
    }

    // Given a large clipboard of ours, when a program reads ten bytes of it and closes its end, then this process
    // lives on, and the next program still reads the whole of it, and a new text after it.
    void reader_that_quits_early()
    {
        QFETCH(bool, as_text);
        QFETCH(QString, type);
        QFETCH(int, size);
        const std::string payload = large_payload(std::size_t(size));
        if (as_text)
            QVERIFY(murmex::platform::set_clipboard_text(payload));
        else
            QVERIFY(murmex::platform::set_clipboard_content(ClipboardContent { { { type.toStdString(), payload } } }));
        const QString typed = QStringLiteral("--no-newline --type '%1'").arg(type);

        QCOMPARE(paste_into(typed, QStringLiteral("head -c 10")), QByteArray::fromStdString(payload.substr(0, 10)));
        QCOMPARE(paste_into(typed, QStringLiteral("wc -c")).trimmed(), QByteArray::number(size));

        QVERIFY(murmex::platform::set_clipboard_text("after"));
        QTRY_COMPARE_WITH_TIMEOUT(_sway->clipboard(), QStringLiteral("after"), WAIT_MS);
    }

    // Given a program that has taken the first byte of a large clipboard of ours and then stops reading, when the
    // clipboard is set again, read by another program, and another program's clipboard read here, then all of
    // that is done while the stalled reader still waits, and that reader, let go, still gets every byte: it
    // was served all along, not given up on.
    void stalled_reader_holds_up_nobody()
    {
        const std::string payload = large_payload(1024 * 1024);
        QVERIFY(murmex::platform::set_clipboard_text(payload));
        const QString go = QDir(_dir.path()).filePath("go");
        const QString first_byte = QDir(_dir.path()).filePath("first-byte");
        QCOMPARE(mkfifo(QFile::encodeName(go).constData(), 0600), 0);
        QProcess stalled;
        stalled.start(QStringLiteral("sh"),
                      { QStringLiteral("-c"),
                        QStringLiteral("wl-paste --no-newline | { dd bs=1 count=1 of=\"$2\" 2>/dev/null; "
                                       "read -r line < \"$1\"; wc -c; }"),
                        QStringLiteral("sh"), go, first_byte });
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(first_byte).size(), 1, WAIT_MS);

        auto others = std::async(std::launch::async, [this] {
            QStringList done;
            if (murmex::platform::set_clipboard_text("second"))
                done << QStringLiteral("set");
            if (_sway->clipboard() == QLatin1String("second"))
                done << QStringLiteral("read by another program");
            if (!_sway->set_clipboard(QStringLiteral("theirs")))
                return done;
            // The compositor tells this process of the new owner a moment after wl-copy has taken the clipboard.
            for (int attempt = 0; attempt < 200; ++attempt) {
                const std::optional<ClipboardContent> theirs = murmex::platform::clipboard_content();
                if (theirs && !theirs->formats.empty() && theirs->formats.front().second == "theirs") {
                    done << QStringLiteral("theirs read here");
                    break;
                }
                QThread::msleep(50);
            }
            return done;
        });
        const bool answered = others.wait_for(std::chrono::milliseconds(WAIT_MS)) == std::future_status::ready;

        QFile release(go);
        QVERIFY(release.open(QIODevice::WriteOnly));
        release.write("go\n");
        release.close();
        QVERIFY(stalled.waitForFinished(WAIT_MS));
        QVERIFY2(answered, "clipboard calls waited for the stalled reader");
        QCOMPARE(others.get(), QStringList({ "set", "read by another program", "theirs read here" }));
        QCOMPARE(stalled.readAllStandardOutput().trimmed().toLongLong() + 1, qint64(payload.size()));
    }
};

QTEST_GUILESS_MAIN(TestWaylandClipboard)
#include "test_wayland_clipboard.moc"
