/*
 * Checks how the program works out its version, platform word, logo file and window icon. The
 * version and platform tests drive the resolvers through pairs of environment variables, one data
 * row per case, while the logo and icon tests build small folder trees in temporary folders and
 * pass those in. The base64 test works in the program's own folder instead and needs a process in
 * which that logo has not been loaded before.
 */
#include "core/app_info.h"
#include "core/branding.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <filesystem>

namespace
{

// Creates the parent folders first, so a test can name a nested path in an empty folder. When the
// open fails, QVERIFY leaves only this helper: the failure is recorded, but the calling test runs
// on.
void write_file(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The picture is 64 by 48 and has no alpha channel, so the square sizes and the alpha found by the
// ICO test must come from the conversion.
QByteArray logo_png()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void set_env(const char *name, const char *value)
{
    if (value)
        qputenv(name, value);
    else
        qunsetenv(name);
}

} // namespace

class TestIdentity : public QObject
{
    Q_OBJECT

private slots:
    void version_data()
    {
        QTest::addColumn<QByteArray>("murmex");
        QTest::addColumn<QByteArray>("tarvel");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first wins") << QByteArray("2.4.0") << QByteArray("3.0.0") << "2.4.0";
        // QByteArray("") is empty but not null, so version() sets the variable to an empty string;
        // the null QByteArray() in the next row makes it unset the variable.
        QTest::newRow("empty first") << QByteArray("") << QByteArray("3.0.0") << "3.0.0";
        QTest::newRow("neither") << QByteArray() << QByteArray() << "1.0.0";
        QTest::newRow("trimmed") << QByteArray(" 2.4.0 ") << QByteArray() << "2.4.0";
    }
    void version()
    {
        QFETCH(QByteArray, murmex);
        QFETCH(QByteArray, tarvel);
        QFETCH(QString, expected);
        // Both variables are written for every row, because the environment belongs to the whole
        // process and the previous row's value would otherwise carry over.
        set_env("MURMEX_APP_VERSION", murmex.isNull() ? nullptr : murmex.constData());
        set_env("TARVEL_APP_VERSION", tarvel.isNull() ? nullptr : tarvel.constData());
        QCOMPARE(murmex::_resolve_version(), expected);
    }

    void platform_data()
    {
        QTest::addColumn<QByteArray>("murmex");
        QTest::addColumn<QByteArray>("tarvel");
        QTest::addColumn<QString>("expected");
        QTest::newRow("override trimmed, lower") << QByteArray(" Mac ") << QByteArray() << "mac";
        QTest::newRow("any word") << QByteArray("BeOS") << QByteArray() << "beos";
        QTest::newRow("second variable") << QByteArray("") << QByteArray("Windows") << "windows";
        // Three spaces trim to nothing, so the detected word is expected; this row and the next
        // therefore pass only on a Linux machine.
        QTest::newRow("blank ignored") << QByteArray("   ") << QByteArray() << "linux";
        QTest::newRow("detected") << QByteArray() << QByteArray() << "linux";
    }
    void platform()
    {
        QFETCH(QByteArray, murmex);
        QFETCH(QByteArray, tarvel);
        QFETCH(QString, expected);
        set_env("MURMEX_APP_PLATFORM", murmex.isNull() ? nullptr : murmex.constData());
        set_env("TARVEL_APP_PLATFORM", tarvel.isNull() ? nullptr : tarvel.constData());
        QCOMPARE(murmex::_resolve_platform(), expected);
    }

    void platform_words_for_kernels()
    {
        QCOMPARE(murmex::_platform_for_kernel("winnt"), QString("windows"));
        QCOMPARE(murmex::_platform_for_kernel("darwin"), QString("mac"));
        QCOMPARE(murmex::_platform_for_kernel("linux"), QString("linux"));
        QCOMPARE(murmex::_platform_for_kernel("freebsd"), QString("windows"));
        QCOMPARE(murmex::APP_NAME, QString("Murmex"));
        QCOMPARE(murmex::APP_CHANNEL, QString("stable"));
    }

    // Files are added from the lower rank to the higher and none is removed, so the second answer
    // shows assets/ in the program folder winning over website/.
    void logo_candidates_in_order()
    {
        QTemporaryDir runtime, program;
        QCOMPARE(murmex::_resolve_logo_path_in(runtime.path(), program.path()), std::nullopt);

        const QString legacy = program.filePath("website/Murmex.png");
        write_file(legacy, "png");
        QCOMPARE(murmex::_resolve_logo_path_in(runtime.path(), program.path()), legacy);

        const QString in_program = program.filePath("assets/murmex-logo.png");
        write_file(in_program, "png");
        QCOMPARE(murmex::_resolve_logo_path_in(runtime.path(), program.path()), in_program);

        QDir().mkpath(runtime.filePath("assets/murmex-logo.png")); // a folder is not a logo
        QCOMPARE(murmex::_resolve_logo_path_in(runtime.path(), program.path()), in_program);
    }

    void windows_icon_is_cached_by_logo_stamp()
    {
        QTemporaryDir folder, temp;
        const QString logo = folder.filePath("murmex-logo.png");
        write_file(logo, logo_png());

        QCOMPARE(murmex::_window_icon_path_for(logo, false, temp.path()), logo);
        QCOMPARE(murmex::_window_icon_path_for(folder.filePath("x.ICO"), true, temp.path()), folder.filePath("x.ICO"));

        const QString first = murmex::_window_icon_path_for(logo, true, temp.path());
        QVERIFY(QFileInfo(first).fileName().startsWith("murmex-icon-"));
        QVERIFY(first.endsWith(".ico"));
        // The same path alone would not prove a cache hit; the unchanged write time shows that the
        // icon was not written again.
        const auto written = std::filesystem::last_write_time(first.toStdString());
        QCOMPARE(murmex::_window_icon_path_for(logo, true, temp.path()), first);
        QCOMPARE(std::filesystem::last_write_time(first.toStdString()), written);

        // Only the write time changes, not the bytes, so a new icon name shows that the time is
        // part of the stamp.
        std::filesystem::last_write_time(logo.toStdString(), std::filesystem::file_time_type::clock::now());
        const QString second = murmex::_window_icon_path_for(logo, true, temp.path());
        QVERIFY(second != first);
        QVERIFY(QFileInfo::exists(second));
    }

    void undecodable_logo_falls_back_to_itself()
    {
        QTemporaryDir folder, temp;
        const QString logo = folder.filePath("murmex-logo.png");
        write_file(logo, "not an image");
        QCOMPARE(murmex::_window_icon_path_for(logo, true, temp.path()), logo);
        QVERIFY(QDir(temp.path()).isEmpty());
    }

    void ico_holds_seven_png_sizes()
    {
        QTemporaryDir temp;
        const QString path = temp.filePath("icon.ico");
        QVERIFY(murmex::_write_ico(QImage::fromData(logo_png()), path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ico = file.readAll();
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(ico.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(ico.constData() + at); };
        QCOMPARE(u16(0), quint16(0));
        QCOMPARE(u16(2), quint16(1));
        QCOMPARE(u16(4), quint16(7));
        for (int i = 0; i < 7; ++i) {
            // An ICO file has a 6-byte header and then 16-byte entries, with the image's length at
            // offset 8 of an entry and its position at offset 12. For i = 2 the entry starts at 6
            // + 32 = 38, so these are read at 46 and 50.
            const int entry = 6 + 16 * i;
            const int expected = murmex::ICON_SIZES[i];
            const QImage image = QImage::fromData(ico.mid(u32(entry + 12), u32(entry + 8)), "PNG");
            QCOMPARE(image.size(), QSize(expected, expected));
            // The width field is a single byte, so the format writes 256 as 0.
            QCOMPARE(uchar(ico[entry]), uchar(expected == 256 ? 0 : expected));
            QVERIFY(image.hasAlphaChannel());
        }
    }

    void logo_base64_retries_until_found()
    {
        // The test binary's program folder has no logo until we put one there.
        const QString logo = QDir(murmex::program_folder()).filePath("assets/murmex-logo.png");
        QFile::remove(logo);
        QCOMPARE(murmex::load_logo_base64(), std::nullopt);
        write_file(logo, "\x89PNG bytes");
        QCOMPARE(murmex::load_logo_base64(), QString::fromLatin1(QByteArray("\x89PNG bytes").toBase64()));
        QFile::remove(logo);
        // The file is gone again, yet the text is the same: a logo once found is remembered, while
        // the earlier miss was not.
        QCOMPARE(murmex::load_logo_base64(), QString::fromLatin1(QByteArray("\x89PNG bytes").toBase64()));
    }
};

QTEST_GUILESS_MAIN(TestIdentity)
#include "test_identity.moc"
