#include "core/filelist/mediafiles.h"
#include "core/filelist/probequeue.h"
#include "core/settings/settingsstore.h"
#include "core/texts.h"

#include "gui/addfiles.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#endif

namespace {

constexpr int patience = 30000;

using TestSupport::fileLines;

QByteArray word(const QString &text) { return TestSupport::fakeWord(text); }

using TestSupport::processAlive;

// How ffprobe's command line reads for this file, as the fakes log their arguments.
QString probeCommand(const QString &path)
{
    return QStringLiteral("-hide_banner -show_format -show_streams -print_format json -i ") + path;
}

QLabel *introLabel(Window &window) { return window.findChild<QLabel *>(QStringLiteral("introLabel")); }

using TestSupport::rowPaths;

void clickDelete(TestSupport::RowRef row)
{
    row->widget()->findChild<QPushButton *>(QStringLiteral("deleteButton"))->click();
}

// Acts on the file dialog once it is up. Should it never come up while the add action waits in it, the
// guard closes whatever modal window there is, so that a failure ends the test instead of hanging it.
class FileDialogHandler
{
public:
    explicit FileDialogHandler(std::function<void(QFileDialog *)> action) : action(std::move(action))
    {
        QObject::connect(&poll, &QTimer::timeout, [this] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                poll.stop();
                handled = true;
                this->action(dialog);
            }
        });
        poll.start(10);
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        guard.start(patience);
    }

    bool handled = false;

private:
    std::function<void(QFileDialog *)> action;
    QTimer poll;
    QTimer guard;
};

} // namespace

class FileListTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void deleteWhileProbing();
    void deleteWhileWaiting();
    void boundedProbes();
    void destroyWithProbesRunning();
    void duplicates_data();
    void duplicates();
    void cancelDialog();
    void chooseInDialog();

private:
    // A fake ffprobe that logs its own process number and then waits until it is killed, or until the
    // test's end lets it go.
    void useHangingProbe();
    QList<qint64> hangingPids() const;
    QString hangingEnd() const { return work->filePath(QStringLiteral("let hanging probes go")); }

    std::unique_ptr<QTemporaryDir> work;
};

void FileListTest::initTestCase()
{
    // Windows' own file dialog runs outside Qt's reach; Qt's dialog takes the same caption, folder, filters
    // and parent, and a test can choose in it.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void FileListTest::init()
{
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    TestSupport::useRealTools();
    TestSupport::removeSettings();
}

void FileListTest::cleanup()
{
    // Only after a failure can a hanging fake be left over. It must be gone before the real tool takes its
    // place: Windows removes no program that runs.
    TestSupport::writeFile(hangingEnd(), QByteArray());
    const QList<qint64> pids = hangingPids();
    const bool allEnded =
        QTest::qWaitFor([&] { return std::none_of(pids.begin(), pids.end(), processAlive); }, patience);
    work.reset();
    TestSupport::useRealTools();
    QVERIFY2(allEnded, "a fake probe outlived its test");
}

void FileListTest::useHangingProbe()
{
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), "append-pid " +
                                                               word(work->filePath(QStringLiteral("pids"))) +
                                                               "\nwait-for " + word(hangingEnd()));
}

QList<qint64> FileListTest::hangingPids() const
{
    QList<qint64> pids;
    if (!work)
        return pids;
    for (const QString &line : fileLines(work->filePath(QStringLiteral("pids"))))
        pids << line.toLongLong();
    return pids;
}

void FileListTest::deleteWhileProbing()
{
    Window window;
    useHangingProbe();
    QCOMPARE((&window)->appendFiles({work->filePath(QStringLiteral("first.mp4"))}), 1);
    QTRY_COMPARE_WITH_TIMEOUT(hangingPids().size(), 1, patience);
    QCOMPARE((&window)->appendFiles({work->filePath(QStringLiteral("second.mp4"))}), 1);
    QTRY_COMPARE_WITH_TIMEOUT(hangingPids().size(), 2, patience);
    const qint64 deletedProbe = hangingPids().at(0);
    const qint64 keptProbe = hangingPids().at(1);
    TestSupport::RowRef deleted = TestSupport::rowRef(&window, 0);
    TestSupport::RowRef kept = TestSupport::rowRef(&window, 1);

    clickDelete(deleted);
    // Gone from the list at once, before any event is handled.
    QCOMPARE(rowPaths(&window), QStringList{work->filePath(QStringLiteral("second.mp4"))});
    QVERIFY(!deleted->alive());

    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(deletedProbe), patience);
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::fileList(&window)->probeQueue()->running(), 1, patience);
    // The killed probe's end went nowhere: not to the other row either.
    QVERIFY(processAlive(keptProbe));
    QVERIFY(!kept->isProbed());
    QVERIFY(kept->errorLabel()->isHidden());
    QVERIFY(!kept->done());
    QCOMPARE(hangingPids().size(), 2);
}

void FileListTest::deleteWhileWaiting()
{
    Window window;
    const QString log = work->filePath(QStringLiteral("probed"));
    const QString release = work->filePath(QStringLiteral("release"));
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"),
                                "append-args " + word(log) + "\nwait-for " + word(release) + "\nstdout " +
                                    word(QStringLiteral(R"({"format":{"duration":"3.000000"},"streams":[]})"
                                                        "\n")));
    const int limit = TestSupport::fileList(&window)->probeQueue()->limit();
    QStringList paths;
    for (int i = 0; i < limit + 3; ++i)
        paths << work->filePath(QStringLiteral("row-%1.mp4").arg(i, 2, 10, QLatin1Char('0')));
    QCOMPARE((&window)->appendFiles(paths), paths.size());

    // The first rows take every place; the rest wait.
    QTRY_COMPARE_WITH_TIMEOUT(fileLines(log).size(), limit, patience);
    QCOMPARE(TestSupport::fileList(&window)->probeQueue()->running(), limit);
    QCOMPARE(TestSupport::fileList(&window)->probeQueue()->waiting(), 3);
    QStringList started = fileLines(log);
    started.sort();
    QStringList expected;
    for (int i = 0; i < limit; ++i)
        expected << probeCommand(paths.at(i));
    QCOMPARE(started, expected);

    // The row next in line is deleted before any place frees up.
    const QString deletedPath = paths.at(limit);
    TestSupport::RowRef deleted = TestSupport::rowRef(&window, limit);
    QCOMPARE(deleted->path(), deletedPath);
    clickDelete(deleted);
    QCOMPARE(TestSupport::rowCount(&window), paths.size() - 1);
    // Out of the line at the click, not only once its deferred deletion has run: a place that frees up
    // in between must not go to the hidden row.
    QCOMPARE(TestSupport::fileList(&window)->probeQueue()->waiting(), 2);

    QFile releaseFile(release);
    QVERIFY(releaseFile.open(QIODevice::WriteOnly));
    releaseFile.close();
    for (int i = 0; i < TestSupport::rowCount(&window); ++i)
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::rowRef(&window, i)->isProbed(), patience);
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::fileList(&window)->probeQueue()->running(), 0, patience);
    QCOMPARE(TestSupport::fileList(&window)->probeQueue()->waiting(), 0);

    QStringList probed = fileLines(log);
    probed.sort();
    expected.clear();
    for (const QString &path : qAsConst(paths)) {
        if (path != deletedPath)
            expected << probeCommand(path);
    }
    QCOMPARE(probed, expected);
    for (int i = 0; i < TestSupport::rowCount(&window); ++i) {
        TestSupport::RowRef row = TestSupport::rowRef(&window, i);
        QCOMPARE(row->duration(), 3);
        QVERIFY(!row->invalid());
    }
}

void FileListTest::boundedProbes()
{
    Window window;
    // Each fake leaves a mark while it runs and notes how many marks it sees: never more than were running.
    const QString running = work->filePath(QStringLiteral("running"));
    const QString counts = work->filePath(QStringLiteral("counts"));
    QVERIFY(QDir().mkpath(running));
    TestSupport::useFakeProgram(
        QStringLiteral("ffprobe"),
        "mark " + word(running) + "\ncount " + word(running) + " " + word(counts) + "\nsleep 100\nunmark " +
            word(running) + "\nstdout " +
            word(QStringLiteral(
                R"({"format":{"duration":"5.000000"},"streams":[{"codec_type":"video","codec_name":"h264",)"
                R"("profile":"High","width":320,"height":240,"nb_frames":"125","duration":"5.000000",)"
                R"("bit_rate":"81920"}]})"
                "\n")));

    const int files = 60;
    QStringList paths;
    for (int i = 0; i < files; ++i)
        paths << work->filePath(QStringLiteral("clip %1.mp4").arg(i));
    QCOMPARE((&window)->appendFiles(paths), files);
    QCOMPARE(TestSupport::fileList(&window)->probeQueue()->running() +
                 TestSupport::fileList(&window)->probeQueue()->waiting(),
             files);

    for (int i = 0; i < files; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::rowRef(&window, i)->isProbed(), patience);
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::fileList(&window)->probeQueue()->running(), 0, patience);

    const int limit = ProbeQueue::defaultLimit();
    QCOMPARE(TestSupport::fileList(&window)->probeQueue()->limit(), limit);
    QCOMPARE(TestSupport::fileList(&window)->probeQueue()->peakRunning(), limit);
    const QStringList seen = fileLines(counts);
    QCOMPARE(seen.size(), files);
    for (const QString &count : seen)
        QVERIFY2(count.trimmed().toInt() >= 1 && count.trimmed().toInt() <= limit, qPrintable(count));

    const QString line = QStringLiteral(
        "<div style='color:#888'><b>Video:</b> H264 High / 320x240 / 25.00 FPS / 10 KBs</div>");
    for (int i = 0; i < files; ++i) {
        TestSupport::RowRef row = TestSupport::rowRef(&window, i);
        QVERIFY2(!row->invalid() && row->errorLabel()->isHidden(), qPrintable(row->path()));
        QCOMPARE(row->width(), 320);
        QCOMPARE(row->infoLines(), QStringList{line});
    }
}

void FileListTest::destroyWithProbesRunning()
{
    auto window = std::make_unique<Window>();
    useHangingProbe();
    const int limit = TestSupport::fileList(&*window)->probeQueue()->limit();
    QStringList paths;
    for (int i = 0; i < limit + 2; ++i)
        paths << work->filePath(QStringLiteral("take %1.mp4").arg(i));
    QCOMPARE((window.get())->appendFiles(paths), paths.size());
    QTRY_COMPARE_WITH_TIMEOUT(hangingPids().size(), limit, patience);

    // One probing row and one waiting row are deleted, but the window goes before their deletion runs.
    TestSupport::RowRef probing = TestSupport::rowRef(window.get(), 0);
    TestSupport::RowRef waiting = TestSupport::rowRef(window.get(), limit);
    clickDelete(probing);
    clickDelete(waiting);
    window.reset();
    QVERIFY(!probing->alive());
    QVERIFY(!waiting->alive());

    // The window waited for its probes to end: none is left, and none started while the others ended.
    for (qint64 pid : hangingPids())
        QVERIFY2(!processAlive(pid), qPrintable(QString::number(pid)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCOMPARE(hangingPids().size(), limit);
}

void FileListTest::duplicates_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<int>("added");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("folder");

    // "/" here, a drive on Windows, where a path without one lies on whatever drive is current.
    const QString root = QDir::rootPath();
    const QString one = root + QStringLiteral("srv/one");
    const QString a = one + QStringLiteral("/a.mp4");
    const QString b = root + QStringLiteral("srv/two/b.mp4");
    const QString c = root + QStringLiteral("srv/two/c.mkv");
    QTest::newRow("same file again") << QStringList{a} << QStringList{a} << 0 << QStringList{a} << one;
    QTest::newRow("new files around a known one") << QStringList{a} << QStringList{b, a, c} << 2
                                                  << QStringList{a, b, c} << root + QStringLiteral("srv/two");
    QTest::newRow("known file first still gives the folder")
        << QStringList{a} << QStringList{a, b} << 1 << QStringList{a, b} << one;
#ifndef Q_OS_WIN
    // Three files here; on Windows three names of one file, which this does not settle.
    QTest::newRow("letter case differs")
        << QStringList{one + QStringLiteral("/Clip.mp4")}
        << QStringList{one + QStringLiteral("/clip.mp4"), one + QStringLiteral("/CLIP.MP4")} << 2
        << QStringList{one + QStringLiteral("/Clip.mp4"), one + QStringLiteral("/clip.mp4"),
                       one + QStringLiteral("/CLIP.MP4")}
        << one;
#endif
}

void FileListTest::duplicates()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(int, added);
    QFETCH(QStringList, rows);
    QFETCH(QString, folder);

    Window window;
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), "exit 0");
    QLabel *intro = introLabel(window);
    QCOMPARE((&window)->appendFiles(first), first.size());
    // Undo what the first selection did to the intro text and the stored folder, to see the second redo it.
    intro->show();
    window.settingsStore()->setValue(QStringLiteral("conf/open"), QStringLiteral("/elsewhere"));

    QCOMPARE((&window)->appendFiles(second), added);
    QCOMPARE(rowPaths(&window), rows);
    QVERIFY(intro->isHidden());
    QCOMPARE(window.settingsStore()->value(QStringLiteral("conf/open")).toString(), folder);
    window.settingsStore()->sync();
    QCOMPARE(QSettings(TestSupport::settingsPath(), QSettings::IniFormat).value(QStringLiteral("conf/open")),
             QVariant(folder));
}

void FileListTest::cancelDialog()
{
    // With no folder stored, the dialog opens on the desktop: make sure there is one, on Linux in a home of
    // our own. Windows' desktop follows no variable.
#ifdef Q_OS_WIN
    const QString desktop =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).absolutePath();
#else
    const QString desktop = work->filePath(QStringLiteral("home/Desktop"));
#endif
    const QByteArray home = qgetenv("HOME");
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    const bool hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", home);
        if (hadConfigHome)
            qputenv("XDG_CONFIG_HOME", configHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
    });
    QVERIFY(QDir().mkpath(desktop));
    qputenv("HOME", QFile::encodeName(work->filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work->filePath(QStringLiteral("home/.config"))));

    Window window;
    QString directory, title;
    QStringList filters;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    FileDialogHandler handler([&](QFileDialog *dialog) {
        directory = dialog->directory().absolutePath();
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        mode = dialog->fileMode();
        dialog->reject();
    });
    TestSupport::addButton(&window)->click();

    QVERIFY(handler.handled);
    QCOMPARE(directory, desktop);
    QCOMPARE(title, Texts::addFilesCaption());
    // The media files the program takes, then everything, for a file whose ending it does not know.
    QCOMPARE(filters, mediaFileDialogFilter().split(QStringLiteral(";;")));
    QCOMPARE(filters.size(), 2);
    QVERIFY(filters.first().contains(QLatin1String("*.mkv")));
    QCOMPARE(filters.last(), QStringLiteral("All files (*)"));
    QCOMPARE(mode, QFileDialog::ExistingFiles);

    QCOMPARE(TestSupport::rowCount(&window), 0);
    QVERIFY(!introLabel(window)->isHidden());
    QVERIFY(!window.settingsStore()->contains(QStringLiteral("conf/open")));
    window.settingsStore()->sync();
    QVERIFY(
        !QSettings(TestSupport::settingsPath(), QSettings::IniFormat).contains(QStringLiteral("conf/open")));
}

void FileListTest::chooseInDialog()
{
    const QString stored = work->filePath(QStringLiteral("stored"));
    const QString other = work->filePath(QStringLiteral("other folder"));
    QVERIFY(QDir().mkpath(stored));
    QVERIFY(QDir().mkpath(other));
    const QString chosen = other + QStringLiteral("/pick.mp4");
    QFile pick(chosen);
    QVERIFY(pick.open(QIODevice::WriteOnly));
    pick.close();
    TestSupport::writeSettings("[conf]\nopen=" + QFile::encodeName(stored) + "\n");

    Window window;
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), "exit 0");
    QString directory;
    FileDialogHandler handler([&](QFileDialog *dialog) {
        directory = dialog->directory().absolutePath();
        dialog->setDirectory(other);
        // Typed into the name box, as a user would: selectFile leaves the box alone while it has focus.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(QStringLiteral("pick.mp4"));
        // Through QDialog, as the dialog's own button does.
        static_cast<QDialog *>(dialog)->accept();
    });
    TestSupport::addButton(&window)->click();

    QVERIFY(handler.handled);
    QCOMPARE(directory, stored);
    QCOMPARE(rowPaths(&window), QStringList{chosen});
    QVERIFY(introLabel(window)->isHidden());
    QCOMPARE(window.settingsStore()->value(QStringLiteral("conf/open")).toString(), other);
}

ZORV_WIDGET_TEST_MAIN(FileListTest)
#include "tst_filelist.moc"
