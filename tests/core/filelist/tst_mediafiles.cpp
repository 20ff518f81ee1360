/*
 * Builds a real folder tree in a temporary folder and checks which media files come out when paths
 * are named, in what order, and which paths are reported as missing or rejected. initTestCase()
 * makes the tree once and sets root; the later tests work on that shared tree and must leave it as
 * they found it. The tables hold short paths relative to root, which the test methods turn into
 * absolute ones before the call and compare as absolute or cut back to short form afterwards. Two
 * further tests, of the file dialog's filter and of the check on a path's ending, work on strings
 * alone and need no tree.
 */
#include "core/filelist/mediafiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// The folder tree the expansion rows walk, inside `base`:
//   root/            the folder the user names
//   root/out/        the output folder, skipped when given as such
//   root/loop        a link back to root
//   root/alias       a link to root/deep/x, listed before the real folder
//   root/elsewhere   a link to a folder outside root
//   root/broken.mp4  a link to nothing
//   outside/         the far end of root/elsewhere
//   outlink          a link to root/out
//   names/           Persian names
const char *const treeFiles[] = {
    "root/lecture 10.mp4",   "root/lecture 2.MP4",
    "root/Lecture 1.mkv",    "root/E.WEBM",
    "root/song.Mp3",         "root/notes.txt",
    "root/cover.jpg",        "root/mp4",
    "root/.hidden.mp4",      "root/.hiddendir/inside.mp4",
    "root/lecture 3/a.mp3",  "root/lecture 3/b.wav",
    "root/lecture 3/.c.mp4", "root/deep/x/y/z.flac",
    "root/out/done.mp4",     "root/out/nested/also.mp4",
    "outside/far.mp4",       "names/درس ۱۰.mp4",
    "names/درس ۲.mp4",       "names/تمرین.mp4",
    "names/پایان.mp4",       "names/بخش.mp4",
};

// Windows makes symbolic links for administrators and in developer mode only; QFile::link makes shortcuts
// there, which are plain files. The tree has no links then, and the rows that go through links are skipped.
#ifdef Q_OS_WIN
constexpr bool symbolicLinks = false;
#else
constexpr bool symbolicLinks = true;
#endif

// What naming root gives without a skip folder, in order.
const QStringList everythingWithLinks{
    QStringLiteral("deep/x/y/z.flac"),   QStringLiteral("E.WEBM"),
    QStringLiteral("elsewhere/far.mp4"), QStringLiteral("Lecture 1.mkv"),
    QStringLiteral("lecture 2.MP4"),     QStringLiteral("lecture 3/a.mp3"),
    QStringLiteral("lecture 3/b.wav"),   QStringLiteral("lecture 10.mp4"),
    QStringLiteral("out/done.mp4"),      QStringLiteral("out/nested/also.mp4"),
    QStringLiteral("song.Mp3"),
};

// The list is taken by value, so the shared constants stay whole. A path in `gone` that the list
// lacks is passed over.
QStringList without(QStringList list, const QStringList &gone)
{
    for (const QString &path : gone)
        list.removeAll(path);
    return list;
}

// Built from the list above it, so it must stay below it: globals of one file are initialised in
// the order they are written. It has 11 entries with links and 10 without, as only the file behind
// root/elsewhere depends on one.
const QStringList everything =
    symbolicLinks ? everythingWithLinks : without(everythingWithLinks, {QStringLiteral("elsewhere/far.mp4")});

// Plain joining: the prefix must bring its own slash at the end.
QStringList prefixed(const QString &prefix, const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths)
        result << prefix + path;
    return result;
}

} // namespace

class MediaFilesTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() before the other slots, and fills the table of a test from the
    // slot of the same name with _data before it runs that test once for each row.
    void initTestCase();
    void dialogFilter();
    void isMediaFile_data();
    void isMediaFile();
    void expand_data();
    void expand();
    void relativePaths();
    void missingPaths_data();
    void missingPaths();
    void intake_data();
    void intake();

private:
    // Owns the tree on disk: the folder is deleted with the test object.
    QTemporaryDir base;
    // The path of root/ inside base, without a slash at the end; empty until initTestCase() has
    // run, so the _data slots keep to relative paths.
    QString root;
};

void MediaFilesTest::initTestCase()
{
    QVERIFY(base.isValid());
    const QDir dir(base.path());
    // The files stay empty, so a path can pass as media by its name only, not by its content.
    for (const char *name : treeFiles) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        // Opening a file for writing creates the file but not the folders above it, so these are
        // made first.
        QVERIFY(dir.mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // treeFiles names files only, so a folder with nothing in it has to be made by itself.
    QVERIFY(dir.mkpath(QStringLiteral("root/empty")));
    // Set before the early return below, as the rows without links need it too.
    root = dir.filePath(QStringLiteral("root"));
    if (!symbolicLinks)
        return;
    // QFile::link takes the target first and the link's own name second. This one closes a circle:
    // root/loop/loop/loop is still root.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("root")), dir.filePath(QStringLiteral("root/loop"))));
    // Gives z.flac a second way in, root/alias/y/z.flac. A walk of root is expected to list it
    // once, under deep/, although alias sorts first.
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("root/deep/x")), dir.filePath(QStringLiteral("root/alias"))));
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("outside")), dir.filePath(QStringLiteral("root/elsewhere"))));
    // Nothing creates nothing.mp4, so the link has a media ending but no file behind it.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("nothing.mp4")),
                        dir.filePath(QStringLiteral("root/broken.mp4"))));
    // Placed beside root, not in it, so that a walk of root does not meet it.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("root/out")), dir.filePath(QStringLiteral("outlink"))));
}

void MediaFilesTest::dialogFilter()
{
    // Qt's file dialogs take their filters as one string parted by ";;". The endings are compared
    // in order too, so adding or moving one means changing this text.
    QCOMPARE(
        mediaFileDialogFilter().split(QStringLiteral(";;")),
        (QStringList{QStringLiteral("Media (*.mp4 *.m4v *.m4a *.mp3 *.mkv *.avi *.wav *.mov *.webm *.3gp "
                                    "*.flv *.wmv *.mpg *.mpeg *.ts *.mts *.m2ts *.ogg *.opus *.oga *.aac "
                                    "*.flac *.wma *.amr)"),
                     QStringLiteral("All files (*)")}));
}

// The paths are judged as text: none of these files exists. What counts is the last ending with
// its dot, in upper or lower case, so "clip.mp4.part" fails on ".part" and "/a/b.mkv/notes.txt" on
// ".txt".
void MediaFilesTest::isMediaFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("media");

    QTest::newRow("lower case") << QStringLiteral("/a/clip.mp4") << true;
    QTest::newRow("upper case") << QStringLiteral("/a/CLIP.MP4") << true;
    QTest::newRow("mixed case") << QStringLiteral("C:/a/talk.FlAc") << true;
    QTest::newRow("last entry of the list") << QStringLiteral("voice.amr") << true;
    QTest::newRow("short ending") << QStringLiteral("stream.ts") << true;
    QTest::newRow("ending that ends another") << QStringLiteral("camera.m2ts") << true;
    QTest::newRow("longer form of an ending") << QStringLiteral("old.mpeg") << true;
    QTest::newRow("several dots") << QStringLiteral("a.b.c.webm") << true;
    QTest::newRow("only the ending") << QStringLiteral(".mp4") << true;
    QTest::newRow("other ending") << QStringLiteral("notes.txt") << false;
    QTest::newRow("media ending before another") << QStringLiteral("clip.mp4.part") << false;
    QTest::newRow("ending without its dot") << QStringLiteral("/a/mp4") << false;
    QTest::newRow("ending glued to the name") << QStringLiteral("/a/clipmp4") << false;
    QTest::newRow("part of an ending") << QStringLiteral("clip.mp") << false;
    QTest::newRow("ending with a trailing space") << QStringLiteral("clip.mp4 ") << false;
    QTest::newRow("media ending on the folder") << QStringLiteral("/a/b.mkv/notes.txt") << false;
    QTest::newRow("empty") << QString() << false;
}

void MediaFilesTest::isMediaFile()
{
    QFETCH(QString, path);
    QFETCH(bool, media);
    // The slot has the same name as the function under test and hides it here; without the :: this
    // would call the slot.
    QCOMPARE(::isMediaFile(path), media);
}

void MediaFilesTest::expand_data()
{
    // Paths are relative to root ("." is root itself, "../" reaches the rest of the tree); an empty path is
    // passed as such.
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("skip");
    QTest::addColumn<QStringList>("expected");

    const QStringList output{QStringLiteral("out/done.mp4"), QStringLiteral("out/nested/also.mp4")};
    // A null string, which expand() hands on as no skip folder at all. A string that is not null
    // would be joined to root.
    const QString none;
    const QString out = QStringLiteral("out");

    // Folders and files are sorted together, without regard to case and with numbers by value:
    // "lecture 3/" stands between "lecture 2.MP4" and "lecture 10.mp4". Hidden entries and those
    // without a media ending, such as notes.txt and mp4, are not in the result.
    QTest::newRow("folder without a skip folder") << QStringList{QStringLiteral(".")} << none << everything;
    QTest::newRow("folder with the output folder inside")
        << QStringList{QStringLiteral(".")} << out << without(everything, output);
    // The spelling leads into "lecture 3", back out, and then to out, so it has to skip the same
    // two files as plain "out".
    QTest::newRow("skip folder spelt with dots and a trailing slash")
        << QStringList{QStringLiteral(".")} << QStringLiteral("lecture 3/.././out/")
        << without(everything, output);
    // The skip folder has to be matched by where it leads: as text, "../outlink" has nothing in
    // common with root/out.
    QTest::newRow("skip folder given through a link")
        << QStringList{QStringLiteral(".")} << QStringLiteral("../outlink") << without(everything, output);
    QTest::newRow("skip folder that does not exist")
        << QStringList{QStringLiteral(".")} << QStringLiteral("gone") << everything;
    // Naming the skip folder outright does not override the skipping, nor does naming a folder
    // inside it. A single file named inside it is still taken, as a row below shows.
    QTest::newRow("the skip folder named") << QStringList{out} << out << QStringList();
    QTest::newRow("a folder inside the skip folder named")
        << QStringList{QStringLiteral("out/nested")} << out << QStringList();
    QTest::newRow("the skip folder reached through a link")
        << QStringList{QStringLiteral("../outlink")} << out << QStringList();
    QTest::newRow("a file inside the skip folder named")
        << QStringList{QStringLiteral("out/done.mp4")} << out << QStringList{QStringLiteral("out/done.mp4")};
    // Only the nested folder drops out; done.mp4 beside it stays.
    QTest::newRow("the folder holding the skip folder")
        << QStringList{QStringLiteral("out")} << QStringLiteral("out/nested")
        << QStringList{QStringLiteral("out/done.mp4")};

    // The ending and the hidden mark are tested on what a walk finds, not on what the user names.
    QTest::newRow("files named keep any ending and may be hidden")
        << QStringList{QStringLiteral("notes.txt"), QStringLiteral(".hidden.mp4"), QStringLiteral("mp4")}
        << none
        << QStringList{QStringLiteral("notes.txt"), QStringLiteral(".hidden.mp4"), QStringLiteral("mp4")};
    QTest::newRow("a hidden folder named is walked") << QStringList{QStringLiteral(".hiddendir")} << none
                                                     << QStringList{QStringLiteral(".hiddendir/inside.mp4")};
    // Sorting happens within a folder only: sorted as a whole, E.WEBM would come first.
    QTest::newRow("order of the arguments kept")
        << QStringList{QStringLiteral("song.Mp3"), QStringLiteral("lecture 3"), QStringLiteral("E.WEBM")}
        << none
        << QStringList{QStringLiteral("song.Mp3"), QStringLiteral("lecture 3/a.mp3"),
                       QStringLiteral("lecture 3/b.wav"), QStringLiteral("E.WEBM")};
    // The folder adds just a.mp3, since b.wav is listed already, and the third path is b.wav again
    // once its "./" is cleaned away.
    QTest::newRow("a path that comes again keeps its first place")
        << QStringList{QStringLiteral("lecture 3/b.wav"), QStringLiteral("lecture 3"),
                       QStringLiteral("./lecture 3/b.wav")}
        << none << QStringList{QStringLiteral("lecture 3/b.wav"), QStringLiteral("lecture 3/a.mp3")};
    QTest::newRow("a folder after its parent adds nothing")
        << QStringList{QStringLiteral("deep"), QStringLiteral("deep/x/y"), QStringLiteral("song.Mp3")} << none
        << QStringList{QStringLiteral("deep/x/y/z.flac"), QStringLiteral("song.Mp3")};
    // Holds with and without links: broken.mp4 either leads nowhere or was not made, so the row
    // runs everywhere and has no "link" in its name.
    QTest::newRow("paths that do not exist dropped")
        << QStringList{QStringLiteral("missing.mp4"), QStringLiteral("song.Mp3"),
                       QStringLiteral("missing folder"), QStringLiteral("broken.mp4")}
        << none << QStringList{QStringLiteral("song.Mp3")};
    QTest::newRow("unclean paths come out clean")
        << QStringList{QStringLiteral("lecture 3/../song.Mp3"), QStringLiteral("deep//x/")} << none
        << QStringList{QStringLiteral("song.Mp3"), QStringLiteral("deep/x/y/z.flac")};
    QTest::newRow("empty folder") << QStringList{QStringLiteral("empty")} << none << QStringList();
    QTest::newRow("folder with other files only") << QStringList{QStringLiteral("../outside")} << none
                                                  << QStringList{QStringLiteral("../outside/far.mp4")};
    // پ comes between ب and ت in the Persian alphabet, not after both as in Unicode; Persian digits are
    // numbers.
    QTest::newRow("Persian names") << QStringList{QStringLiteral("../names")} << none
                                   << QStringList{QStringLiteral("../names/بخش.mp4"),
                                                  QStringLiteral("../names/پایان.mp4"),
                                                  QStringLiteral("../names/تمرین.mp4"),
                                                  QStringLiteral("../names/درس ۲.mp4"),
                                                  QStringLiteral("../names/درس ۱۰.mp4")};
    // The result keeps the name the user gave, alias/, and not the deep/x/ it leads to.
    QTest::newRow("a link to a folder named: walked under its own name")
        << QStringList{QStringLiteral("alias")} << none << QStringList{QStringLiteral("alias/y/z.flac")};
    // The walk starts at loop and gives all of root under that name; the loop inside it leads back
    // to the folder being walked and adds nothing.
    QTest::newRow("the looping link named: walked once")
        << QStringList{QStringLiteral("loop")} << none << prefixed(QStringLiteral("loop/"), everything);
    QTest::newRow("nothing named") << QStringList() << none << QStringList();
    QTest::newRow("empty path") << QStringList{QString(), QStringLiteral("song.Mp3")} << none
                                << QStringList{QStringLiteral("song.Mp3")};
}

// Makes the row's paths absolute, expands them and compares the whole list, order included.
void MediaFilesTest::expand()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, skip);
    QFETCH(QStringList, expected);
    // The rows that go through links say so in their names.
    if (!symbolicLinks && QByteArray(QTest::currentDataTag()).contains("link"))
        QSKIP("the tree has no symbolic links on this system");

    QStringList arguments;
    // An empty path stays empty: joined to root it would become "root/" and bring in the whole
    // tree.
    for (const QString &path : paths)
        arguments << (path.isEmpty() ? path : root + QLatin1Char('/') + path);
    const QString skipFolder = skip.isNull() ? QString() : root + QLatin1Char('/') + skip;
    QStringList absolute;
    // cleanPath works on the text alone. It turns root/../names into the names folder beside root
    // but leaves links such as loop/ unresolved, as the rows expect.
    for (const QString &path : expected)
        absolute << QDir::cleanPath(root + QLatin1Char('/') + path);
    QCOMPARE(expandMediaPaths(arguments, skipFolder), absolute);
}

// Paths relative to the working folder, as the command line gives them, come out absolute.
void MediaFilesTest::relativePaths()
{
    // The working folder belongs to the whole process. It is put back before the comparison,
    // because a failing QCOMPARE leaves the method at once and the later tests would run in root.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root));
    // The skip folder is relative here as well, so out gives done.mp4 but not nested/also.mp4.
    const QStringList result = expandMediaPaths({QStringLiteral("notes.txt"), QStringLiteral("out"),
                                                 QStringLiteral("./deep"), QStringLiteral("missing.mp4")},
                                                QStringLiteral("out/nested"));
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(result, (QStringList{root + QStringLiteral("/notes.txt"), root + QStringLiteral("/out/done.mp4"),
                                  root + QStringLiteral("/deep/x/y/z.flac")}));
}

void MediaFilesTest::missingPaths_data()
{
    // Paths as in expand_data(); those missing come back as they were given, in their order.
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("missing");

    // A folder without media is found all the same: it yields no files but is not missing.
    QTest::newRow("none missing") << QStringList{QStringLiteral("song.Mp3"), QStringLiteral("empty")}
                                  << QStringList();
    QTest::newRow("a file and a folder, among found ones")
        << QStringList{QStringLiteral("missing.mp4"), QStringLiteral("song.Mp3"),
                       QStringLiteral("missing folder")}
        << QStringList{QStringLiteral("missing.mp4"), QStringLiteral("missing folder")};
    // Existence is asked of the link's target, so a link that leads nowhere counts as missing.
    QTest::newRow("a link to nothing")
        << QStringList{QStringLiteral("broken.mp4")} << QStringList{QStringLiteral("broken.mp4")};
    QTest::newRow("empty path") << QStringList{QString(), QStringLiteral("song.Mp3")}
                                << QStringList{QString()};
    // The two spellings name one path, and the first one given stands for both.
    QTest::newRow("the same missing path twice: once")
        << QStringList{QStringLiteral("missing.mp4"), QStringLiteral("./missing.mp4")}
        << QStringList{QStringLiteral("missing.mp4")};
}

void MediaFilesTest::missingPaths()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, missing);
    if (!symbolicLinks && QByteArray(QTest::currentDataTag()).contains("link"))
        QSKIP("the tree has no symbolic links on this system");

    // Joins without cleaning, unlike expand(), because missing paths are expected back just as
    // they were passed in.
    const auto given = [this](const QStringList &relative) {
        QStringList list;
        for (const QString &path : relative)
            list << (path.isEmpty() ? path : root + QLatin1Char('/') + path);
        return list;
    };
    // An entry put in beforehand shows that the call adds to the caller's list and does not clear
    // it.
    QStringList reported{QStringLiteral("left from before")};
    const QStringList found = expandMediaPaths(given(paths), QString(), &reported);
    QCOMPARE(reported, QStringList{QStringLiteral("left from before")} + given(missing));
    // Asking for the missing paths changes nothing in what is found.
    QCOMPARE(found, expandMediaPaths(given(paths), QString()));
}

void MediaFilesTest::intake_data()
{
    // Paths as in expand_data(). Rows are "path" or "!path" for one that is not a file; rejected ones are
    // "missing:path" or "unnamed:bytes".
    QTest::addColumn<int>("source");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("rejected");
    // The source travels through the table as an int, and intake() casts it back to PathSource.
    const int named = int(PathSource::Named);
    const int chosen = int(PathSource::Chosen);

    // Found and missing paths part into two lists, each in the order given.
    QTest::newRow("named: a missing file is rejected in its order")
        << named
        << QStringList{QStringLiteral("missing.mp4"), QStringLiteral("song.Mp3"), QStringLiteral("gone")}
        << QStringList{QStringLiteral("song.Mp3")}
        << QStringList{QStringLiteral("missing:missing.mp4"), QStringLiteral("missing:gone")};
    QTest::newRow("named: a folder stands for its media")
        << named << QStringList{QStringLiteral("empty")} << QStringList() << QStringList();
    // The same missing file that is rejected when named becomes an ordinary row when chosen,
    // without the "!" mark.
    QTest::newRow("chosen: taken as the dialog gave them")
        << chosen << QStringList{QStringLiteral("missing.mp4"), QStringLiteral("song.Mp3")}
        << QStringList{QStringLiteral("missing.mp4"), QStringLiteral("song.Mp3")} << QStringList();
#ifdef Q_OS_UNIX
    // intake() makes pipe.mp4 itself. The FIFO exists, so it is not rejected as missing but comes
    // out as a marked row.
    QTest::newRow("named: a FIFO is no file") << named << QStringList{QStringLiteral("pipe.mp4")}
                                              << QStringList{QStringLiteral("!pipe.mp4")} << QStringList();
    QTest::newRow("chosen: a FIFO is no file") << chosen << QStringList{QStringLiteral("pipe.mp4")}
                                               << QStringList{QStringLiteral("!pipe.mp4")} << QStringList();
#endif
}

// Writes the rows and the rejected paths as short strings, so that one comparison covers both the
// path and its mark.
void MediaFilesTest::intake()
{
    QFETCH(int, source);
    QFETCH(QStringList, paths);
#ifdef Q_OS_UNIX
    const QString fifo = root + QStringLiteral("/pipe.mp4");
    // A comparison that fails below leaves before the FIFO is removed. The next row then finds it
    // still there, and mkfifo would fail on an existing path.
    if (!QFileInfo::exists(fifo))
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
#endif
    const QString prefix = root + QLatin1Char('/');
    const PathIntake intake = takePaths(prefixed(prefix, paths), PathSource(source));
    QStringList rows;
    for (const PathIntake::Row &row : intake.rows)
        rows << (row.notAFile ? QStringLiteral("!") : QString()) + row.path.mid(prefix.size());
    QStringList rejected;
    for (const PathIntake::Rejected &row : intake.rejected) {
        // Only a missing entry is shown by its path. For the other kind the bytes are shown in
        // hex, which is plain ASCII whatever they hold.
        rejected << (row.why == PathIntake::Rejected::Why::Missing
                         ? QStringLiteral("missing:") + row.path.mid(prefix.size())
                         : QStringLiteral("unnamed:") + QString::fromLatin1(row.bytes.toHex()));
    }
    // QTEST compares with the named column of the current row, so these two need no QFETCH.
    QTEST(rows, "rows");
    QTEST(rejected, "rejected");
#ifdef Q_OS_UNIX
    // Takes the FIFO out of the shared tree, where its media ending could bring it into a walk of
    // root.
    QFile::remove(fifo);
#endif
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(MediaFilesTest)
#include "tst_mediafiles.moc"
