#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"
#include "core/texts.h"

#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QColor idleBorder(0x99, 0x99, 0x99);
const QColor dropBorder(0x00, 0x88, 0x77);

QLabel *introLabel(Window &window) { return window.findChild<QLabel *>(QStringLiteral("introLabel")); }

QScrollArea *fileListArea(Window &window)
{
    return window.findChild<QScrollArea *>(QStringLiteral("fileList"));
}

// The colour of the list's frame as drawn: the middle of its left edge, clear of the rounded corners.
QColor borderColour(Window &window)
{
    QScrollArea *area = fileListArea(window);
    const QImage image = area->grab().toImage();
    return image.pixelColor(0, image.height() / 2);
}

// Whether the drop colour shows anywhere inside the list's frame, as a border drawn around what the list
// holds would make it.
bool dropColourInside(Window &window)
{
    const QImage image = fileListArea(window)->viewport()->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == dropBorder)
                return true;
        }
    }
    return false;
}

using TestSupport::rowPaths;

QList<QUrl> fileUrls(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    return urls;
}

// A drag as the window system delivers it: the enter goes to the widget under the pointer and on up to the
// first one that takes drops; the drop or the leave follows to whichever accepted the enter. A drag that a
// failed check cut short leaves, so that the next test does not drop on a window that has gone.
class Drag
{
public:
    // With the addresses as text too, as file managers send them.
    explicit Drag(const QList<QUrl> &urls)
    {
        data.setUrls(urls);
        QStringList lines;
        for (const QUrl &url : urls)
            lines << url.toString();
        data.setText(lines.join(QLatin1Char('\n')));
    }
    explicit Drag(const QString &text) { data.setText(text); }
    ~Drag()
    {
        if (over)
            leave();
    }

    bool enter(QWidget *target)
    {
        QDragEnterEvent event(target->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        if (event.isAccepted())
            over = target;
        return event.isAccepted();
    }
    void leave()
    {
        QDragLeaveEvent event;
        QApplication::sendEvent(over, &event);
        over = nullptr;
    }
    bool drop(QWidget *target)
    {
        QDropEvent event(target->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        over = nullptr;
        return event.isAccepted();
    }

private:
    QMimeData data;
    QPointer<QWidget> over;
};

} // namespace

class DropFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void drops_data();
    void drops();
    void hover_data();
    void hover();
    void dragLeaves();
    void dropOverControls();
    void commandLine_data();
    void commandLine();
    void desktopBeforeAnOutputFolder();
    void undecodableNames_data();
    void undecodableNames();
    void notFiles();

private:
    QString path(const QString &relative) const { return tree.path() + QLatin1Char('/') + relative; }
    QStringList paths(const QStringList &relative) const;
    // A window whose output folder lies in the tree, so that a drop of the tree has something to leave out.
    void openWindow();

    QTemporaryDir tree;
    std::unique_ptr<Window> window;
};

QStringList DropFilesTest::paths(const QStringList &relative) const
{
    QStringList result;
    for (const QString &name : relative)
        result << path(name);
    return result;
}

void DropFilesTest::initTestCase()
{
    QVERIFY(tree.isValid());
    const QStringList files{
        QStringLiteral("single.avi"),        QStringLiteral("notes.txt"),
        QStringLiteral("talks/talk 10.mp4"), QStringLiteral("talks/talk 2.mp4"),
        QStringLiteral("talks/readme.txt"),  QStringLiteral("talks/.draft.mp4"),
        QStringLiteral("talks/.old/a.mp4"),  QStringLiteral("talks/music/b.mkv"),
        QStringLiteral("talks/music/c.MP3"), QStringLiteral("talks/out/done.mp4"),
        QStringLiteral("talks/z last.m4a"),
    };
    for (const QString &name : files) {
        QVERIFY(QDir().mkpath(QFileInfo(path(name)).absolutePath()));
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir().mkpath(path(QStringLiteral("empty"))));
}

void DropFilesTest::init()
{
    // The entries' probes fail on these empty files; the rows stay all the same, which is all that counts
    // here, and no real ffprobe needs to run.
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), "exit 1");
    TestSupport::useRealTool(QStringLiteral("ffmpeg"));
    TestSupport::removeSettings();
}

void DropFilesTest::cleanup()
{
    window.reset();
    TestSupport::useRealTools();
    TestSupport::removeSettings();
}

void DropFilesTest::openWindow()
{
    window = std::make_unique<Window>();
    window->setOutputFolder(path(QStringLiteral("talks/out")));
    window->resize(900, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void DropFilesTest::drops_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("rows");

    const QStringList talks{QStringLiteral("talks/music/b.mkv"), QStringLiteral("talks/music/c.MP3"),
                            QStringLiteral("talks/talk 2.mp4"), QStringLiteral("talks/talk 10.mp4"),
                            QStringLiteral("talks/z last.m4a")};
    QTest::newRow("files, in the drop's order")
        << QStringList() << QStringList{QStringLiteral("talks/talk 10.mp4"), QStringLiteral("single.avi")}
        << QStringList{QStringLiteral("talks/talk 10.mp4"), QStringLiteral("single.avi")};
    // Hidden entries, other endings and the output folder stay out; names sort as people count.
    QTest::newRow("a folder tree") << QStringList() << QStringList{QStringLiteral("talks")} << talks;
    QTest::newRow("a file named itself, whatever its ending")
        << QStringList() << QStringList{QStringLiteral("notes.txt")}
        << QStringList{QStringLiteral("notes.txt")};
    QTest::newRow("listed rows stay where they are")
        << QStringList{QStringLiteral("talks/talk 2.mp4"), QStringLiteral("single.avi")}
        << QStringList{QStringLiteral("single.avi"), QStringLiteral("talks")}
        << QStringList{QStringLiteral("talks/talk 2.mp4"),  QStringLiteral("single.avi"),
                       QStringLiteral("talks/music/b.mkv"), QStringLiteral("talks/music/c.MP3"),
                       QStringLiteral("talks/talk 10.mp4"), QStringLiteral("talks/z last.m4a")};
    QTest::newRow("a file and its folder")
        << QStringList() << QStringList{QStringLiteral("talks/z last.m4a"), QStringLiteral("talks")}
        << QStringList{QStringLiteral("talks/z last.m4a"), QStringLiteral("talks/music/b.mkv"),
                       QStringLiteral("talks/music/c.MP3"), QStringLiteral("talks/talk 2.mp4"),
                       QStringLiteral("talks/talk 10.mp4")};
    QTest::newRow("an empty folder") << QStringList() << QStringList{QStringLiteral("empty")}
                                     << QStringList();
    QTest::newRow("an empty folder after rows")
        << QStringList{QStringLiteral("single.avi")} << QStringList{QStringLiteral("empty")}
        << QStringList{QStringLiteral("single.avi")};
    QTest::newRow("only the output folder")
        << QStringList() << QStringList{QStringLiteral("talks/out")} << QStringList();
    QTest::newRow("a path that has gone")
        << QStringList() << QStringList{QStringLiteral("gone.mp4"), QStringLiteral("single.avi")}
        << QStringList{QStringLiteral("single.avi")};
}

void DropFilesTest::drops()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, rows);

    openWindow();
    // As the add dialog adds them, which remembers their folder.
    if (!listed.isEmpty())
        QCOMPARE(window->appendFiles(paths(listed)), listed.size());
    const QVariant openFolder = window->settingsStore()->value(Keys::openFolder());

    Drag drag(fileUrls(paths(dropped)));
    QVERIFY(drag.enter(window.get()));
    QVERIFY(drag.drop(window.get()));

    QCOMPARE(rowPaths(window.get()), paths(rows));
    // Only a choice in the add dialog moves where it opens next.
    QCOMPARE(window->settingsStore()->value(Keys::openFolder()), openFolder);
    QCOMPARE(introLabel(*window)->isHidden(), !rows.isEmpty());
}

void DropFilesTest::hover_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QStringList>("added");

    const QUrl remote(QStringLiteral("https://example.com/talk.mp4"));
    const QStringList single{QStringLiteral("single.avi")};
    QTest::newRow("a file") << fileUrls(paths(single)) << QString() << false << single;
    QTest::newRow("a folder") << fileUrls(paths({QStringLiteral("talks/music")})) << QString() << false
                              << QStringList{QStringLiteral("talks/music/b.mkv"),
                                             QStringLiteral("talks/music/c.MP3")};
    QTest::newRow("a file among links")
        << (QList<QUrl>{remote} + fileUrls(paths(single))) << QString() << false << single;
    QTest::newRow("a link only") << QList<QUrl>{remote} << QString() << false << QStringList();
    QTest::newRow("text") << QList<QUrl>() << path(QStringLiteral("single.avi")) << false << QStringList();
    // Dropped during a run, files join the list after the others, though the add button is out of reach.
    QTest::newRow("a file during a run") << fileUrls(paths(single)) << QString() << true << single;
}

void DropFilesTest::hover()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(bool, running);
    QFETCH(QStringList, added);

    openWindow();
    QTemporaryDir runFolder;
    if (running)
        QVERIFY(TestSupport::startHangingRun(window.get(), runFolder.path()));
    const QStringList before = rowPaths(window.get());
    QCOMPARE(TestSupport::addButton(window.get())->isEnabled(), !running);
    QCOMPARE(borderColour(*window), idleBorder);

    const bool usable = !added.isEmpty();
    const std::unique_ptr<Drag> drag =
        text.isEmpty() ? std::make_unique<Drag>(urls) : std::make_unique<Drag>(text);
    // An ignored enter is what makes the pointer show that nothing can be dropped.
    QCOMPARE(drag->enter(window.get()), usable);
    QCOMPARE(borderColour(*window), usable ? dropBorder : idleBorder);
    QVERIFY(!dropColourInside(*window));
    QCOMPARE(drag->drop(window.get()), usable);

    QCOMPARE(rowPaths(window.get()), before + paths(added));
    QCOMPARE(borderColour(*window), idleBorder);
    for (int row = 0; row < TestSupport::rowCount(window.get()); ++row)
        QTRY_VERIFY(TestSupport::entry(window.get(), row).probed);
    QCOMPARE(introLabel(*window)->isHidden(), usable || !before.isEmpty());
}

void DropFilesTest::dragLeaves()
{
    openWindow();
    Drag drag(fileUrls(paths({QStringLiteral("single.avi")})));
    QVERIFY(drag.enter(window.get()));
    QCOMPARE(borderColour(*window), dropBorder);
    drag.leave();
    QCOMPARE(borderColour(*window), idleBorder);
    QCOMPARE(TestSupport::rowCount(window.get()), 0);

    // The same drag can come back and be dropped.
    QVERIFY(drag.enter(window.get()));
    QCOMPARE(borderColour(*window), dropBorder);
    QVERIFY(drag.drop(window.get()));
    QCOMPARE(rowPaths(window.get()), paths({QStringLiteral("single.avi")}));
}

void DropFilesTest::dropOverControls()
{
    openWindow();
    QVERIFY(window->appendFiles(paths({QStringLiteral("single.avi")})) == 1);
    const auto edits = window->findChildren<QLineEdit *>();
    QVERIFY(!edits.isEmpty());
    // The number fields of the settings, the list and a row: a drop on any of them is a drop on the window.
    QList<QWidget *> targets{fileListArea(*window)->viewport(), TestSupport::row(window.get(), 0),
                             TestSupport::settingsPanel(window.get())};
    for (QLineEdit *edit : edits)
        targets << edit;
    for (QWidget *target : targets) {
        const QString before = target->property("text").toString();
        Drag drag(fileUrls(paths({QStringLiteral("notes.txt")})));
        QVERIFY2(drag.enter(target), target->metaObject()->className());
        QCOMPARE(borderColour(*window), dropBorder);
        QVERIFY(drag.drop(target));
        QCOMPARE(target->property("text").toString(), before);
        QCOMPARE(rowPaths(window.get()), paths({QStringLiteral("single.avi"), QStringLiteral("notes.txt")}));
        QCOMPARE(borderColour(*window), idleBorder);
    }
    // The probes end before the window goes: on Windows a tool still running holds its program file.
    for (int row = 0; row < TestSupport::rowCount(window.get()); ++row)
        QTRY_VERIFY(TestSupport::entry(window.get(), row).probed);
}

void DropFilesTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("none") << QStringList() << QStringList();
    QTest::newRow("relative file and folder")
        << QStringList{QStringLiteral("single.avi"), QStringLiteral("talks/music")}
        << QStringList{QStringLiteral("single.avi"), QStringLiteral("talks/music/b.mkv"),
                       QStringLiteral("talks/music/c.MP3")};
    QTest::newRow("absolute and relative spellings of one file")
        << QStringList{path(QStringLiteral("talks/talk 2.mp4")),
                       QStringLiteral("./talks/../talks/talk 2.mp4")}
        << QStringList{QStringLiteral("talks/talk 2.mp4")};
    QTest::newRow("missing") << QStringList{QStringLiteral("missing.mp4")} << QStringList();
}

void DropFilesTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, rows);

    const QString previous = QDir::currentPath();
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    QVERIFY(QDir::setCurrent(tree.path()));
    openWindow();

    QCOMPARE(window->addPaths(arguments), rows.size());
    QCOMPARE(rowPaths(window.get()), paths(rows));
    QVERIFY(!window->settingsStore()->contains(Keys::openFolder()));
    QCOMPARE(introLabel(*window)->isHidden(), !rows.isEmpty());

    // While a run goes on files still join the list, after the others: the run takes them in turn.
    QTemporaryDir runFolder;
    // The fake tools take the real ones' place, which on Windows cannot go while a probe runs them.
    for (int i = 0; i < TestSupport::rowCount(window.get()); ++i)
        QTRY_VERIFY(TestSupport::entry(window.get(), i).probed);
    // The fake program is named by a path without a drive, which Windows looks for on the working folder's.
    QVERIFY(QDir::setCurrent(previous));
    QVERIFY(TestSupport::startHangingRun(window.get(), runFolder.path()));
    QVERIFY(QDir::setCurrent(tree.path()));
    const QStringList running = rowPaths(window.get());
    QCOMPARE(window->addPaths({QStringLiteral("notes.txt")}), 1);
    QCOMPARE(rowPaths(window.get()), running + paths({QStringLiteral("notes.txt")}));
    // Its probe ends before the window goes: on Windows a tool still running holds its program file.
    QTRY_VERIFY(TestSupport::entry(window.get(), TestSupport::rowCount(window.get()) - 1).probed);
    // So does the run, before its folder and its fake encoder are removed.
    TestSupport::encodeRun(window.get())->stop();
    QVERIFY(!TestSupport::encodeRun(window.get())->isRunning());
}

void DropFilesTest::desktopBeforeAnOutputFolder()
{
    // Until an output folder is chosen the window keeps the desktop as its folder, but no outputs lie there:
    // files on the desktop are taken like any others.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const bool made = !QFileInfo::exists(desktop);
    QVERIFY(QDir().mkpath(desktop));
    const auto removeDesktop = qScopeGuard([&] {
        if (made)
            QDir(desktop).removeRecursively();
    });
    QTemporaryDir folder(desktop + QStringLiteral("/talks-XXXXXX"));
    QVERIFY(folder.isValid());
    const QString talk = folder.filePath(QStringLiteral("talk.mp4"));
    QVERIFY(TestSupport::writeFile(talk, QByteArray()));

    window = std::make_unique<Window>();
    QCOMPARE(QDir(window->outputFolder()), QDir(desktop));
    QCOMPARE(window->addPaths({folder.path()}), 1);
    QCOMPARE(rowPaths(window.get()), QStringList{talk});

    // Once chosen, the same folder is left out as every output folder is.
    window = std::make_unique<Window>();
    window->setOutputFolder(folder.path());
    QCOMPARE(window->addPaths({folder.path()}), 0);
}

void DropFilesTest::notFiles()
{
#ifdef Q_OS_WIN
    QSKIP("devices and FIFOs are POSIX names");
#else
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.mp4"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    openWindow();
    // A read of any of them would never end: they are rejected rows in their places, and nothing probes them.
    const QStringList given{fifo, path(QStringLiteral("single.avi")), QStringLiteral("/dev/zero")};
    QCOMPARE(window->addPaths(given), 3);
    QCOMPARE(rowPaths(window.get()), given);
    for (const int row : {0, 2}) {
        QVERIFY(TestSupport::entry(window.get(), row).invalid);
        QCOMPARE(TestSupport::entry(window.get(), row).message, Texts::notAFile());
    }
    QVERIFY(!TestSupport::entry(window.get(), 1).invalid);
#endif
}

void DropFilesTest::undecodableNames_data()
{
    // How the folder "latin", which holds "good.mp4" and "café.mp4" with its é in Latin-1 (the byte E9, which
    // UTF-8 cannot read), reaches the window.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("withGood"); // good.mp4 gets a row too
    QTest::newRow("the folder dropped") << QStringLiteral("drop folder") << true;
    QTest::newRow("the file dropped") << QStringLiteral("drop file") << false;
    QTest::newRow("the file chosen in the add dialog") << QStringLiteral("add") << false;
}

void DropFilesTest::undecodableNames()
{
#ifdef Q_OS_WIN
    QSKIP("Windows names are UTF-16: every one of them can be named");
#else
    QFETCH(QString, how);
    QFETCH(bool, withGood);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.filePath(QStringLiteral("latin"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/good.mp4"), QByteArray()));
    const QByteArray raw = QFile::encodeName(folder) + "/caf\xe9.mp4";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);

    openWindow();
    int added = 0;
    if (how == QLatin1String("add")) {
        // As a file dialog hands it back: spelled with a replacement character, so no such file exists.
        added = window->appendFiles({QFile::decodeName(raw)});
    } else {
        const QUrl url = how == QLatin1String("drop folder")
                             ? QUrl::fromLocalFile(folder)
                             : QUrl::fromEncoded("file://" + raw.toPercentEncoding("/"));
        Drag drag(QList<QUrl>{url});
        QVERIFY(drag.enter(window.get()));
        QVERIFY(drag.drop(window.get()));
        added = TestSupport::rowCount(window.get());
    }

    const QString shown = folder + QStringLiteral("/caf\\xe9.mp4");
    QStringList rows;
    if (withGood)
        rows << folder + QStringLiteral("/good.mp4");
    rows << shown;
    QCOMPARE(added, rows.size());
    QCOMPARE(rowPaths(window.get()), rows);
    const int last = rows.size() - 1;
    const FileEntry &entry = TestSupport::entry(window.get(), last);
    QVERIFY(entry.invalid);
    QVERIFY(entry.done);
    QVERIFY(!entry.notes.any());
    QCOMPARE(entry.message, Texts::unnamedFile());
    QCOMPARE(entry.absolutePath, shown);
    // Told on the row, in red as the other failures are.
    QTRY_VERIFY(TestSupport::errorLabel(window.get(), last) &&
                TestSupport::errorLabel(window.get(), last)->isVisible());
    QCOMPARE(TestSupport::errorLabel(window.get(), last)->text(), Texts::unnamedFile());
    QVERIFY(!TestSupport::errorLabel(window.get(), last)->property("note").toBool());
    QVERIFY(introLabel(*window)->isHidden());
#endif
}

ZORV_WIDGET_TEST_MAIN(DropFilesTest)
#include "tst_dropfiles.moc"
