/*
 * Checks the one-line description of a media file, from ffprobe's JSON to the finished text. Both
 * tests take the same path: a ProbeOutcome goes through readProbeOutcome(), and the ProbedFile it
 * yields goes with the path to probeLine(). line() fills the outcome by hand, so failures and odd
 * streams need no ffprobe; realFiles() makes small files in a temporary folder and runs the real
 * tool on them through probe(). The stream constants and the two expected texts near the top
 * belong together: changing a stream can change the text expected of it.
 */
#include "cli/probeline.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <initializer_list>

namespace {

// Streams as ffprobe reports them. 250 frames in 10 s is 25 FPS; 800000 and 128000 bit/s are 97 and 15 KBs.
const char h264[] = R"({"codec_type":"video","codec_name":"h264","profile":"High","width":640,)"
                    R"("height":360,"nb_frames":"250","duration":"10.000000","bit_rate":"800000"})";
const char aac[] = R"({"codec_type":"audio","codec_name":"aac","profile":"LC","channels":2,)"
                   R"("sample_rate":"44100","duration":"10.000000","bit_rate":"128000"})";
// No profile: one space where the codec and a profile would have two.
const char mp3[] = R"({"codec_type":"audio","codec_name":"mp3","channels":2,"sample_rate":"44100",)"
                   R"("duration":"207.000000","bit_rate":"128000"})";
// Reported as a video stream, so if attached_pic were ignored the song would show a Video part.
const char cover[] = R"({"codec_type":"video","codec_name":"mjpeg","profile":"Baseline","width":600,)"
                     R"("height":500,"duration":"207.000000","disposition":{"attached_pic":1}})";
const char marked[] = R"({"codec_type":"video","codec_name":"h264","profile":"Main &amp; <i>more</i>",)"
                      R"("width":64,"height":64,"nb_frames":"10","duration":"1.000000","bit_rate":"8192"})";

// A report with this container duration and these streams, in this order.
const auto report = TestSupport::probeReport;

// The rate is the bits divided by 8 and by 1024 with the fraction dropped: 800000 gives 97.66 and
// prints 97, 128000 gives 15.63 and prints 15.
const char videoText[] = "Video: H264 High / 640x360 / 25.00 FPS / 97 KBs";
const char audioText[] = "Audio: AAC LC / 2 CH / 44100 Hz / 15 KBs";

QString join(std::initializer_list<const char *> parts)
{
    QStringList list;
    for (const char *part : parts)
        list << QString::fromUtf8(part);
    return list.join(QString());
}

// The window's way of asking ffprobe. `why` gets the system's word when it could not run: the rows expect
// it to run, and a failure to start it says nothing about the line.
ProbeOutcome probe(const QString &file, QString *why)
{
    QProcess ffprobe;
    ffprobe.start(TestSupport::systemTool(QStringLiteral("ffprobe")),
                  {QStringLiteral("-hide_banner"), QStringLiteral("-show_format"),
                   QStringLiteral("-show_streams"), QStringLiteral("-print_format"), QStringLiteral("json"),
                   QStringLiteral("-i"), file});
    ProbeOutcome outcome;
    // False covers both a tool that did not start and one still running after 60 seconds. Exit
    // code and output then keep their defaults, and the error number is what marks the outcome.
    if (!ffprobe.waitForFinished(60000)) {
        outcome.processError = ffprobe.error();
        *why = ffprobe.program() + QStringLiteral(": ") + ffprobe.errorString();
        return outcome;
    }
    outcome.exitCode = ffprobe.exitCode();
    outcome.output = ffprobe.readAllStandardOutput();
    return outcome;
}

} // namespace

class ProbeLineTest : public QObject
{
    Q_OBJECT

private slots:
    void line_data();
    void line();
    void realFiles_data();
    void realFiles();
};

void ProbeLineTest::line_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("processError"); // -1: ffprobe ran
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("rejection");
    QTest::addColumn<QString>("expected");

    const QString clip = QStringLiteral("/media/clip.mp4");
    QTest::newRow("video and audio") << clip << -1 << 0 << report("125.5", {h264, aac}) << QString()
                                     << join({"/media/clip.mp4: 00:02:05 | ", videoText, " | ", audioText});
    QTest::newRow("audio first in the file, video first on the line")
        << clip << -1 << 0 << report("10", {aac, h264}) << QString()
        << join({"/media/clip.mp4: 00:00:10 | ", videoText, " | ", audioText});
    // 207.9 seconds prints as 3:27, cut and not rounded to 3:28.
    QTest::newRow("audio only, space collapsed")
        << QStringLiteral("/media/song.mp3") << -1 << 0 << report("207.9", {mp3}) << QString()
        << "/media/song.mp3: 00:03:27 | Audio: MP3 / 2 CH / 44100 Hz / 15 KBs";
    QTest::newRow("cover picture left out")
        << QStringLiteral("/media/song.mp3") << -1 << 0 << report("207", {cover, mp3}) << QString()
        << "/media/song.mp3: 00:03:27 | Audio: MP3 / 2 CH / 44100 Hz / 15 KBs";
    // The entity and the tags come out character for character. The numbers are 10 frames in 1
    // second, and 8192 / 8 / 1024 = 1.
    QTest::newRow("a profile is text, not markup")
        << clip << -1 << 0 << report("1", {marked}) << QString()
        << "/media/clip.mp4: 00:00:01 | Video: H264 Main &amp; <i>more</i> / 64x64 / 10.00 FPS / 1 KBs";
    // A quarter turn swaps the sides, 1920x1080 to 1080x1920. With no nb_frames in the stream, the
    // frame rate comes from avg_frame_rate.
    QTest::newRow("phone clip on its side: the shown size")
        << clip << -1 << 0
        << report("1", {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":1920,)"
                        R"("height":1080,"avg_frame_rate":"30/1","bit_rate":"8192","side_data_list":)"
                        R"([{"side_data_type":"Display Matrix","rotation":-90}]})"})
        << QString() << "/media/clip.mp4: 00:00:01 | Video: H264 High / 1080x1920 / 30.00 FPS / 1 KBs";
    // Each pixel is 4/3 as wide as it is high, so the width becomes 1440 * 4 / 3 = 1920 and the
    // height stays.
    QTest::newRow("stretched pixels: the shown size")
        << clip << -1 << 0
        << report("1",
                  {R"({"codec_type":"video","codec_name":"h264","profile":"High","width":1440,)"
                   R"("height":1080,"avg_frame_rate":"25/1","bit_rate":"8192","sample_aspect_ratio":"4:3"})"})
        << QString() << "/media/clip.mp4: 00:00:01 | Video: H264 High / 1920x1080 / 25.00 FPS / 1 KBs";
    // Hours run on past 24: 90000 / 3600 = 25.
    QTest::newRow("duration beyond a day") << clip << -1 << 0 << report("90000", {aac}) << QString()
                                           << join({"/media/clip.mp4: 25:00:00 | ", audioText});
    QTest::newRow("no streams") << clip << -1 << 0 << report("3", {}) << QString()
                                << "/media/clip.mp4: 00:00:03";
    // With exit code 0, output that cannot be parsed gives a zero duration and no streams, not a
    // rejection.
    QTest::newRow("output that is not JSON")
        << clip << -1 << 0 << QByteArray("garbage") << QString() << "/media/clip.mp4: 00:00:00";

    // ffprobe itself succeeded, so the duration stays on the line and the reason takes the place
    // of the stream texts.
    QTest::newRow("two audio tracks")
        << clip << -1 << 0 << report("10", {h264, aac, aac}) << "more than one audio track"
        << "/media/clip.mp4: 00:00:10 | rejected: more than one audio track";
    // An audio stream stands between the two videos, so the repeat has to be found even when the
    // tracks are not neighbours.
    QTest::newRow("two video tracks")
        << clip << -1 << 0 << report("10", {h264, aac, h264}) << "more than one video track"
        << "/media/clip.mp4: 00:00:10 | rejected: more than one video track";
    // The output here is a good report, and still none of it is used: a nonzero exit code rejects
    // the file, and the line has no duration.
    QTest::newRow("ffprobe fails") << clip << -1 << 1 << report("10", {h264, aac})
                                   << "could not read the file's information"
                                   << "/media/clip.mp4: rejected: could not read the file's information";
    // 0 is QProcess::FailedToStart, a real error, which is why -1 stands for a run without one.
    QTest::newRow("ffprobe does not start")
        << clip << 0 << 0 << QByteArray() << "ffprobe failed to run (error 0)"
        << "/media/clip.mp4: rejected: ffprobe failed to run (error 0)";
    // 1 is QProcess::Crashed. It outweighs the exit code of 0 and the readable report beside it.
    QTest::newRow("ffprobe crashes") << clip << 1 << 0 << report("10", {aac})
                                     << "ffprobe failed to run (error 1)"
                                     << "/media/clip.mp4: rejected: ffprobe failed to run (error 1)";

    // The newline and the escape character each become one question mark, so the name can neither
    // split the line nor send the terminal a command; the printable "[2J" stays.
    QTest::newRow("control characters in the path")
        << QStringLiteral("/media/a\nb\x1b[2J.mp4") << -1 << 0 << report("1", {aac}) << QString()
        << join({"/media/a?b?[2J.mp4: 00:00:01 | ", audioText});
    QTest::newRow("Persian path") << QStringLiteral("/رسانه/سخنرانی.mp4") << -1 << 0 << report("1", {aac})
                                  << QString()
                                  << QStringLiteral("/رسانه/سخنرانی.mp4: 00:00:01 | ") + join({audioText});
}

void ProbeLineTest::line()
{
    QFETCH(QString, path);
    QFETCH(int, processError);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    QFETCH(QString, rejection);
    QFETCH(QString, expected);

    ProbeOutcome outcome;
    outcome.processError = processError;
    outcome.exitCode = exitCode;
    outcome.output = output;
    const ProbedFile file = readProbeOutcome(outcome);
    QCOMPARE(file.rejection, rejection);
    // The line names the file the platform's way: with backslashes on Windows.
    const int pathEnd = expected.indexOf(QLatin1String(": "));
    // Converts the path part alone, since the text after it has slashes of its own, as in "640x360
    // / 25.00 FPS". The first ": " is taken as the end of the path, so a row's path must not
    // contain one.
    if (pathEnd > 0)
        expected.replace(0, pathEnd, QDir::toNativeSeparators(expected.left(pathEnd)));
    QCOMPARE(probeLine(path, file), expected);
}

void ProbeLineTest::realFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("make"); // ffmpeg's arguments; empty: a text file, not media
    QTest::addColumn<QString>("expected"); // a regular expression for what follows the path

    const QString picture = QStringLiteral("testsrc=size=320x240:rate=25:duration=2");
    const QString sound = QStringLiteral("sine=frequency=440:sample_rate=48000:duration=2");
    // testsrc delivers RGB; without yuv420p libx264 would keep full colour resolution and report a
    // profile other than High. The bit rates depend on the encoder, so the pattern accepts any
    // digits there.
    QTest::newRow("video and audio")
        << QStringLiteral("clip.mp4") << QStringList{QStringLiteral("-f"),       QStringLiteral("lavfi"),
                                                     QStringLiteral("-i"),       picture,
                                                     QStringLiteral("-f"),       QStringLiteral("lavfi"),
                                                     QStringLiteral("-i"),       sound,
                                                     QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                                                     QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                                     QStringLiteral("-c:a"),     QStringLiteral("aac")}
        << QStringLiteral("^: 00:00:02 \\| Video: H264 High / 320x240 / 25\\.00 FPS / \\d+ KBs \\| "
                          "Audio: AAC LC / 1 CH / 48000 Hz / \\d+ KBs$");
    // Both maps are needed: ffmpeg otherwise picks a single audio stream for the output, and
    // nothing would be rejected.
    QTest::newRow("two audio tracks")
        << QStringLiteral("سخنرانی دو صدا.mkv")
        << QStringList{QStringLiteral("-f"),   QStringLiteral("lavfi"),
                       QStringLiteral("-i"),   sound,
                       QStringLiteral("-f"),   QStringLiteral("lavfi"),
                       QStringLiteral("-i"),   sound,
                       QStringLiteral("-map"), QStringLiteral("0"),
                       QStringLiteral("-map"), QStringLiteral("1")}
        << QStringLiteral("^: 00:00:02 \\| rejected: more than one audio track$");
    QTest::newRow("not media") << QStringLiteral("notes.mp4") << QStringList()
                               << QStringLiteral("^: rejected: could not read the file's information$");
}

void ProbeLineTest::realFiles()
{
    QFETCH(QString, name);
    QFETCH(QStringList, make);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    if (make.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("not a media file\n") > 0);
    } else {
        QVERIFY(TestSupport::makeMedia(path, make));
    }

    QString why;
    const ProbeOutcome outcome = probe(path, &why);
    QVERIFY2(outcome.processError < 0, qPrintable(why));
    const QString line = probeLine(path, readProbeOutcome(outcome));
    QVERIFY2(line.startsWith(QDir::toNativeSeparators(path)), qPrintable(line));
    // Cuts off the temporary path, which differs from run to run. The length of the unconverted
    // path will do, as toNativeSeparators() swaps single characters and keeps the length.
    const QString rest = line.mid(path.size());
    QVERIFY2(QRegularExpression(expected).match(rest).hasMatch(), qPrintable(line));
}

// Gives the program a main without a GUI application. The moc file is included below because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(ProbeLineTest)
#include "tst_probeline.moc"
