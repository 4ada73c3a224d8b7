/*
 * Runs the QML History tab in a real window, over a HistoryStore that writes to a temporary
 * folder, and checks the rows shown, the clipboard, the retry signal, the database and the saved
 * config. init() builds the chain in dependency order before a test (store, three dictations,
 * model, engine) and cleanup() takes it down from the other end. The tests find items by
 * objectName, send mouse and key events to the window, and poll with QTRY macros where a result
 * arrives through the event loop. They share one folder, so init() first deletes the old config
 * and database.
 */
#include "core/config.h"
#include "history/history_database.h"
#include "history/history_store.h"
#include "settings/history_model.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Pulls in the statically linked QML plugin; without a reference to it the linker may drop it, and
// the import of Murmex.Settings in PAGE would fail.
Q_IMPORT_QML_PLUGIN(Murmex_SettingsPlugin)

using namespace murmex::history;
using murmex::settings::HistoryModel;

namespace
{

const char *const PAGE = R"(
import QtQuick
import QtQuick.Window
import Murmex.Settings
Window {
    width: 480
    height: 900
    visible: true
    HistoryTab {
        width: parent.width
        history: history_model
    }
}
)";

// Walks childItems() rather than QObject children, so it reaches items by their place in the
// scene. A parent comes before its children and siblings keep their order, which is what lets the
// tests pick rows by index.
void find_all(QQuickItem *root, const QString &name, QList<QQuickItem *> &found)
{
    if (root->objectName() == name)
        found << root;
    for (QQuickItem *child : root->childItems())
        find_all(child, name, found);
}

QList<QQuickItem *> items(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    find_all(root, name, found);
    return found;
}

// Gives nullptr when nothing has the name, because value(0) on an empty list returns a
// default-constructed pointer.
QQuickItem *item(QQuickItem *root, const QString &name)
{
    return items(root, name).value(0);
}

void click(QQuickItem *target)
{
    QVERIFY(target && target->isVisible());
    // Positions are only final once the layouts have been polished.
    QSignalSpy drawn(target->window(), &QQuickWindow::frameSwapped);
    // The spy is made before the update is requested, so the frame cannot be missed, and update()
    // asks for a frame even when nothing changed, without which the wait could time out.
    target->window()->update();
    QVERIFY(drawn.wait(5000));
    const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseClick(target->window(), Qt::LeftButton, {}, centre);
}

} // namespace

// The History tab over a real history file: the list, its actions and the three settings.
class TestHistoryTab : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<HistoryStore> _store;
    std::unique_ptr<HistoryModel> _model;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QString _failed_audio;

    QQuickItem *root() const
    {
        auto *window = qobject_cast<QQuickWindow *>(_engine->rootObjects().value(0));
        return window ? window->contentItem() : nullptr;
    }

    QStringList shown_texts() const
    {
        QStringList texts;
        for (QQuickItem *row : items(root(), "history_row"))
            if (row->isVisible())
                texts << item(row, "history_text")->property("text").toString();
        return texts;
    }

    // The keys go to the window and so to whichever item has focus: click the field first. The
    // text must be Latin-1, since toLatin1() gives 0 for other characters.
    void type_text(const QString &text)
    {
        for (QChar character : text)
            QTest::keyClick(root()->window(), character.toLatin1());
    }

    void settle()
    {
        bool done = false;
        _store->settle(this, [&](bool) { done = true; });
        QTRY_VERIFY(done);
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        qputenv("MURMEX_CONFIG_DIR", _dir.path().toUtf8());
        QFile::remove(_dir.filePath("config.json"));
        QFile::remove(_dir.filePath("history.sqlite3"));
        _store = std::make_unique<HistoryStore>(_dir.path());
        _failed_audio = QDir(_store->recordings_folder()).filePath("take.wav");
        // Wait for the store here: the recordings folder must exist by the time the file is
        // opened, as QFile::open() does not create folders.
        settle();
        QFile audio(_failed_audio);
        QVERIFY(audio.open(QIODevice::WriteOnly));
        audio.write("RIFF");
        audio.close();

        // Written oldest first, with a different status in turn, so the tab lists them the other
        // way round: Chat is row 0, the failed Mail is row 1 and Notes is row 2.
        _store->finish(_store->begin({ "batch", "mic", "Notes", {} }), Status::delivered,
                       { .raw_text = QString("buy milk"), .text = QString("Buy milk.") });
        _store->finish(_store->begin({ "batch", "mic", "Mail", _failed_audio }), Status::failed,
                       { .error = QString("The speech service is busy. Try again in a moment.") });
        _store->finish(_store->begin({ "live", "system", "Chat", {} }), Status::clipboard,
                       { .text = QString("Call mum tonight.") });

        _model = std::make_unique<HistoryModel>(*_store);
        _engine = std::make_unique<QQmlApplicationEngine>();
        _engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The property must be set before loadData(), because PAGE binds history to history_model
        // while it loads.
        _engine->rootContext()->setContextProperty("history_model", _model.get());
        _engine->loadData(PAGE);
        QVERIFY(root());
        QVERIFY(QTest::qWaitForWindowExposed(root()->window()));
        QTRY_COMPARE(items(root(), "history_row").size(), 3);
    }

    void cleanup()
    {
        _engine.reset();
        _model.reset();
        _store.reset();
    }

    void lists_newest_first_with_the_error_of_a_failed_one()
    {
        QCOMPARE(
            shown_texts(),
            QStringList({ "Call mum tonight.", "The speech service is busy. Try again in a moment.", "Buy milk." }));
        const auto rows = items(root(), "history_row");
        QVERIFY(!item(rows[0], "retry_button")->isVisible());
        QVERIFY(item(rows[1], "retry_button")->isVisible());
        QVERIFY(!item(rows[1], "copy_button")->isVisible());
        QVERIFY(!item(root(), "history_empty")->isVisible());
    }

    void copy_and_retry_act_on_their_row()
    {
        QSignalSpy retried(_model.get(), &HistoryModel::retry_requested);
        const auto rows = items(root(), "history_row");
        click(item(rows[0], "copy_button"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("Call mum tonight."));

        click(item(rows[1], "retry_button"));
        QCOMPARE(retried.size(), 1);
        QCOMPARE(retried[0][1].toString(), _failed_audio);
    }

    void search_narrows_the_list()
    {
        QQuickItem *field = item(root(), "history_search");
        click(field);
        type_text("MILK");
        QTRY_COMPARE(shown_texts(), QStringList({ "Buy milk." }));
        // Keys add to what is there, so the field now holds MILKshake, which matches no dictation.
        type_text("shake");
        QTRY_VERIFY(item(root(), "history_empty")->isVisible());
        QCOMPARE(item(root(), "history_empty")->property("text").toString(),
                 QString("No dictation matches the search."));
    }

    void delete_and_clear_reach_the_file()
    {
        click(item(items(root(), "history_row")[1], "delete_button"));
        QTRY_COMPARE(shown_texts(), QStringList({ "Call mum tonight.", "Buy milk." }));
        // Not polled: the recording must already be gone when the row leaves the list.
        QVERIFY(!QFileInfo::exists(_failed_audio));

        click(item(root(), "clear_history_button"));
        click(item(root(), "confirm_clear_button"));
        QTRY_COMPARE(shown_texts(), QStringList());
        QVERIFY(item(root(), "history_empty")->isVisible());

        settle();
        HistoryDatabase db(_dir.path());
        QVERIFY(db.open());
        QCOMPARE(db.list().size(), 0);
    }

    void settings_are_saved_and_applied()
    {
        QVERIFY(item(root(), "keep_text_switch")->property("checked").toBool());
        click(item(root(), "keep_text_switch"));
        // The fallback is true, so a missing key keeps this waiting; it passes once false has been
        // written.
        QTRY_VERIFY(!murmex::config::load().value("history_keep_text", true));
        // without text history only the failed dictation, which still waits for its text, stays
        QTRY_COMPARE(shown_texts(), QStringList({ "The speech service is busy. Try again in a moment." }));

        QObject *audio = item(root(), "keep_audio_dropdown");
        QCOMPARE(audio->property("displayText").toString(), QString("Never"));
        // Setting currentIndex from code does not emit activated, which a ComboBox sends for a
        // user's pick, so the test sends it itself.
        audio->setProperty("currentIndex", 2);
        QMetaObject::invokeMethod(audio, "activated", Q_ARG(int, 2));
        QCOMPARE(murmex::config::load().value("history_keep_audio", ""), "7 days");

        QObject *cap = item(root(), "disk_cap_dropdown");
        QCOMPARE(cap->property("displayText").toString(), QString("1 GB"));
        cap->setProperty("currentIndex", 3);
        QMetaObject::invokeMethod(cap, "activated", Q_ARG(int, 3));
        QCOMPARE(murmex::config::load().value("history_disk_cap_mb", -1), 0);
        QCOMPARE(_model->disk_cap(), QString("No limit"));
    }
};

QTEST_MAIN(TestHistoryTab)
#include "test_history_tab.moc"
