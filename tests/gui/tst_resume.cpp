// A run cut short comes back at the next start: a copy of the window's program, killed during a job, and
// the window that starts after it.
#include "core/encoding/encodercommand.h"
#include "core/encoding/encoderun.h"
#include "core/encoding/segments.h"
#include "core/filelist/filelist.h"
#include "core/session/runlist.h"
#include "core/settings/settingskeys.h"
#include "core/system/platform.h"
#include "core/system/quitsignals.h"
#include "core/texts.h"

#include "gui/messagedialog.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

namespace {

// Run as `tst_resume <childFlag> FILE...`, the test is a copy of the window's program that adds the files and
// starts at once, for the test to kill.
const char *const childFlag = "--encode-as-a-child";
// The same, with long files cut into pieces whatever the machine: from 20 s of video, pieces of 10 s.
const char *const piecesChildFlag = "--encode-in-pieces-as-a-child";

// Milliseconds. The waits that use it return as soon as their condition holds, so a large value
// costs time only when a test fails.
constexpr int timeout = 60000;

// The list lies in the program's own folder, so the child process, the windows opened here and the
// test share one file. cleanup() removes it, or one test's run would be offered to the next.
QString listPath() { return TestSupport::appDir() + QStringLiteral("/ZorvEncoder.list.json"); }
// The fake ffmpeg's scripts name these files without a folder, as in "append-last inhand.txt", and
// the test reads them back from the program's folder through this path.
QString fakeFile(const char *name) { return TestSupport::appDir() + QLatin1Char('/') + QLatin1String(name); }

// Counts visible dialogs only, since an answered one may still be a child of the window for a
// while.
QList<MessageDialog *> openDialogs(Window *window)
{
    // Dialogs closed through deleteLater() are deleted here, before the search for children,
    // rather than at some later turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<MessageDialog *> open;
    const QList<MessageDialog *> all = window->findChildren<MessageDialog *>();
    for (MessageDialog *dialog : all) {
        if (dialog->isVisible())
            open << dialog;
    }
    return open;
}

// The question about the run cut short, when it is the one dialog open.
MessageDialog *resumeQuestion(Window *window)
{
    // No dialog, several dialogs and a dialog with another text all give null. Tests for "not
    // offered" therefore check openDialogs() as well.
    const QList<MessageDialog *> dialogs = openDialogs(window);
    if (dialogs.size() != 1)
        return nullptr;
    const QList<QLabel *> labels = dialogs.first()->findChildren<QLabel *>();
    if (labels.size() != 1 || !labels.first()->text().contains(Texts::resumeQuestion()))
        return nullptr;
    return dialogs.first();
}

// The grey line under the buttons, when it shows.
QString notice(Window *window)
{
    const auto *label = window->findChild<QLabel *>(QStringLiteral("noticeLabel"));
    return label && label->isVisible() ? label->text() : QString();
}

const auto lines = TestSupport::fileLines;

using TestSupport::filesIn;

SegmentRule piecesFrom20s()
{
    SegmentRule rule;
    rule.offered = true;
    rule.thresholdSeconds = 20;
    rule.shortestPieceSeconds = 10;
    return rule;
}

// The pieces the list on disk names finished, for the job of its first entry.
QStringList finishedPieces()
{
    QStringList names;
    const SavedRun saved = runListFromJson(TestSupport::readAll(listPath())).run;
    if (saved.entries.empty())
        return names;
    for (const PieceFile &piece : saved.entries.front().pieces.pieces) {
        if (piece.finished)
            names << piece.file;
    }
    return names;
}

// What the system's ffprobe says of the video of `file`: one value a line, per packet.
QStringList videoPackets(const QString &file, const char *entries)
{
    QProcess ffprobe;
    ffprobe.start(TestSupport::systemTool(QStringLiteral("ffprobe")),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v"), QStringLiteral("-show_entries"), QLatin1String(entries),
                   QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    ffprobe.waitForFinished(60000);
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int encodeAsAChild(const QStringList &paths, bool inPieces)
{
    Window window;
    if (inPieces)
        TestSupport::encodeRun(&window)->setSegmentRule(piecesFrom20s());
    window.show();
    window.restoreOrAdd(paths);
    QTimer::singleShot(0, &window, [&window] { TestSupport::startButton(&window)->click(); });
    return QApplication::exec();
}

} // namespace

class ResumeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void killedDuringSecondJob();
    void killedWithTwoJobsInHand();
    void killedInPieces();
    void howTheRunEnded_data();
    void howTheRunEnded();
    void answers_data();
    void answers();
    void escapedThenNewRun();
    void sameNames();
    void finishedByAnotherCopy();
    void secondCopy();
    void listNotKept();
    void unreadableList();

private:
    void openWindow(const QStringList &paths = {});
    void writeSettings(const QString &folder, int frameRate);
    void writeList(const SavedRun &saved);
    void startRun();

    // Removed with its contents when the test object goes, so the clips and output folders under
    // it need no cleaning at the end.
    QTemporaryDir dir;
    QString media;
    QString out;
    // Kept in the order one, two, three. The tests rely on it when they compare rows by index and
    // when the scripts look for "two.wav".
    QStringList clips;
    // Held by pointer so that a test can end one window with reset() and open the next, as a
    // restart does.
    std::unique_ptr<Window> window;
};

void ResumeTest::initTestCase()
{
    QVERIFY(dir.isValid());
    media = dir.filePath(QStringLiteral("media"));
    // A folder name outside ASCII, so that the settings, the saved list and the encoder's
    // arguments must all carry such a path unharmed.
    out = dir.filePath(QStringLiteral("خروجی"));
    QVERIFY(QDir().mkpath(media));
    QVERIFY(QDir().mkpath(out));
    for (const char *name : {"one", "two", "three"}) {
        const QString clip = media + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".wav");
        QVERIFY(
            TestSupport::makeMedia(clip, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("sine=frequency=440:duration=1")}));
        clips << clip;
    }
    // What "copy-output whole.mp4" in the scripts hands out as the result of a successful job.
    QVERIFY(TestSupport::writeFile(fakeFile("whole.mp4"), TestSupport::wholeMp4()));
}

void ResumeTest::init()
{
    // Rows are probed by the real ffprobe. The ffmpeg is chosen by each test that starts a run.
    TestSupport::useRealTool(QStringLiteral("ffprobe"));
    writeSettings(out, 15);
    // The scripts append to these files. A line left by an earlier test would end the wait for a
    // job in hand at once and spoil the counts.
    for (const char *name : {"inhand.txt", "encoded.txt"})
        QFile::remove(fakeFile(name));
}

void ResumeTest::cleanup()
{
    // The window goes before the files do, so that a run still going in it cannot write to the
    // list or the output folder after they are emptied.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QFile::remove(listPath());
    QFile::remove(listPath() + QStringLiteral(".bad"));
    TestSupport::removeSettings();
    for (const QString &name : QDir(out).entryList(QDir::Files))
        QFile::remove(out + QLatin1Char('/') + name);
}

// Starts from no settings, so nothing of an earlier call remains. The values reach the disk at the
// latest when ini is destroyed on return, before a window or a child process reads them.
void ResumeTest::writeSettings(const QString &folder, int frameRate)
{
    TestSupport::removeSettings();
    QSettings ini(TestSupport::settingsPath(), QSettings::IniFormat);
    // One job at a time, whatever the machine: the kill must find exactly one job in hand.
    ini.setValue(QStringLiteral("conf/jobs"), 1);
    ini.setValue(Keys::frameRate(), frameRate);
    ini.setValue(Keys::outputFolder(), folder);
}

// Puts a list in place as if an earlier run had left it, which spares the test a real run and lets
// it choose the state of each entry.
void ResumeTest::writeList(const SavedRun &saved)
{
    QVERIFY(TestSupport::writeFile(listPath(), runListToJson(saved)));
}

// The new window is built before the old one in the pointer is destroyed. A test that plays a
// restart must call window.reset() first, or the two would overlap as they do in secondCopy().
void ResumeTest::openWindow(const QStringList &paths)
{
    window = std::make_unique<Window>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->restoreOrAdd(paths);
}

// The running state is checked right after the click, with no wait: a start takes effect within
// the click itself.
void ResumeTest::startRun()
{
    TestSupport::startButton(window.get())->click();
    QVERIFY(window->isRunning());
}

// In the fake program's script an "if-args-contain" line governs just the line after it, which is
// why the condition is repeated. For one.wav the three guarded lines are skipped and the whole
// file is copied; for two.wav the partial output is written, noted and then left hanging.
void ResumeTest::killedDuringSecondJob()
{
    // The first job finishes, the second writes part of its output and hangs until the kill.
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "if-args-contain two.wav\n"
                                                          "write-output partial\n"
                                                          "if-args-contain two.wav\n"
                                                          "append-last inhand.txt\n"
                                                          "if-args-contain two.wav\n"
                                                          "hang\n"
                                                          "copy-output whole.mp4\n");
    // A separate process is needed because kill() must end the program with no chance to tidy up,
    // which the test could not survive itself.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(childFlag)} + clips);
    QVERIFY(child.waitForStarted());
    // The note follows "write-output" in the script, so once it appears the partial file exists.
    // With one job at a time it also means that the first job is over.
    QTRY_VERIFY_WITH_TIMEOUT(!lines(fakeFile("inhand.txt")).isEmpty(), timeout);
    child.kill();
    QVERIFY(child.waitForFinished(timeout));

    // "append-last" notes the encoder's last argument, which is the path of the .part file being
    // written.
    const QString part = lines(fakeFile("inhand.txt")).first();
    const QStringList finished = filesIn(out, QStringLiteral("one *.mp4"));
    QCOMPARE(finished.size(), 1);
    const QString firstOutput = out + QLatin1Char('/') + finished.first();
    const QByteArray firstBytes = TestSupport::readAll(firstOutput);
    // A second encode of the first clip would copy the same whole.mp4 and leave equal bytes. The
    // modification time is what would give it away.
    const QDateTime firstTime = QFileInfo(firstOutput).lastModified();
    QVERIFY(QFile::exists(part));

    // What the user had meanwhile chosen differs from the run's: the run's comes back.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    writeSettings(elsewhere, 24);
    // Replaces the script the fake ffmpeg follows: from here on each job notes its output and
    // succeeds, so encoded.txt tells which jobs the resumed run really did.
    TestSupport::writeFile(fakeFile("ffmpeg.fake"), "append-last encoded.txt\ncopy-output whole.mp4\n");

    // No files are given, so the rows checked below can only come from the saved list.
    openWindow();
    MessageDialog *question = resumeQuestion(window.get());
    QVERIFY(question);
    QPushButton *resume = TestSupport::dialogButton(question, QStringLiteral("ادامه اینکود قبلی"));
    QPushButton *fresh = TestSupport::dialogButton(question, QStringLiteral("شروع تازه"));
    QVERIFY(resume);
    QVERIFY(fresh);
    // The default answer stands first in reading order, on the right, and Enter chooses it.
    QVERIFY(resume->mapToGlobal(QPoint()).x() > fresh->mapToGlobal(QPoint()).x());
    QCOMPARE(question->focusWidget(), resume);
    QTest::keyClick(question->focusWidget(), Qt::Key_Return);
    QVERIFY(openDialogs(window.get()).isEmpty());

    QCOMPARE(TestSupport::rowCount(window.get()), 3);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(TestSupport::entry(window.get(), row).absolutePath, clips[row]);
    QVERIFY(TestSupport::entry(window.get(), 0).done);
    QCOMPARE(TestSupport::entry(window.get(), 0).progress, 1000);
    QVERIFY(!TestSupport::entry(window.get(), 1).done);
    QVERIFY(!TestSupport::entry(window.get(), 2).done);
    // The partial file is already gone after the answer, before a new run is started.
    QVERIFY(!QFile::exists(part));
    QCOMPARE(window->outputFolder(), out);
    // 15 is the frame rate of the run cut short; the settings file has said 24 since the kill.
    QCOMPARE(TestSupport::currentSettings(window.get()).frameRate, 15);

    QSignalSpy finishedSpy(TestSupport::encodeRun(window.get()), &EncodeRun::runFinished);
    startRun();
    QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 1, timeout);
    // Only the second and the third were encoded, under the names one job at a time gives them.
    const QStringList encoded = lines(fakeFile("encoded.txt"));
    QCOMPARE(encoded.size(), 2);
    QCOMPARE(encoded[0], part);
    QVERIFY(QFileInfo(encoded[1]).fileName().startsWith(QStringLiteral("three @")));
    // The first argument is the number of jobs taken: two of three rows, as the finished one is
    // not counted again.
    QCOMPARE(finishedSpy.first().at(0).toInt(), 2);
    QCOMPARE(TestSupport::readAll(firstOutput), firstBytes);
    QCOMPARE(QFileInfo(firstOutput).lastModified(), firstTime);
    QCOMPARE(filesIn(out, QStringLiteral("*.mp4")).size(), 3);
    QVERIFY(filesIn(out, QStringLiteral("*.part")).isEmpty());

    // The run ended: nothing is offered at the next start.
    window.reset();
    openWindow();
    QVERIFY(openDialogs(window.get()).isEmpty());
}

// Differs from the test above in having several entries in hand at the kill; each must come back
// with its own partial file removed.
void ResumeTest::killedWithTwoJobsInHand()
{
    // Two at a time: the first finishes, the second and the third both write part of their outputs and hang
    // until the kill.
    {
        // The inner scope destroys ini, and so writes the value out, before the child reads the
        // settings. Frame rate and folder stay as init() wrote them.
        QSettings ini(TestSupport::settingsPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("conf/jobs"), 2);
    }
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "if-args-contain one.wav\n"
                                                          "copy-output whole.mp4\n"
                                                          "if-args-contain one.wav\n"
                                                          "exit 0\n"
                                                          "write-output partial\n"
                                                          "append-last inhand.txt\n"
                                                          "hang\n");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(childFlag)} + clips);
    QVERIFY(child.waitForStarted());
    // Two notes prove that the first job is over: with two places, the third clip can start only
    // when the first one leaves its place.
    QTRY_COMPARE_WITH_TIMEOUT(lines(fakeFile("inhand.txt")).size(), 2, timeout);
    child.kill();
    QVERIFY(child.waitForFinished(timeout));

    const QStringList parts = lines(fakeFile("inhand.txt"));
    for (const QString &part : parts)
        QVERIFY2(QFile::exists(part), qPrintable(part));
    const QStringList finished = filesIn(out, QStringLiteral("one *.mp4"));
    QCOMPARE(finished.size(), 1);
    const QString firstOutput = out + QLatin1Char('/') + finished.first();
    const QByteArray firstBytes = TestSupport::readAll(firstOutput);

    // Puts the job count back to 1, so the resumed run works in another rhythm than the one cut
    // short and must still arrive at the same output names.
    writeSettings(out, 15);
    TestSupport::writeFile(fakeFile("ffmpeg.fake"), "append-last encoded.txt\ncopy-output whole.mp4\n");
    openWindow();
    MessageDialog *question = resumeQuestion(window.get());
    QVERIFY(question);
    QTest::keyClick(question->focusWidget(), Qt::Key_Return);

    // Both jobs that were in hand come back pending, their .part files gone; only the first is done.
    QCOMPARE(TestSupport::rowCount(window.get()), 3);
    QVERIFY(TestSupport::entry(window.get(), 0).done);
    QVERIFY(!TestSupport::entry(window.get(), 1).done);
    QVERIFY(!TestSupport::entry(window.get(), 2).done);
    for (const QString &part : parts)
        QVERIFY2(!QFile::exists(part), qPrintable(part));

    QSignalSpy finishedSpy(TestSupport::encodeRun(window.get()), &EncodeRun::runFinished);
    startRun();
    QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 1, timeout);
    QStringList encoded = lines(fakeFile("encoded.txt"));
    QStringList expected = parts;
    // The two hanging jobs ran side by side and may have noted their files in either order, so
    // both lists are sorted before they are compared.
    encoded.sort();
    expected.sort();
    QCOMPARE(encoded, expected);
    QCOMPARE(TestSupport::readAll(firstOutput), firstBytes);
    QCOMPARE(filesIn(out, QStringLiteral("*.mp4")).size(), 3);
    QVERIFY(filesIn(out, QStringLiteral("*.part")).isEmpty());
}

void ResumeTest::killedInPieces()
{
    // A 40 s clip in four pieces of 10 s: the real ffmpeg makes the first three and the sound, the fourth
    // writes part of its file and hangs until the kill.
    const QString clip = media + QStringLiteral("/lecture.mp4");
    QVERIFY(TestSupport::makeMedia(
        clip, QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("testsrc2=size=320x180:rate=25:duration=40"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("aevalsrc=sin(2*PI*(300+100*floor(t))*t):s=44100:d=40")} +
                  TestSupport::words("-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest")));
    {
        QSettings ini(TestSupport::settingsPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("conf/jobs"), 5);
    }
    const QByteArray realFfmpeg = TestSupport::fakeWord(TestSupport::systemTool(QStringLiteral("ffmpeg")));
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "if-args-contain piece-04\n"
                                                          "write-output partial\n"
                                                          "if-args-contain piece-04\n"
                                                          "hang\n"
                                                          "run " +
                                                              realFfmpeg + "\n");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(piecesChildFlag), clip});
    QVERIFY(child.waitForStarted());
    const QStringList three{QStringLiteral("piece-01.mp4"), QStringLiteral("piece-02.mp4"),
                            QStringLiteral("piece-03.mp4")};
    QTRY_COMPARE_WITH_TIMEOUT(finishedPieces(), three, timeout);
    child.kill();
    QVERIFY(child.waitForFinished(timeout));

    const SavedEntry cut = runListFromJson(TestSupport::readAll(listPath())).run.entries.front();
    const QString part = cut.file;
    const QString folder = cut.pieces.folder;
    const auto removeFolder = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
    QCOMPARE(folder, piecesFolder(baseOfPart(part)));
#ifndef Q_OS_WIN
    // The job's write lock makes its .part before the pieces start; Windows takes none (an open file
    // refuses deletion there), and only the join would have made it.
    QVERIFY(QFile::exists(part));
#endif
    QCOMPARE(TestSupport::readAll(folder + QStringLiteral("/piece-04.mp4")), QByteArray("partial"));
    QHash<QString, QDateTime> times;
    for (const QString &piece : three)
        times.insert(piece, QFileInfo(folder + QLatin1Char('/') + piece).lastModified());

    TestSupport::writeFile(fakeFile("ffmpeg.fake"), "append-args encoded.txt\nrun " + realFfmpeg + "\n");
    openWindow();
    MessageDialog *question = resumeQuestion(window.get());
    QVERIFY(question);
    QTest::keyClick(question->focusWidget(), Qt::Key_Return);
    // What the kill cut short is gone; the finished pieces stay as they were.
    QVERIFY(!QFile::exists(part));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/piece-04.mp4")));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/sound.m4a")));
    for (const QString &piece : three)
        QCOMPARE(QFileInfo(folder + QLatin1Char('/') + piece).lastModified(), times.value(piece));

    QSignalSpy finishedSpy(TestSupport::encodeRun(window.get()), &EncodeRun::runFinished);
    startRun();
    QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 1, timeout);
    QCOMPARE(finishedSpy.first().at(1).toInt(), 1);
    // Only the fourth piece, the sound and the join ran: the log names each command line.
    const QStringList encoded = lines(fakeFile("encoded.txt"));
    QCOMPARE(encoded.size(), 3);
    QCOMPARE(encoded.filter(QStringLiteral(" -ss ")).size(), 1);
    QVERIFY2(encoded.filter(QStringLiteral("/piece-04.mp4")).size() == 1,
             qPrintable(encoded.join(QLatin1Char('|'))));
    QCOMPARE(encoded.filter(QStringLiteral(" -vn ")).size(), 1);
    QCOMPARE(encoded.filter(QStringLiteral(" -f concat ")).size(), 1);
    const QString output = outputFile(baseOfPart(part));
    const QByteArray log = TestSupport::readAll(logFile(baseOfPart(part)));
    QCOMPARE(log.count("ffmpeg -hide_banner -y -ss "), 1);
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(filesIn(out, QStringLiteral("*.part")).isEmpty());

    // The joined file: 40 s of video, a key frame on each multiple of 5 s and only there, a clean decode.
    const QStringList duration = videoPackets(output, "stream=duration");
    QVERIFY(!duration.isEmpty());
    QVERIFY2(qAbs(duration.first().toDouble() - 40.0) < 0.1, qPrintable(duration.first()));
    QStringList keys;
    for (const QString &packet : videoPackets(output, "packet=pts_time,flags")) {
        if (packet.section(QLatin1Char(','), 1).startsWith(QLatin1Char('K')))
            keys << QString::number(packet.section(QLatin1Char(','), 0, 0).toDouble(), 'f', 2);
    }
    // A frame that lands on 40 s itself takes one too, as in a single encode.
    QStringList grid;
    for (int second = 0; second <= 40; second += 5)
        grid << QString::number(second, 'f', 2);
    QVERIFY2(keys == grid || keys == grid.mid(0, 8), qPrintable(keys.join(QLatin1Char(' '))));
    QProcess decode;
    decode.start(TestSupport::systemTool(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), output,
                  QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    QVERIFY(decode.waitForFinished(timeout));
    QCOMPARE(decode.exitCode(), 0);
    QCOMPARE(decode.readAllStandardError(), QByteArray());
}

// The rule under test: an end that the user chose, or that the run reached by itself, leaves
// nothing to offer; an end from outside does.
void ResumeTest::howTheRunEnded_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("offered");

    QTest::newRow("a normal end") << QStringLiteral("end") << false;
    QTest::newRow("a stop") << QStringLiteral("stop") << false;
    QTest::newRow("a confirmed close") << QStringLiteral("close") << false;
    // The signal ends the program as the desktop does at the end of a session: no one confirmed anything.
    QTest::newRow("a quit signal") << QStringLiteral("signal") << true;
}

void ResumeTest::howTheRunEnded()
{
    QFETCH(QString, end);
    QFETCH(bool, offered);

    // Only the normal end needs an encoder that finishes. For the others the run must still be
    // going when it is ended.
    const bool hangs = end != QStringLiteral("end");
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"),
                                hangs ? "append-last inhand.txt\nhang\n" : "copy-output whole.mp4\n");
    openWindow(clips);
    qint64 now = 0;
    // Each reading of the clock is a second later than the last, so the click that stops the run
    // is not dropped as the second half of a double click.
    window->setClickClock([&now] { return now += 1000; });
    QSignalSpy finishedSpy(TestSupport::encodeRun(window.get()), &EncodeRun::runFinished);
    startRun();
    if (hangs)
        QTRY_VERIFY_WITH_TIMEOUT(!lines(fakeFile("inhand.txt")).isEmpty(), timeout);

    if (end == QStringLiteral("end")) {
        QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 1, timeout);
    } else if (end == QStringLiteral("stop")) {
        TestSupport::startButton(window.get())->click();
        QVERIFY(!window->isRunning());
    } else if (end == QStringLiteral("close")) {
        // close() returns false because the window stays open and asks first; the button in its
        // dialog then closes it.
        QVERIFY(!window->close());
        const QList<MessageDialog *> dialogs = openDialogs(window.get());
        QCOMPARE(dialogs.size(), 1);
        TestSupport::dialogButton(dialogs.first(), Texts::closeProgram())->click();
        QVERIFY(!window->isVisible());
    } else {
#ifdef Q_OS_WIN
        // Windows sends a window program no such signal; its handler is what the signal runs.
        window->closeWithoutAsking();
#else
        // Must exist before the signal is raised, since by default SIGTERM would end the test
        // program itself.
        QuitSignals quitSignals;
        Window *target = window.get();
        QObject::connect(&quitSignals, &QuitSignals::received, target,
                         [target] { target->closeWithoutAsking(); });
        QCOMPARE(raise(SIGTERM), 0);
        // Waited for rather than checked at once, which leaves the event loop time to deliver the
        // signal to the window.
        QTRY_VERIFY(!window->isVisible());
#endif
    }
    window.reset();

    openWindow();
    QCOMPARE(resumeQuestion(window.get()) != nullptr, offered);
    if (!offered)
        QVERIFY(openDialogs(window.get()).isEmpty());
}

void ResumeTest::answers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("listKept");

    // Two rows saved, one more given on the command line.
    QTest::newRow("continue") << QStringLiteral("ادامه اینکود قبلی") << 3 << true;
    QTest::newRow("start afresh") << QStringLiteral("شروع تازه") << 1 << false;
    QTest::newRow("Escape") << QString() << 1 << true;
}

void ResumeTest::answers()
{
    QFETCH(QString, answer);
    QFETCH(int, rows);
    QFETCH(bool, listKept);

    const QString stale = out + QStringLiteral("/two @a14m0c1.mp4.part");
    QVERIFY(TestSupport::writeFile(stale, "half"));
    // Its job was in pieces: the first finished, the second cut short.
    const QString folder = piecesFolder(baseOfPart(stale));
    const QString finished = folder + QStringLiteral("/piece-01.mp4");
    const QString halfDone = folder + QStringLiteral("/piece-02.mp4");
    QVERIFY(QDir().mkpath(folder));
    const auto removeFolder = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
    QVERIFY(TestSupport::writeFile(finished, TestSupport::wholeMp4()));
    QVERIFY(TestSupport::writeFile(halfDone, "half"));
    JobPieces pieces;
    pieces.folder = folder;
    pieces.pieces = {PieceFile{Segment{0, 30}, QStringLiteral("piece-01.mp4"), true},
                     PieceFile{Segment{30, 0}, QStringLiteral("piece-02.mp4"), false}};
    const QString gone = media + QStringLiteral("/gone.wav");
    SavedRun saved;
    saved.running = true;
    saved.outputFolder = out;
    saved.entries = {SavedEntry{gone, SavedEntry::State::Pending, {}, {}},
                     SavedEntry{clips[1], SavedEntry::State::InHand, stale, {}, pieces}};
    writeList(saved);

    openWindow({clips[2]});
    MessageDialog *question = resumeQuestion(window.get());
    QVERIFY(question);
    // The files given are added only once the question is answered, after the rows that come back.
    QCOMPARE(TestSupport::rowCount(window.get()), 0);
    if (answer.isEmpty())
        QTest::keyClick(question, Qt::Key_Escape);
    else
        TestSupport::dialogButton(question, answer)->click();
    QVERIFY(openDialogs(window.get()).isEmpty());

    QCOMPARE(TestSupport::rowCount(window.get()), rows);
    QCOMPARE(TestSupport::entry(window.get(), rows - 1).absolutePath, clips[2]);
    QCOMPARE(QFile::exists(stale), answer.isEmpty());
    // Going on keeps the finished piece alone; starting afresh takes the folder.
    QCOMPARE(QFile::exists(finished), answer != Texts::freshStart());
    QCOMPARE(QFile::exists(halfDone), answer.isEmpty());
    QCOMPARE(QFileInfo::exists(folder), answer != Texts::freshStart());
    if (rows == 3) {
        // A file that is gone comes back with the probe's own message for it.
        QCOMPARE(TestSupport::entry(window.get(), 0).absolutePath, gone);
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::entry(window.get(), 0).probed, timeout);
        QVERIFY(TestSupport::entry(window.get(), 0).invalid);
        QCOMPARE(TestSupport::entry(window.get(), 0).message, Texts::probeReadError());
    }

    // Until a run starts the list on disk stays as it was, and only a fresh start forgets it.
    QCOMPARE(QFile::exists(listPath()), listKept);
    window.reset();
    openWindow();
    QCOMPARE(resumeQuestion(window.get()) != nullptr, answer != QStringLiteral("شروع تازه"));
}

void ResumeTest::escapedThenNewRun()
{
    // The question escaped, then another run started: its list replaces the one cut short, which can never
    // come back, so what that run left half done goes as a fresh start would take it.
    const QString stale = out + QStringLiteral("/two @a14m0c1.mp4.part");
    QVERIFY(TestSupport::writeFile(stale, "half"));
    const QString folder = piecesFolder(baseOfPart(stale));
    QVERIFY(QDir().mkpath(folder));
    const auto removeFolder = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
    QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/piece-01.mp4"), TestSupport::wholeMp4()));
    JobPieces pieces;
    pieces.folder = folder;
    pieces.pieces = {PieceFile{Segment{0, 30}, QStringLiteral("piece-01.mp4"), true},
                     PieceFile{Segment{30, 0}, QStringLiteral("piece-02.mp4"), false}};
    SavedRun saved;
    saved.running = true;
    saved.outputFolder = out;
    saved.entries = {SavedEntry{clips[1], SavedEntry::State::InHand, stale, {}, pieces}};
    writeList(saved);

    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "copy-output whole.mp4\n");
    openWindow({clips[0]});
    MessageDialog *question = resumeQuestion(window.get());
    QVERIFY(question);
    QTest::keyClick(question, Qt::Key_Escape);
    QVERIFY(QFile::exists(stale));
    QVERIFY(QFileInfo::exists(folder));
    QSignalSpy finishedSpy(TestSupport::encodeRun(window.get()), &EncodeRun::runFinished);
    startRun();
    QVERIFY(!QFile::exists(stale));
    QVERIFY(!QFileInfo::exists(folder));
    QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 1, timeout);
    window.reset();
    openWindow();
    QVERIFY(openDialogs(window.get()).isEmpty());
}

void ResumeTest::sameNames()
{
    // Two files of one name: the run gives the second output " (2)". Brought back after the first was
    // finished, the second must not take the first one's name and replace it.
    QStringList twins;
    for (const char *folder : {"x", "y"}) {
        const QString path = dir.filePath(QStringLiteral("%1/clip.wav").arg(QLatin1String(folder)));
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // copy() refuses to replace an existing file, so a twin that is already there counts as
        // success.
        QVERIFY(QFile::copy(clips[0], path) || QFile::exists(path));
        twins << path;
    }
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "if-args-contain \" (2).mp4.part\"\n"
                                                          "write-output partial\n"
                                                          "if-args-contain \" (2).mp4.part\"\n"
                                                          "hang\n"
                                                          "copy-output whole.mp4\n");
    openWindow(twins);
    startRun();
    // The second job's partial file shows that the first output is complete, as init() allows one
    // job at a time.
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(out, QStringLiteral("* (2).mp4.part")).size(), 1, timeout);
    // Ended as the desktop ends it.
    window->closeWithoutAsking();
    window.reset();
    const QStringList first = filesIn(out, QStringLiteral("*.mp4"));
    QCOMPARE(first.size(), 1);
    const QString firstOutput = out + QLatin1Char('/') + first.first();
    // The fake encoder's outputs are all alike, so the first one gets a text of its own; if the
    // resumed job replaced it, the comparison at the end would show it.
    QVERIFY(TestSupport::writeFile(firstOutput, "the first file's output"));

    TestSupport::writeFile(fakeFile("ffmpeg.fake"), "append-last encoded.txt\ncopy-output whole.mp4\n");
    openWindow();
    MessageDialog *question = resumeQuestion(window.get());
    QVERIFY(question);
    TestSupport::dialogButton(question, Texts::resumeRun())->click();
    QSignalSpy finishedSpy(TestSupport::encodeRun(window.get()), &EncodeRun::runFinished);
    startRun();
    QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 1, timeout);
    const QStringList encoded = lines(fakeFile("encoded.txt"));
    QVERIFY2(encoded.size() == 1, qPrintable(encoded.join(QLatin1Char('|'))));
    // The name must still carry the " (2)" although the first twin is no longer encoded in this
    // run.
    QVERIFY2(encoded.first().endsWith(QStringLiteral(" (2).mp4.part")), qPrintable(encoded.first()));
    QCOMPARE(TestSupport::readAll(firstOutput), QByteArray("the first file's output"));
}

void ResumeTest::finishedByAnotherCopy()
{
    // A run cut short, which the command line (--skip-existing) goes on with meanwhile.
    SavedRun saved;
    saved.running = true;
    saved.startedMs = QDateTime::currentMSecsSinceEpoch() - 60 * 1000;
    saved.outputFolder = out;
    for (const QString &clip : qAsConst(clips))
        saved.entries.push_back(SavedEntry{clip, SavedEntry::State::Pending, {}, {}});
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "append-last encoded.txt\ncopy-output whole.mp4\n");
    writeList(saved);
    openWindow();
    MessageDialog *question = resumeQuestion(window.get());
    QVERIFY(question);
    TestSupport::dialogButton(question, Texts::resumeRun())->click();
    QCOMPARE(TestSupport::rowCount(window.get()), 3);
    QVERIFY(!TestSupport::entry(window.get(), 1).done);

    // The other copy finishes the second file after the restore, before this run reaches it.
    const QString finished = expectedOutputs(clips[1], saved).last();
    // Written now, not copied: a copy on Windows keeps the original's time.
    QVERIFY(TestSupport::writeFile(finished, TestSupport::readAll(fakeFile("whole.mp4"))));
    QSignalSpy finishedSpy(TestSupport::encodeRun(window.get()), &EncodeRun::runFinished);
    startRun();
    QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 1, timeout);
    const QStringList encoded = lines(fakeFile("encoded.txt"));
    QCOMPARE(encoded.size(), 2);
    QVERIFY(!encoded.join(QLatin1Char('|')).contains(QFileInfo(finished).completeBaseName()));
    QVERIFY(TestSupport::entry(window.get(), 1).done);
    QCOMPARE(TestSupport::entry(window.get(), 1).progress, 1000);
    // The list tells it done with that output, for another crash to come.
    const SavedRun kept = runListFromJson(TestSupport::readAll(listPath())).run;
    QCOMPARE(kept.startedMs, saved.startedMs);
    QCOMPARE(kept.entries[1].state, SavedEntry::State::Done);
    QCOMPARE(kept.entries[1].file, finished);
}

void ResumeTest::secondCopy()
{
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "copy-output whole.mp4\n");
    openWindow();
    SavedRun saved;
    saved.running = true;
    saved.outputFolder = out;
    saved.entries = {SavedEntry{clips[0], SavedEntry::State::Pending, {}, {}}};
    writeList(saved);
    const QByteArray written = TestSupport::readAll(listPath());

    // A second copy of the program, while the first holds the list.
    Window second;
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    second.restoreOrAdd(clips);
    QVERIFY(openDialogs(&second).isEmpty());
    QCOMPARE(TestSupport::rowCount(&second), 3);
    // Its runs are not kept, and it says so; the first one's are.
    QCOMPARE(notice(&second), Texts::listHeldElsewhere());
    QCOMPARE(notice(window.get()), QString());
    QSignalSpy finishedSpy(TestSupport::encodeRun(&second), &EncodeRun::runFinished);
    TestSupport::startButton(&second)->click();
    QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 1, timeout);
    QCOMPARE(TestSupport::readAll(listPath()), written);
}

void ResumeTest::listNotKept()
{
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), "hang\n");
    openWindow(clips);
    QCOMPARE(notice(window.get()), QString());
    // A folder under the list's name: every write of the list fails, as on a full or read-only disk.
    QVERIFY(QDir().mkdir(listPath()));
    const auto removeFolder = qScopeGuard([] { QDir().rmdir(listPath()); });
    startRun();
    QTRY_COMPARE_WITH_TIMEOUT(notice(window.get()), Texts::listNotKept(), timeout);
    // Writable again: the next try keeps the list, and the line goes.
    QVERIFY(QDir().rmdir(listPath()));
    QTRY_COMPARE_WITH_TIMEOUT(notice(window.get()), QString(), timeout);
    QVERIFY(runListFromJson(TestSupport::readAll(listPath())).run.running);
    TestSupport::encodeRun(window.get())->stop();
    QVERIFY(!window->isRunning());
}

// A list with an unsupported version brings no question and does not keep the given file from
// being added. It is moved aside under the name ".bad" rather than deleted, so its contents are
// not lost.
void ResumeTest::unreadableList()
{
    QVERIFY(TestSupport::writeFile(listPath(), "{\"format\": \"ZorvEncoder run list\", \"version\": 99}"));
    openWindow({clips[0]});
    QVERIFY(openDialogs(window.get()).isEmpty());
    QCOMPARE(TestSupport::rowCount(window.get()), 1);
    QVERIFY(!QFile::exists(listPath()));
    QVERIFY(QFile::exists(listPath() + QStringLiteral(".bad")));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && qstrcmp(argv[1], childFlag) == 0) {
        Platform::startUp();
        QApplication app(argc, argv);
        return encodeAsAChild(QApplication::arguments().mid(2), false);
    }
    if (argc > 1 && qstrcmp(argv[1], piecesChildFlag) == 0) {
        Platform::startUp();
        QApplication app(argc, argv);
        return encodeAsAChild(QApplication::arguments().mid(2), true);
    }
    QApplication app(argc, argv);
    ResumeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resume.moc"
