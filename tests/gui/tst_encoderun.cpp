/*
 * Runs the window's encode run from the start click to its end and checks what it leaves behind:
 * rows, progress bars, error labels, buttons, output files and logs. Real ffmpeg encodes are
 * judged through ffprobe's JSON reports, while run control uses fake programs that record every
 * start in a file, so that the order and number of jobs can be compared. Most tests put fakes in
 * place, open a window, add rows, wait until the rows are probed, click the start button and then
 * wait until the window no longer runs. The input media are generated once and shared by the
 * tests, while the tools and settings are put back around each test. Files that the fakes wait for
 * hold a probe or a job at a chosen point, which keeps the tests free of guessed delays.
 */
#include "core/encoding/encodercommand.h"
#include "core/texts.h"

#include "gui/addfiles.h"
#include "gui/window.h"

#include "support/testmain.h"
#include "support/testsupport.h"
#include "support/widgetsupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using TestSupport::row;
using TestSupport::rowCount;

namespace {

// In milliseconds, for probes and for runs with a fake ffmpeg. It only bounds a wait that goes
// wrong, as the waits return as soon as their condition holds.
constexpr int timeout = 30000;
// Real encodes: generous, as the machine may be busy with other builds.
constexpr int encodeTimeout = 120000;

using TestSupport::fakeWord;
using TestSupport::readAll;

using TestSupport::words;

// The job's log is created before its ffmpeg starts, so it tells at once whether a job began.
using TestSupport::filesIn;

// Creates an empty file, mostly as the signal that a fake's "wait-for" directive is held up by.
// The file is closed when the function returns, and a failure aborts the test program, since a
// fake would otherwise wait for a signal that never comes.
void touch(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create a file in the test's temporary folder");
}

// The output files that the fake ffmpeg was started for, in order.
const auto lines = TestSupport::fileLines;

// A fake ffmpeg (directives of the fake program) that notes every start (the output file, its last argument)
// in `starts` and then acts out `body`.
QByteArray fakeEncoder(const QString &starts, const QByteArray &body)
{
    // The start is noted before the body acts, so a job that hangs, crashes or fails at once is
    // still counted. Each directive stands on a line of its own.
    return "append-last " + fakeWord(starts) + "\n" + body;
}

// Reports progress to the row (one second of three) and then works until it is killed.
const QByteArray hangingBody = "truncate-output\n"
                               "stderr \"frame=    1 size=0kB time=00:00:01.00 bitrate=1.0kbits/s\\r\"\n"
                               "hang";

// Hands the call on to the system's ffprobe, which is named by its own path because the name
// "ffprobe" belongs to the fake while this runs.
QByteArray runSystemProbe() { return "run " + fakeWord(TestSupport::systemTool(QStringLiteral("ffprobe"))); }

// A fake ffprobe whose report on files whose path holds `rejected` is an exit code of 1.
QByteArray rejectingProbe(const QString &rejected)
{
    // The exit applies only when an argument holds the word; other calls fall through to the
    // system's ffprobe. With "first" as the word, first.wav fails and second.wav is reported on as
    // usual.
    return "if-args-contain " + fakeWord(rejected) + "\nexit 1\n" + runSystemProbe();
}

// A fake ffprobe that only gets to work once `trigger` exists.
QByteArray delayedProbe(const QString &trigger)
{
    // Until the trigger exists the row stays unprobed, which lets a test start, stop or delete
    // while the run waits. The trigger is never taken away again, so one file releases every probe
    // that waits for it.
    return "wait-for " + fakeWord(trigger) + "\n" + runSystemProbe();
}

// The window is not shown here. The tests therefore ask labels for isHidden(), which tells what
// was set on the label itself, rather than isVisible(), which is false for any child of a window
// that is not on screen.
std::unique_ptr<Window> openWindow(const QString &outputFolder)
{
    auto window = std::make_unique<Window>();
    window->setOutputFolder(outputFolder);
    // These tests click as a user would with time between the clicks; the double-click guard has its own.
    window->setClickClock([now = qint64(0)]() mutable { return now += Window::clickGuardMs; });
    return window;
}

// Returns before the probes have ended, so a test that needs a size, a duration or a verdict on
// the file has to wait for allProbed() first.
void addRows(Window *window, const QStringList &paths) { (window)->appendFiles(paths); }

using TestSupport::allProbed;

// Finds the box by its object name and sets it as a click would leave it. It has to be called
// before the start, as the settings panel is disabled during a run.
void setOption(Window *window, const char *name, bool on)
{
    auto *box = window->findChild<QCheckBox *>(QString::fromLatin1(name));
    // A renamed box ends the test program here; going on would test the default setting under the
    // wrong expectation.
    if (!box)
        qFatal("no check box %s", name);
    box->setChecked(on);
}

// What the run hands ffmpeg for this row, as the test expects it in the log: the command line and the
// separator, in UTF-8.
QByteArray expectedHead(Window *window, TestSupport::RowRef file, const QString &base)
{
    // Built from the row's probed size, so the row must be probed and still alive when this is
    // called. For a file with no picture the size comes from the row all the same, and the
    // arguments follow from it.
    const EncodeInput input{file->fileInfo().absoluteFilePath(), outputNameBase(file->fileInfo().fileName()),
                            file->width(), file->height()};
    // The settings are read now, not when the run started, so the comparison holds only while the
    // test leaves them as they were at the start. `base` is the output path without an ending,
    // including any " (2)" that the run added.
    const QStringList arguments = encoderArguments(input, TestSupport::currentSettings(&*window), base);
    return (QStringLiteral("ffmpeg ") + arguments.join(QLatin1Char(' '))).toUtf8() + "\r\n" +
           QByteArray(51, '-') + "\r\n";
}

// A report that cannot be parsed gives an empty object. Lookups in it yield empty strings and
// zeros, so a missing output shows up as a failed comparison in the test rather than as a crash.
QJsonObject probe(const QString &file)
{
    return QJsonDocument::fromJson(TestSupport::probeJson(file, {QStringLiteral("-show_format"),
                                                                 QStringLiteral("-show_streams")}))
        .object();
}

// The first stream of this kind; empty when there is none.
QJsonObject stream(const QJsonObject &report, const QString &kind)
{
    const QJsonArray streams = report.value(QStringLiteral("streams")).toArray();
    // The order of the streams in the file does not matter to the caller, as they are told apart
    // by their codec_type.
    for (const QJsonValue &value : streams) {
        if (value.toObject().value(QStringLiteral("codec_type")).toString() == kind)
            return value.toObject();
    }
    return QJsonObject();
}

// For values that ffprobe writes as JSON strings, such as a duration of "3.000000". A missing key,
// or a value that is a JSON number, gives 0, which is why the tests set a lower bound on lengths
// as well as an upper one.
double number(const QJsonObject &object, const char *key)
{
    return object.value(QString::fromLatin1(key)).toString().toDouble();
}

// "24/1" and the like.
double fraction(const QJsonObject &object, const char *key)
{
    const QStringList parts = object.value(QString::fromLatin1(key)).toString().split(QLatin1Char('/'));
    // Anything but two parts, or a denominator of zero such as "0/0", gives -1. A caller that only
    // checked for "at most 24" would accept that, so the tests also require a value above 0.
    if (parts.size() != 2 || parts.at(1).toDouble() == 0)
        return -1;
    return parts.at(0).toDouble() / parts.at(1).toDouble();
}

// Skipping all but the key frames while decoding leaves one entry per key frame, with its time in
// seconds. A file without a video stream gives an empty list, so the caller checks the size before
// it takes the first or last time.
QList<double> keyFrameTimes(const QString &file)
{
    const QJsonObject report =
        QJsonDocument::fromJson(
            TestSupport::probeJson(file, {QStringLiteral("-skip_frame"), QStringLiteral("nokey"),
                                          QStringLiteral("-select_streams"), QStringLiteral("v"),
                                          QStringLiteral("-show_entries"), QStringLiteral("frame=pts_time")}))
            .object();
    QList<double> times;
    const QJsonArray frames = report.value(QStringLiteral("frames")).toArray();
    for (const QJsonValue &frame : frames)
        times << number(frame.toObject(), "pts_time");
    return times;
}

} // namespace

// Two rows whose first job is under way with a fake ffmpeg that reported one second of three and hangs.
struct HangingRun
{
    // The order of the members matters. `starts` is built from `work`, which has to exist by then,
    // and members are destroyed from last to first, so the window and its hanging ffmpeg go before
    // the folders they write to.
    QTemporaryDir work;
    QTemporaryDir out;
    QString starts = work.path() + QStringLiteral("/starts");
    std::unique_ptr<Window> window;
    TestSupport::RowRef first;
    TestSupport::RowRef second = nullptr;

    // The path of an output without its ending, to which the tests add ".mp4", ".mp4.part" or
    // ".log".
    QString base(const char *name) const { return out.path() + QLatin1Char('/') + QLatin1String(name); }

    // Returns false (after a failed check has been reported) when the run did not get that far.
    bool start(const QString &firstFile, const QString &secondFile)
    {
        TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), fakeEncoder(starts, hangingBody));
        window = openWindow(out.path());
        addRows(window.get(), {firstFile, secondFile});
        // The probes are real ones and must end first: the share of the file that the bar shows
        // needs the duration they find.
        if (!QTest::qWaitFor([&] { return allProbed(window.get()); }, timeout))
            return false;
        first = TestSupport::rowRef(window.get(), 0);
        second = TestSupport::rowRef(window.get(), 1);
        TestSupport::startButton(&*window)->click();
        // One second of three on a bar of 1000 steps is 333. The fake creates its output before it
        // reports that second, so once the bar shows 333 the start is noted and the partial output
        // exists. Both files must last three seconds for this number to come up.
        return QTest::qWaitFor([&] { return first->progressBar()->value() == 333; }, timeout);
    }
};

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each test and each data row. A slot whose name ends in _data supplies the rows for the test of
// the same name.
class EncodeRunTest : public QObject
{
    Q_OBJECT

private slots:
    // Makes the inputs once, as generating them for each test would be slow. If a check in it
    // fails, Qt Test runs none of the tests, so they can rely on every file being there.
    void initTestCase();
    void init();
    void cleanup();

    // Real encodes, checked with the system's ffprobe.
    void encodesVideo();
    void testModeAndStereo();
    void persianPaths();
    void sameBaseNameInOneRun();

    // Run control, mostly with fake tools.
    void nothingToEncode_data();
    void nothingToEncode();
    void jobEnds_data();
    void jobEnds();
    void stopDuringJob();
    void deleteRowBeingEncoded();
    void deletePendingRow();
    void destroyWindowDuringRun();
    void waitsForProbe();
    void stopWhileWaitingForProbe();
    void deleteAwaitedRow();

private:
    QString mediaPath(const QString &name) const { return media.path() + QLatin1Char('/') + name; }

    // Holds the inputs for all tests and is removed with the test object. Tests write to folders
    // of their own and leave these files as they are, because nothing makes them again.
    QTemporaryDir media;
    // 1280x720 at 30 frames a second for three seconds: larger and faster than the output may be,
    // so both limits have to act.
    QString clip;
    // 65 seconds long, so that test mode has something to cut off after the first minute, and
    // small and slow so that it still encodes quickly.
    QString longClip;
    QString persianClip;
    // The same content as the Persian clip under a plain name: 320x180 and one second long, for
    // tests that need a picture but are not about paths.
    QString smallClip;
    // What a fake ffmpeg writes for a job that succeeds: a whole MP4, its index first.
    QString wholeOutput;
    // This tone and the next last three seconds each, which the expected bar values count on.
    QString firstTone;
    QString secondTone;
    // This file and talkM4a differ only in their ending, so both lead to the same output name.
    // They last one and two seconds, which tells their outputs apart.
    QString talkWav;
    QString talkM4a;
};

void EncodeRunTest::initTestCase()
{
    QVERIFY(media.isValid());
    // Fakes pass work on to the system's tools, and the inputs and reports are made with them, so
    // a machine without them is told so here instead of failing in every test.
    QVERIFY2(!TestSupport::systemTool(QStringLiteral("ffmpeg")).isEmpty(), "the system's ffmpeg is needed");
    QVERIFY2(!TestSupport::systemTool(QStringLiteral("ffprobe")).isEmpty(), "the system's ffprobe is needed");

    // The inputs are synthetic: ffmpeg's lavfi device draws the pictures and makes the tone from a
    // description, so no media files have to be kept with the tests.
    const auto lavfi = [](const QString &source) {
        return QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source};
    };
    const auto sine = [](int seconds) {
        return QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds);
    };
    // Two inputs, pictures and sound, followed by the options for the output. Each arg() fills the
    // lowest marker left, so "1280x720", 30 and 3 become
    // "testsrc2=size=1280x720:rate=30:duration=3".
    const auto video = [&](const char *size, int rate, int seconds) {
        return lavfi(QStringLiteral("testsrc2=size=%1:rate=%2:duration=%3")
                         .arg(QString::fromLatin1(size))
                         .arg(rate)
                         .arg(seconds)) +
               lavfi(sine(seconds)) + words("-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2");
    };
    const auto tone = [&](int seconds) {
        return lavfi(sine(seconds)) + words("-ac 2");
    };

    clip = mediaPath(QStringLiteral("clip.mp4"));
    QVERIFY(TestSupport::makeMedia(clip, video("1280x720", 30, 3)));
    longClip = mediaPath(QStringLiteral("long.mp4"));
    QVERIFY(TestSupport::makeMedia(longClip, video("160x90", 5, 65)));
    // Both the folder and the file have Persian names with a space in them, so that a path split
    // at spaces or sent in a narrow character set would not be found.
    QVERIFY(QDir(media.path()).mkdir(QStringLiteral("پوشه ورودی")));
    persianClip = mediaPath(QStringLiteral("پوشه ورودی/ویدیوی نمونه.mp4"));
    QVERIFY(TestSupport::makeMedia(persianClip, video("320x180", 10, 1)));
    smallClip = mediaPath(QStringLiteral("small.mp4"));
    // The copy needs the Persian clip to have been made already, and QFile::copy fails if the
    // target exists, which it cannot in a fresh folder.
    QVERIFY(QFile::copy(persianClip, smallClip));

    wholeOutput = mediaPath(QStringLiteral("whole.mp4"));
    QVERIFY(TestSupport::makeMedia(wholeOutput, video("160x90", 5, 1) + words("-movflags faststart")));
    firstTone = mediaPath(QStringLiteral("first.wav"));
    QVERIFY(TestSupport::makeMedia(firstTone, tone(3)));
    secondTone = mediaPath(QStringLiteral("second.wav"));
    QVERIFY(TestSupport::makeMedia(secondTone, tone(3)));
    talkWav = mediaPath(QStringLiteral("talk.wav"));
    QVERIFY(TestSupport::makeMedia(talkWav, tone(1)));
    talkM4a = mediaPath(QStringLiteral("talk.m4a"));
    QVERIFY(TestSupport::makeMedia(talkM4a, tone(2)));
}

void EncodeRunTest::init()
{
    TestSupport::useRealTools();
    // One job at a time, whatever the machine: these tests are not about several at once.
    TestSupport::writeSettings("[conf]\njobs=1\n");
}

// Runs after a failed test too, so a fake tool or a setting does not reach the next one. The
// test's local window has been destroyed by then, and the run with it.
void EncodeRunTest::cleanup()
{
    TestSupport::useRealTools();
    TestSupport::removeSettings();
}

// The default settings from end to end with the real ffmpeg: name, picture, sound, tags, layout of
// the file and log.
void EncodeRunTest::encodesVideo()
{
    QTemporaryDir out;
    auto window = openWindow(out.path());
    addRows(window.get(), {clip});
    QVERIFY(QTest::qWaitFor([&] { return allProbed(window.get()); }, timeout));
    TestSupport::RowRef file = TestSupport::rowRef(window.get(), 0);
    QCOMPARE(file->width(), 1280);

    TestSupport::startButton(&*window)->click();
    // Checked at once because the click starts the run before it returns. Without this, a run that
    // never started would pass the wait below immediately.
    QVERIFY(window->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), encodeTimeout);

    QVERIFY(file->done());
    QVERIFY(file->errorLabel()->isHidden());
    QCOMPARE(file->progressBar()->value(), 1000);

    // Neither box is touched in this test. The r24, z1024 and c1 in the name agree with what is
    // checked below: at most 24 frames a second, a width of 1024 and one channel.
    const QString base = out.path() + QStringLiteral("/clip @r24v14z1024a14m0c1");
    const QJsonObject report = probe(base + QStringLiteral(".mp4"));
    const QJsonObject video = stream(report, QStringLiteral("video"));
    QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    QCOMPARE(video.value(QStringLiteral("profile")).toString(), QStringLiteral("Constrained Baseline"));
    QCOMPARE(video.value(QStringLiteral("pix_fmt")).toString(), QStringLiteral("yuv420p"));
    // The width comes down from 1280 to 1024 and the height follows in proportion: 720 * 1024 /
    // 1280 = 576.
    QCOMPARE(video.value(QStringLiteral("width")).toInt(), 1024);
    QCOMPARE(video.value(QStringLiteral("height")).toInt(), 576);
    // The source has 30 frames a second; the setting allows 24.
    QVERIFY(fraction(video, "avg_frame_rate") > 0);
    QVERIFY(fraction(video, "avg_frame_rate") <= 24.0);
    QVERIFY(fraction(video, "r_frame_rate") > 0);
    QVERIFY(fraction(video, "r_frame_rate") <= 24.0);
    const QJsonObject audio = stream(report, QStringLiteral("audio"));
    QCOMPARE(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    QCOMPARE(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
    QCOMPARE(audio.value(QStringLiteral("channels")).toInt(), 1);
    const QJsonObject tags =
        report.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    QCOMPARE(tags.value(QStringLiteral("comment")).toString(), QStringLiteral("zorv1@2300"));

    // The index is at the front, so that players can start before the whole file has arrived.
    const QByteArray bytes = readAll(base + QStringLiteral(".mp4"));
    // An MP4 box starts with four bytes of size before its name, so neither name can stand at 0,
    // and indexOf gives -1 for one that is absent. Both are checked before the comparison, as a
    // missing "moov" at -1 would otherwise count as being in front.
    const int moov = bytes.indexOf("moov");
    const int mdat = bytes.indexOf("mdat");
    QVERIFY(moov > 0);
    QVERIFY(mdat > 0);
    QVERIFY(moov < mdat);

    const QByteArray log = readAll(base + QStringLiteral(".log"));
    const QByteArray head = expectedHead(window.get(), file, base);
    // On a failure the start of the log is printed, a little past the expected head, so that the
    // differing argument can be seen.
    QVERIFY2(log.startsWith(head), log.left(head.size() + 100).constData());
    // After the head comes what ffmpeg itself wrote; the checks below look for its description of
    // the output and for a progress report.
    QVERIFY(log.size() > head.size());
    QVERIFY(log.contains("Output #0"));
    QVERIFY(log.contains("time="));
}

// Sound alone and a long video in one run, both in test mode with the mono option off. Compared
// with the defaults, the names gain a T and end in c2.
void EncodeRunTest::testModeAndStereo()
{
    QTemporaryDir out;
    auto window = openWindow(out.path());
    setOption(window.get(), "testCheck", true);
    setOption(window.get(), "monoCheck", false);
    addRows(window.get(), {firstTone, longClip});
    QVERIFY(QTest::qWaitFor([&] { return allProbed(window.get()); }, timeout));
    // The long clip must be known to exceed a minute, or the length check further down would prove
    // nothing about the cut.
    QCOMPARE(TestSupport::rowRef(window.get(), 1)->duration(), 65);

    TestSupport::startButton(&*window)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), encodeTimeout);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(TestSupport::rowRef(window.get(), i)->errorLabel()->isHidden());
        QCOMPARE(TestSupport::rowRef(window.get(), i)->progressBar()->value(), 1000);
    }

    // A file without a picture has no r, v and z parts in its name; only those for sound are left.
    const QJsonObject tone = probe(out.path() + QStringLiteral("/first @Ta14m0c2.mp4"));
    QVERIFY(stream(tone, QStringLiteral("video")).isEmpty());
    const QJsonObject toneAudio = stream(tone, QStringLiteral("audio"));
    QCOMPARE(toneAudio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    QCOMPARE(toneAudio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
    QCOMPARE(toneAudio.value(QStringLiteral("channels")).toInt(), 2);
    QCOMPARE(tone.value(QStringLiteral("format"))
                 .toObject()
                 .value(QStringLiteral("tags"))
                 .toObject()
                 .value(QStringLiteral("comment"))
                 .toString(),
             QStringLiteral("zorv1@0"));

    const QString minute = out.path() + QStringLiteral("/long @Tr24v14z1024a14m0c2.mp4");
    const QJsonObject report = probe(minute);
    const double duration = number(report.value(QStringLiteral("format")).toObject(), "duration");
    // Up to half a second over the minute is allowed, as sound and picture need not end exactly at
    // 60. The lower bound catches a file cut short, and also a missing duration, which reads as 0.
    QVERIFY2(duration > 55 && duration <= 60.5, qPrintable(QString::number(duration)));
    QCOMPARE(stream(report, QStringLiteral("audio")).value(QStringLiteral("channels")).toInt(), 2);
    const QJsonObject video = stream(report, QStringLiteral("video"));
    QCOMPARE(video.value(QStringLiteral("width")).toInt(), 128);

    // Players can seek at least every five seconds; one frame of the 5 fps source is the slack.
    const double slack = 1.0 / 5 + 0.001;
    const QList<double> keys = keyFrameTimes(minute);
    // With key frames at most five seconds apart, a minute needs them at about 0, 5, 10 and so on
    // up to 55, which makes twelve. This check also keeps first() and last() off an empty list.
    QVERIFY(keys.size() >= 12);
    QVERIFY(keys.first() < slack);
    for (int i = 1; i < keys.size(); ++i)
        QVERIFY2(keys.at(i) - keys.at(i - 1) <= 5 + slack,
                 qPrintable(QStringLiteral("%1 after %2").arg(keys.at(i)).arg(keys.at(i - 1))));
    // The stretch after the last key frame has no later one to be compared with in the loop, so it
    // is measured against the end of the file.
    QVERIFY(duration - keys.last() <= 5 + slack);
}

// Persian names with spaces for the input folder, the input file and the output folder, followed
// through probe, encode and log.
void EncodeRunTest::persianPaths()
{
    QTemporaryDir out;
    const QString folder = out.path() + QStringLiteral("/خروجی نهایی");
    QVERIFY(QDir(out.path()).mkdir(QStringLiteral("خروجی نهایی")));
    auto window = openWindow(folder);
    addRows(window.get(), {persianClip});
    QVERIFY(QTest::qWaitFor([&] { return allProbed(window.get()); }, timeout));
    TestSupport::RowRef file = TestSupport::rowRef(window.get(), 0);
    // The width can only come from a probe that opened the file, so it shows that ffprobe received
    // the path intact.
    QCOMPARE(file->width(), 320);

    TestSupport::startButton(&*window)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), encodeTimeout);
    QVERIFY(file->errorLabel()->isHidden());
    QCOMPARE(file->progressBar()->value(), 1000);

    const QString base = folder + QStringLiteral("/ویدیوی نمونه @r24v14z1024a14m0c1");
    // On a failure the files that were written are listed, which shows how the name came out
    // instead.
    QVERIFY2(QFileInfo::exists(base + QStringLiteral(".mp4")),
             qPrintable(QDir(folder).entryList(QDir::Files).join(QStringLiteral(", "))));
    const QJsonObject report = probe(base + QStringLiteral(".mp4"));
    // The source is narrower than the 1024 of the setting and keeps its width; it is not enlarged.
    QCOMPARE(stream(report, QStringLiteral("video")).value(QStringLiteral("width")).toInt(), 320);
    QCOMPARE(stream(report, QStringLiteral("audio")).value(QStringLiteral("channels")).toInt(), 1);

    const QByteArray log = readAll(base + QStringLiteral(".log"));
    QVERIFY(log.startsWith(expectedHead(window.get(), file, base)));
    // The input as UTF-8 bytes, not as question marks.
    QVERIFY(log.left(log.indexOf('\n')).contains(persianClip.toUtf8()));
    QVERIFY(log.contains("Output #0"));
}

// talk.wav and talk.m4a both come to "talk @a14m0c1". The first row gets that name and the second
// gets " (2)" added, to the log as well as to the output.
void EncodeRunTest::sameBaseNameInOneRun()
{
    QTemporaryDir out;
    auto window = openWindow(out.path());
    addRows(window.get(), {talkWav, talkM4a});
    QVERIFY(QTest::qWaitFor([&] { return allProbed(window.get()); }, timeout));

    const QString first = out.path() + QStringLiteral("/talk @a14m0c1");
    const QString second = first + QStringLiteral(" (2)");
    const QStringList outputs{first + QStringLiteral(".mp4"), first + QStringLiteral(".log"),
                              second + QStringLiteral(".mp4"), second + QStringLiteral(".log")};
    // Each run starts its set of names afresh and encodes every valid row again.
    for (int run = 1; run <= 2; ++run) {
        TestSupport::startButton(&*window)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), encodeTimeout);

        for (const QString &output : outputs)
            QVERIFY2(QFile::exists(output), qPrintable(output));
        // If names taken in the first pass still counted in the second, the second pass would go
        // on to " (3)".
        QVERIFY(!QFile::exists(first + QStringLiteral(" (3).mp4")));
        QVERIFY(!QFile::exists(first + QStringLiteral(" (3).log")));
        // The second job did not overwrite the first one's output: the parts differ in length.
        const double firstLength = number(
            probe(first + QStringLiteral(".mp4")).value(QStringLiteral("format")).toObject(), "duration");
        const double secondLength = number(
            probe(second + QStringLiteral(".mp4")).value(QStringLiteral("format")).toObject(), "duration");
        // The bounds keep the two lengths apart: one second lies between 0.5 and 1.5, two seconds
        // between 1.5 and 2.5. Swapped or overwritten outputs fail one of them, and so does a
        // missing file, whose length reads as 0.
        QVERIFY2(firstLength > 0.5 && firstLength < 1.5, qPrintable(QString::number(firstLength)));
        QVERIFY2(secondLength > 1.5 && secondLength < 2.5, qPrintable(QString::number(secondLength)));
        QVERIFY(readAll(first + QStringLiteral(".log"))
                    .startsWith(expectedHead(window.get(), TestSupport::rowRef(window.get(), 0), first)));
        QVERIFY(readAll(second + QStringLiteral(".log"))
                    .startsWith(expectedHead(window.get(), TestSupport::rowRef(window.get(), 1), second)));

        // The files are cleared after each pass, since the checks of the second pass would
        // otherwise be met by what the first one left.
        for (const QString &output : outputs)
            QVERIFY(QFile::remove(output));
    }
}

// `encoded` holds base names, from which the test builds the output names. The word ".wav" rejects
// both files, while "first" rejects only one.
void EncodeRunTest::nothingToEncode_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("rejected"); // part of the paths whose probe fails; empty: none fails
    QTest::addColumn<QStringList>("encoded");

    QTest::newRow("empty list") << QStringList{} << QString() << QStringList{};
    QTest::newRow("only invalid rows")
        << QStringList{QStringLiteral("first.wav"), QStringLiteral("second.wav")} << QStringLiteral(".wav")
        << QStringList{};
    QTest::newRow("invalid row skipped")
        << QStringList{QStringLiteral("first.wav"), QStringLiteral("second.wav")} << QStringLiteral("first")
        << QStringList{QStringLiteral("second")};
}

void EncodeRunTest::nothingToEncode()
{
    QFETCH(QStringList, files);
    QFETCH(QString, rejected);
    QFETCH(QStringList, encoded);

    QTemporaryDir work;
    QTemporaryDir out;
    const QString starts = work.path() + QStringLiteral("/starts");
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), fakeEncoder(starts, "exit 0"));
    // Without a word to reject, the real ffprobe stays in use. An empty word is never made into a
    // fake.
    if (!rejected.isEmpty())
        TestSupport::useFakeProgram(QStringLiteral("ffprobe"), rejectingProbe(rejected));
    auto window = openWindow(out.path());
    QStringList paths;
    for (const QString &name : files)
        paths << mediaPath(name);
    addRows(window.get(), paths);
    QVERIFY(QTest::qWaitFor([&] { return allProbed(window.get()); }, timeout));

    TestSupport::startButton(&*window)->click();
    // A run with nothing valid to encode is over by the time the click returns, so its state is
    // checked without waiting: no file made, the button back to its start text and the settings
    // usable.
    if (encoded.isEmpty()) {
        QVERIFY(!window->isRunning());
        QVERIFY(TestSupport::encodeRun(&*window)->entriesInHand().isEmpty());
        QCOMPARE(TestSupport::startButton(&*window)->text(), Texts::startEncoding());
        QVERIFY(TestSupport::settingsPanel(&*window)->isEnabled());
        QCOMPARE(filesIn(out.path()), QStringList());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), timeout);

    QStringList expected;
    // ffmpeg is started on a name ending in ".mp4.part"; the plain ".mp4" is what a finished job
    // leaves, as the tests with real encodes show.
    for (const QString &name : encoded)
        expected << out.path() + QLatin1Char('/') + name + QStringLiteral(" @a14m0c1.mp4.part");
    QCOMPARE(lines(starts), expected);
    for (int i = 0; i < rowCount(window.get()); ++i) {
        TestSupport::RowRef file = TestSupport::rowRef(window.get(), i);
        // Every path contains the empty string, so when no file is rejected contains() alone would
        // send all rows to the checks below. The second condition skips them.
        if (!file->path().contains(rejected) || rejected.isEmpty())
            continue;
        // A start leaves a rejected row as its probe left it.
        QVERIFY(file->invalid());
        QVERIFY(file->done());
        QCOMPARE(file->errorLabel()->text(), Texts::probeReadError());
        QVERIFY(!file->errorLabel()->isHidden());
        // One below the minimum is the value of a QProgressBar that has been reset, which is
        // different from a job that stands at 0.
        QCOMPARE(file->progressBar()->value(), file->progressBar()->minimum() - 1);
    }
}

void EncodeRunTest::jobEnds_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<QByteArray>("stderrText"); // what the fake writes, in one write
    QTest::addColumn<QByteArray>("ending");     // how the fake ends, in its directives
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("bar"); // both inputs last three seconds

    // Half of the three seconds, so 500 of 1000. The report ends in a carriage return, as ffmpeg
    // rewrites its progress line in place, and must be read without a line feed after it.
    const QByteArray progress = "frame=   10 size=1kB time=00:00:01.50 bitrate=1.0kbits/s speed=1x\r";
    QTest::newRow("success") << true << false << progress
                             << "copy-output " + fakeWord(wholeOutput) + "\nexit 0" << QString() << 1000;
    // After a failure the bar stays where the last report left it instead of jumping to the end or
    // back to 0.
    QTest::newRow("failure") << true << false << progress + "Conversion failed!\n"
                             << QByteArray("exit 1") << Texts::encoderFailed() << 500;
    QTest::newRow("crash") << true << false << progress << QByteArray("crash")
                           << Texts::encoderProcessError().arg(1) << 500;
    // The later, further report counts.
    QTest::newRow("two progress lines")
        << true << false << progress + "frame=   20 size=2kB time=00:00:02.70 bitrate=1.0kbits/s speed=1x\r"
        << QByteArray("exit 1") << Texts::encoderFailed() << 900;
    // ffmpeg prints N/A while it has no time to report. That must not move the bar, which stays at
    // 0.
    QTest::newRow("time not available")
        << true << false << QByteArray("size=N/A time=N/A bitrate=N/A speed=N/A\r") << QByteArray("exit 1")
        << Texts::encoderFailed() << 0;
    // Four seconds of three would come to 1333, and the bar stops at its end of 1000.
    QTest::newRow("past the end") << true << false
                                  << QByteArray("size=9kB time=00:00:04.00 bitrate=1.0kbits/s\r")
                                  << QByteArray("exit 1") << Texts::encoderFailed() << 1000;
    // In test mode the bar is a share of the first minute, or of the whole file when it is shorter, as here.
    QTest::newRow("test mode") << true << true << QByteArray("size=9kB time=00:00:01.50 bitrate=1.0kbits/s\r")
                               << QByteArray("exit 1") << Texts::encoderFailed() << 500;
    // Without ffmpeg there are no reports, so the bar stays at 0. The stderr text and the ending
    // are left empty because no fake is there to act on them.
    QTest::newRow("ffmpeg missing") << false << false << QByteArray() << QByteArray()
                                    << QStringLiteral("برنامه ffmpeg پیدا نشد یا اجرا نشد.") << 0;
}

void EncodeRunTest::jobEnds()
{
    QFETCH(bool, present);
    QFETCH(bool, testMode);
    QFETCH(QByteArray, stderrText);
    QFETCH(QByteArray, ending);
    QFETCH(QString, message);
    QFETCH(int, bar);

    QTemporaryDir work;
    QTemporaryDir out;
    const QString starts = work.path() + QStringLiteral("/starts");
    TestSupport::useFakeProgram(
        QStringLiteral("ffmpeg"),
        fakeEncoder(starts, "stderr " + fakeWord(QString::fromUtf8(stderrText)) + "\n" + ending));
    auto window = openWindow(out.path());
    // A missing ffmpeg must be missing from the PATH too, or the system's copy is started instead.
    std::optional<TestSupport::ToolsOnPath> nothingOnPath;
    // The fake is removed as well, so neither it nor a system copy can be started. The optional
    // holds the changed PATH until the test returns, and for the other rows it stays empty and
    // PATH is left alone.
    if (!present) {
        nothingOnPath.emplace();
        TestSupport::removeTool(QStringLiteral("ffmpeg"));
    }
    setOption(window.get(), "testCheck", testMode);
    addRows(window.get(), {firstTone, secondTone});
    QVERIFY(QTest::qWaitFor([&] { return allProbed(window.get()); }, timeout));
    // The expected bar values are shares of three seconds, so a different duration is reported
    // here rather than as a puzzling bar value later.
    QCOMPARE(TestSupport::rowRef(window.get(), 0)->duration(), 3);
    QCOMPARE(TestSupport::rowRef(window.get(), 1)->duration(), 3);

    TestSupport::startButton(&*window)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), timeout);

    // One job after the other, each ending the same way.
    const QStringList names{QStringLiteral("first"), QStringLiteral("second")};
    QStringList outputs;
    for (const QString &name : names)
        outputs << out.path() + QLatin1Char('/') + name +
                       (testMode ? QStringLiteral(" @Ta14m0c1") : QStringLiteral(" @a14m0c1"));
    // Only a fake that runs can note its start, so there is no list to compare when ffmpeg is
    // missing.
    if (present)
        QCOMPARE(lines(starts), QStringList({outputs.at(0) + QStringLiteral(".mp4.part"),
                                             outputs.at(1) + QStringLiteral(".mp4.part")}));
    for (int i = 0; i < 2; ++i) {
        TestSupport::RowRef file = TestSupport::rowRef(window.get(), i);
        QVERIFY(file->done());
        // A failed job makes its row done but not invalid: `invalid` is for files that the probe
        // rejects, and such rows are passed over by a start.
        QVERIFY(!file->invalid());
        QCOMPARE(file->errorLabel()->isHidden(), message.isEmpty());
        if (!message.isEmpty())
            QCOMPARE(file->errorLabel()->text(), message);
        QCOMPARE(file->progressBar()->value(), bar);

        const QString logPath = outputs.at(i) + QStringLiteral(".log");
        QVERIFY(QFile::exists(logPath));
        const QByteArray log = readAll(logPath);
        // The log is the head followed by exactly the bytes ffmpeg wrote, carriage returns
        // included. When ffmpeg never started, the file exists but is empty: not even the command
        // line is in it.
        if (present)
            QCOMPARE(log, expectedHead(window.get(), file, outputs.at(i)) + stderrText);
        else
            QCOMPARE(log, QByteArray());
    }
}

// A stop by the user is not a failure: the job's files go, its row shows no error, the second row
// stays untouched and the window can be used again at once.
void EncodeRunTest::stopDuringJob()
{
    HangingRun run;
    QVERIFY(run.start(firstTone, secondTone));
    const auto &window = run.window;
    TestSupport::RowRef first = run.first;
    TestSupport::RowRef second = run.second;
    const QString &starts = run.starts;
    const QTemporaryDir &out = run.out;
    const QString base = run.base("first @a14m0c1");
    QVERIFY(QFile::exists(base + QStringLiteral(".mp4.part")));
    QVERIFY(QFile::exists(base + QStringLiteral(".log")));
    // The running look, for the whole run.
    QVERIFY(window->isRunning());
    QCOMPARE(TestSupport::startButton(&*window)->text(), Texts::stopEncoding());
    QVERIFY(!TestSupport::addButton(&*window)->isEnabled());
    QVERIFY(!TestSupport::outputButton(&*window)->isEnabled());
    QVERIFY(!TestSupport::settingsPanel(&*window)->isEnabled());

    TestSupport::startButton(&*window)->click();
    // The stop is complete when the click returns, with ffmpeg ended and its files deleted, so
    // none of these checks waits.
    QVERIFY(!window->isRunning());
    QVERIFY(!QFile::exists(base + QStringLiteral(".mp4.part")));
    QVERIFY(!QFile::exists(base + QStringLiteral(".log")));
    QVERIFY(first->done());
    QVERIFY(first->errorLabel()->isHidden());
    // The bar keeps the progress reached before the stop, and the row counts as done although
    // nothing was produced.
    QCOMPARE(first->progressBar()->value(), 333);
    QVERIFY(!second->done());
    QCOMPARE(second->progressBar()->value(), 0);
    QCOMPARE(filesIn(out.path()), QStringList());
    QCOMPARE(TestSupport::startButton(&*window)->text(), Texts::startEncoding());
    QVERIFY(TestSupport::addButton(&*window)->isEnabled());
    QVERIFY(TestSupport::outputButton(&*window)->isEnabled());
    QVERIFY(TestSupport::settingsPanel(&*window)->isEnabled());
    // Gives anything still queued the chance to run. A second job started by mistake would add a
    // line to the list of starts compared next.
    QCoreApplication::processEvents();
    QCOMPARE(lines(starts), QStringList{base + QStringLiteral(".mp4.part")});

    // The next start begins again with the first row.
    TestSupport::startButton(&*window)->click();
    QTRY_COMPARE_WITH_TIMEOUT(lines(starts).size(), 2, timeout);
    // The same name again, without " (2)": the first attempt left no claim on it.
    QCOMPARE(lines(starts).last(), base + QStringLiteral(".mp4.part"));
    QVERIFY(!first->done());
    TestSupport::startButton(&*window)->click();
    QVERIFY(!window->isRunning());
    // Stopping the second attempt must not move the run on to the other row, which would have made
    // a third start.
    QCOMPARE(lines(starts).size(), 2);
}

// Deleting the row whose job is under way ends that job but not the run, which goes on to the next
// row.
void EncodeRunTest::deleteRowBeingEncoded()
{
    HangingRun run;
    QVERIFY(run.start(firstTone, secondTone));
    const auto &window = run.window;
    TestSupport::RowRef &first = run.first;
    TestSupport::RowRef second = run.second;
    const QString &starts = run.starts;
    const QString firstBase = run.base("first @a14m0c1");
    const QString secondBase = run.base("second @a14m0c1");

    auto *deleteButton = first->widget()->findChild<QPushButton *>(QStringLiteral("deleteButton"));
    QVERIFY(deleteButton);
    // Fetched while the row is alive. Its widgets are deleted later, through the event loop, so
    // the label can still be read right after the click but not once events have been processed.
    QLabel *firstError = first->errorLabel();
    deleteButton->click();
    // The row goes at once; its job, ended while ffmpeg was closed, was stopped by the user rather than
    // failed, so no failure was shown on the row before it went.
    QVERIFY(!first->alive());
    QCOMPARE(firstError->text(), QString());
    QVERIFY(firstError->isHidden());
    // The partial output goes with its row; the log stays to tell what happened.
    QVERIFY(!QFile::exists(firstBase + QStringLiteral(".mp4.part")));
    QVERIFY(!QFile::exists(firstBase + QStringLiteral(".mp4")));
    // Unlike a stop, which deletes the log too, a deleted row leaves its log behind with the last
    // report in it.
    QVERIFY(QFile::exists(firstBase + QStringLiteral(".log")));
    QVERIFY(readAll(firstBase + QStringLiteral(".log")).contains("time=00:00:01.00"));

    QVERIFY(window->isRunning());
    // The second job runs the same fake, so it also reports one second of three and then hangs.
    // That keeps the run going for the checks below.
    QTRY_COMPARE_WITH_TIMEOUT(second->progressBar()->value(), 333, timeout);
    QCOMPARE(lines(starts), QStringList({firstBase + QStringLiteral(".mp4.part"),
                                         secondBase + QStringLiteral(".mp4.part")}));
    // Deferred deletions are asked for by type, because processing events without a running event
    // loop can leave them waiting. After this the row's widget is really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first->alive());
    QCOMPARE(rowCount(window.get()), 1);

    TestSupport::startButton(&*window)->click();
    QVERIFY(!window->isRunning());
    // The stop deletes only the files of the job it interrupts; the log of the row deleted earlier
    // stays.
    QVERIFY(QFile::exists(firstBase + QStringLiteral(".log")));
    QVERIFY(!QFile::exists(secondBase + QStringLiteral(".mp4.part")));
    QVERIFY(!QFile::exists(secondBase + QStringLiteral(".mp4")));
}

// Removes a row that still waits its turn. The first job is held by the `go` file, so the removal
// is certain to fall within the run and before the second row's job.
void EncodeRunTest::deletePendingRow()
{
    QTemporaryDir work;
    QTemporaryDir out;
    const QString starts = work.path() + QStringLiteral("/starts");
    const QString go = work.path() + QStringLiteral("/go");
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"),
                                fakeEncoder(starts, "wait-for " + fakeWord(go) + "\ncopy-output " +
                                                        fakeWord(wholeOutput) + "\nexit 0"));
    auto window = openWindow(out.path());
    addRows(window.get(), {firstTone, secondTone, smallClip});
    QVERIFY(QTest::qWaitFor([&] { return allProbed(window.get()); }, timeout));

    TestSupport::startButton(&*window)->click();
    QTRY_COMPARE_WITH_TIMEOUT(lines(starts).size(), 1, timeout);
    TestSupport::removeRow(TestSupport::rowRef(window.get(), 1));
    QVERIFY(window->isRunning());
    // Lets the first job finish. The file stays, so the job after it passes its own wait without
    // stopping.
    touch(go);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), timeout);

    QCOMPARE(lines(starts),
             QStringList({out.path() + QStringLiteral("/first @a14m0c1.mp4.part"),
                          out.path() + QStringLiteral("/small @r24v14z1024a14m0c1.mp4.part")}));
    QCOMPARE(rowCount(window.get()), 2);
    QCOMPARE(TestSupport::rowRef(window.get(), 0)->progressBar()->value(), 1000);
    // The rows have moved up: index 1 is now the small clip, which was added third.
    QCOMPARE(TestSupport::rowRef(window.get(), 1)->progressBar()->value(), 1000);
}

// The window goes while its ffmpeg hangs. The row handles in `run` refer to nothing after that, so
// only the folders and the list of starts are looked at.
void EncodeRunTest::destroyWindowDuringRun()
{
    HangingRun run;
    QVERIFY(run.start(firstTone, secondTone));
    const QString &starts = run.starts;
    const QTemporaryDir &out = run.out;
    const QString base = run.base("first @a14m0c1");
    run.window.reset();
    // Both kinds of pending work are carried out, deferred deletions and ordinary events, so that
    // a late start or a late write would show in the checks that follow.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    // As a stop does, closing (or a signal) deletes the stopped job's partial output and log, and no other
    // job starts.
    QCOMPARE(filesIn(out.path()), QStringList());
    QCOMPARE(lines(starts), QStringList{base + QStringLiteral(".mp4.part")});
}

// A start before the probe has ended is accepted: the run counts as running, with its looks, but
// has no entry in hand and makes no file until the probe is through.
void EncodeRunTest::waitsForProbe()
{
    QTemporaryDir work;
    QTemporaryDir out;
    const QString go = work.path() + QStringLiteral("/go");
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), delayedProbe(go));
    auto window = openWindow(out.path());
    addRows(window.get(), {smallClip});
    TestSupport::RowRef file = TestSupport::rowRef(window.get(), 0);
    // The probe cannot have ended, however fast the machine is, because the file it waits for does
    // not exist yet.
    QVERIFY(!file->isProbed());

    TestSupport::startButton(&*window)->click();
    QVERIFY(window->isRunning());
    QVERIFY(TestSupport::encodeRun(&*window)->entriesInHand().isEmpty());
    QCOMPARE(TestSupport::startButton(&*window)->text(), Texts::stopEncoding());
    QVERIFY(!TestSupport::settingsPanel(&*window)->isEnabled());
    QCOMPARE(filesIn(out.path()), QStringList());

    touch(go);
    QTRY_VERIFY_WITH_TIMEOUT(file->isProbed(), timeout);
    // Here ffmpeg is the real one, so the longer limit applies.
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), encodeTimeout);
    QVERIFY(file->errorLabel()->isHidden());
    QCOMPARE(file->progressBar()->value(), 1000);
    // Encoded with the size the probe found: the name and the output carry the picture.
    const QJsonObject report = probe(out.path() + QStringLiteral("/small @r24v14z1024a14m0c1.mp4"));
    QCOMPARE(stream(report, QStringLiteral("video")).value(QStringLiteral("width")).toInt(), 320);
}

// Stops a run that has no job yet, only a probe it waits for. The stop ends the run but not the
// probe.
void EncodeRunTest::stopWhileWaitingForProbe()
{
    QTemporaryDir work;
    QTemporaryDir out;
    const QString starts = work.path() + QStringLiteral("/starts");
    const QString go = work.path() + QStringLiteral("/go");
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), delayedProbe(go));
    // Nothing is expected to start this fake. It is there to leave a trace if something does.
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), fakeEncoder(starts, "exit 0"));
    auto window = openWindow(out.path());
    addRows(window.get(), {smallClip});
    TestSupport::RowRef file = TestSupport::rowRef(window.get(), 0);

    TestSupport::startButton(&*window)->click();
    QVERIFY(window->isRunning());
    TestSupport::startButton(&*window)->click();
    QVERIFY(!window->isRunning());
    QCOMPARE(TestSupport::startButton(&*window)->text(), Texts::startEncoding());
    QVERIFY(TestSupport::settingsPanel(&*window)->isEnabled());

    // The probe's end no longer starts anything.
    touch(go);
    // The row is still probed after the stop. Waiting for that is what gives the checks below
    // their meaning, as the end of the probe is the moment at which a leftover wait would start a
    // job.
    QTRY_VERIFY_WITH_TIMEOUT(file->isProbed(), timeout);
    QVERIFY(!window->isRunning());
    QCOMPARE(filesIn(out.path()), QStringList());
    // The fake creates this file with its first action, so its absence means ffmpeg was not
    // started even once.
    QVERIFY(!QFile::exists(starts));
}

// Deletes the row that the run waits for. Both probes hang on the same file, so the run cannot
// have got past the first row when it is removed.
void EncodeRunTest::deleteAwaitedRow()
{
    QTemporaryDir work;
    QTemporaryDir out;
    const QString starts = work.path() + QStringLiteral("/starts");
    const QString go = work.path() + QStringLiteral("/go");
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), delayedProbe(go));
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"),
                                fakeEncoder(starts, "copy-output " + fakeWord(wholeOutput) + "\nexit 0"));
    auto window = openWindow(out.path());
    addRows(window.get(), {smallClip, firstTone});

    TestSupport::startButton(&*window)->click();
    QVERIFY(window->isRunning());
    TestSupport::removeRow(TestSupport::rowRef(window.get(), 0));
    // The run goes on to the next row, which it waits for in turn.
    QVERIFY(window->isRunning());
    QVERIFY(TestSupport::encodeRun(&*window)->entriesInHand().isEmpty());

    touch(go);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), timeout);
    // Only the tone was encoded; the deleted clip left no start behind even though its probe was
    // released too.
    QCOMPARE(lines(starts), QStringList{out.path() + QStringLiteral("/first @a14m0c1.mp4.part")});
    QCOMPARE(rowCount(window.get()), 1);
    QCOMPARE(TestSupport::rowRef(window.get(), 0)->progressBar()->value(), 1000);
}

// The test class has Q_OBJECT and lives in a .cpp file, so the code that moc generates for it is
// included at the end, where the class is complete.
ZORV_WIDGET_TEST_MAIN(EncodeRunTest)
#include "tst_encoderun.moc"
