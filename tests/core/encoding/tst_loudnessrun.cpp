// Loudness normalisation in a run: each job with sound measures it first, then encodes with one gain to the
// target. The real ffmpeg on generated speech-like recordings of very different loudness, and the fake one
// for a measure pass that crashes, fails or prints something else.
#include "core/encoding/encodercommand.h"
#include "core/encoding/encoderun.h"
#include "core/encoding/loudness.h"
#include "core/encoding/segments.h"
#include "core/filelist/filelist.h"
#include "core/texts.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

constexpr int timeout = 120000;

using TestSupport::fakeWord;
using TestSupport::readAll;

// Speech-like sound: pink noise in the voice's band, in syllables of a quarter second, with pauses between
// phrases; `gain` sets how loud it is.
QString speech(const QString &gain)
{
    return QStringLiteral(
               "anoisesrc=d=6:c=pink:r=48000:a=0.5:seed=7,bandpass=f=700:width_type=o:w=2.5,"
               "volume='if(lt(mod(t\\,1.3)\\,0.9)\\,0.6+0.4*sin(2*PI*4*t)\\,0)':eval=frame,volume=") +
           gain;
}

struct Loudness
{
    double integrated = NAN; // LUFS
    double truePeak = NAN;   // dBTP
};

// The output's loudness as ffmpeg's own meter reads it, a mono one as played on two speakers.
Loudness measured(const QString &file, bool dualMono)
{
    QProcess meter;
    meter.start(TestSupport::systemTool(QStringLiteral("ffmpeg")),
                {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-i"), file,
                 QStringLiteral("-af"),
                 QStringLiteral("ebur128=peak=true:framelog=verbose:dualmono=%1")
                     .arg(dualMono ? QStringLiteral("true") : QStringLiteral("false")),
                 QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    Loudness loudness;
    if (!meter.waitForFinished(60000))
        return loudness;
    const QString text = QString::fromUtf8(meter.readAllStandardError());
    const int summary = text.lastIndexOf(QStringLiteral("Summary:"));
    const QRegularExpressionMatch i =
        QRegularExpression(QStringLiteral("I:\\s+(-?[0-9.]+|-inf) LUFS")).match(text, summary);
    const QRegularExpressionMatch peak =
        QRegularExpression(QStringLiteral("Peak:\\s+(-?[0-9.]+|-inf) dBFS")).match(text, summary);
    if (summary >= 0 && i.hasMatch() && peak.hasMatch()) {
        loudness.integrated = i.captured(1).toDouble();
        loudness.truePeak =
            peak.captured(1) == QLatin1String("-inf") ? -INFINITY : peak.captured(1).toDouble();
    }
    return loudness;
}

} // namespace

class LoudnessRunTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void realRecordings_data();
    void realRecordings();
    void measureFails_data();
    void measureFails();
    void measurePassInHand();
    void limitedGain();
    void inPieces();

private:
    // Entries for `paths`, once their probes have ended.
    bool addEntries(FileList &files, const QStringList &paths);
    // Runs `files` to their end with loudness normalisation on.
    bool runToEnd(EncodeRun &run, const EncodeSettings &settings);

    QTemporaryDir media;
    QTemporaryDir out;
    QString quiet;
    QString loud;
    QString silent;
};

void LoudnessRunTest::initTestCase()
{
    qRegisterMetaType<EncodeRun::JobEnd>();
    QVERIFY(media.isValid());
    quiet = media.filePath(QStringLiteral("quiet talk.mp3"));
    loud = media.filePath(QStringLiteral("loud talk.wav"));
    silent = media.filePath(QStringLiteral("silent.m4a"));
    const QString lavfi = QStringLiteral("lavfi");
    // About -35 LUFS; about -8 LUFS with its peaks clipped at 0 dBFS; nothing at all.
    QVERIFY(TestSupport::makeMedia(quiet, {QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                                           speech(QStringLiteral("-3.5dB")), QStringLiteral("-ac"),
                                           QStringLiteral("2"), QStringLiteral("-c:a"),
                                           QStringLiteral("libmp3lame")}));
    QVERIFY(TestSupport::makeMedia(loud, {QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                                          speech(QStringLiteral("+23.5dB")), QStringLiteral("-ac"),
                                          QStringLiteral("2"), QStringLiteral("-c:a"),
                                          QStringLiteral("pcm_s16le")}));
    QVERIFY(
        TestSupport::makeMedia(silent, {QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                                        QStringLiteral("anullsrc=r=48000:cl=stereo"), QStringLiteral("-t"),
                                        QStringLiteral("5"), QStringLiteral("-c:a"), QStringLiteral("aac")}));
    const Loudness quietIn = measured(quiet, false);
    const Loudness loudIn = measured(loud, false);
    QVERIFY2(std::abs(quietIn.integrated + 35) < 2, qPrintable(QString::number(quietIn.integrated)));
    QVERIFY2(std::abs(loudIn.integrated + 8) < 2, qPrintable(QString::number(loudIn.integrated)));
    QVERIFY2(loudIn.truePeak > -0.5, qPrintable(QString::number(loudIn.truePeak)));
}

void LoudnessRunTest::init()
{
    QVERIFY(out.isValid());
    QVERIFY(QDir(out.path()).removeRecursively() && QDir().mkpath(out.path()));
    TestSupport::useRealTools();
}

void LoudnessRunTest::cleanup() { TestSupport::useRealTools(); }

bool LoudnessRunTest::addEntries(FileList &files, const QStringList &paths)
{
    if (files.append(paths) != paths.size())
        return false;
    return QTest::qWaitFor(
        [&] {
            for (int row = 0; row < files.count(); ++row) {
                if (!files.at(row).probed)
                    return false;
            }
            return true;
        },
        timeout);
}

bool LoudnessRunTest::runToEnd(EncodeRun &run, const EncodeSettings &settings)
{
    QSignalSpy finished(&run, &EncodeRun::runFinished);
    run.start(QDir(out.path()), settings);
    return finished.count() > 0 || finished.wait(timeout);
}

void LoudnessRunTest::realRecordings_data()
{
    QTest::addColumn<bool>("mono");
    QTest::addColumn<int>("jobs");
    QTest::newRow("mono, one at a time") << true << 1;
    QTest::newRow("stereo, all at once") << false << 3;
}

void LoudnessRunTest::realRecordings()
{
    QFETCH(bool, mono);
    QFETCH(int, jobs);

    FileList files;
    QVERIFY(addEntries(files, {quiet, loud, silent}));
    EncodeRun run(&files);
    run.setJobLimit(jobs);
    EncodeSettings settings;
    settings.loudness = true;
    settings.mono = mono;
    // Not used while the loudness is evened.
    settings.volumeBoost = 200;
    QSignalSpy ended(&run, &EncodeRun::jobEnded);
    QVERIFY(runToEnd(run, settings));
    QCOMPARE(ended.count(), 3);
    for (const auto &end : ended)
        QCOMPARE(end.at(1).value<EncodeRun::JobEnd>(), EncodeRun::JobEnd::Succeeded);

    const QString channels = mono ? QStringLiteral("c1") : QStringLiteral("c2");
    for (const QString &name : {QStringLiteral("quiet talk"), QStringLiteral("loud talk")}) {
        const QString base = out.filePath(name + QStringLiteral(" @a14n16") + channels);
        const Loudness output = measured(outputFile(base), mono);
        QVERIFY2(std::abs(output.integrated + 16.0) <= 1.0,
                 qPrintable(name + QStringLiteral(": %1 LUFS").arg(output.integrated)));
        QVERIFY2(output.truePeak <= -1.0,
                 qPrintable(name + QStringLiteral(": %1 dBTP").arg(output.truePeak)));

        // The log: the measure pass, what it found, then the encode, which used it.
        const QByteArray log = readAll(logFile(base));
        const int measureHead = log.indexOf("ffmpeg -hide_banner -i ");
        const int values = log.indexOf("\r\nloudness measured: input_i=");
        const int encodeHead = log.indexOf("ffmpeg -hide_banner -y -i ");
        QVERIFY2(measureHead == 0 && values > measureHead && encodeHead > values, log.constData());
        QVERIFY(log.indexOf("\"input_i\"") > measureHead && log.indexOf("\"input_i\"") < values);
        QVERIFY(log.indexOf("measured_I=", encodeHead) > encodeHead);
        QVERIFY(log.indexOf("Normalization Type:   Linear") > encodeHead);
        QVERIFY(!log.contains("volume="));
    }
    for (int row = 0; row < files.count(); ++row) {
        const FileEntry &entry = files.at(row);
        QCOMPARE(entry.progress, 1000);
        QVERIFY(!entry.measuring);
        QVERIFY2(entry.message.isEmpty(), qPrintable(entry.message));
        QCOMPARE(entry.notes.loudnessSilent, entry.absolutePath == silent);
        QVERIFY(!entry.notes.loudnessLimited);
    }
    // The silent file is encoded as it is, without the filter.
    const QString silentBase = out.filePath(QStringLiteral("silent @a14n16") + channels);
    QVERIFY(QFileInfo::exists(outputFile(silentBase)));
    const QByteArray silentLog = readAll(logFile(silentBase));
    QVERIFY2(silentLog.contains("silent: encoded without normalisation"), silentLog.constData());
    QVERIFY(!silentLog.contains("measured_I="));
    QVERIFY(QDir(out.path()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
}

void LoudnessRunTest::measureFails_data()
{
    QTest::addColumn<QByteArray>("measure"); // what the fake does in the measure pass
    QTest::addColumn<bool>("exitsCleanly");  // the job reads what the pass printed, and logs what it found

    QTest::newRow("crashes") << QByteArray("stderr \"[Parsed_loudnorm_0 @ 0x1] \\n{\\n\"\ncrash\n") << false;
    QTest::newRow("exits with an error") << QByteArray("stderr \"Invalid argument\\n\"\nexit 1\n") << false;
    QTest::newRow("prints garbage") << QByteArray("stderr \"{ \\\"input_i\\\" : what }\\n\"\nexit 0\n")
                                    << true;
    QTest::newRow("prints nothing") << QByteArray("exit 0\n") << true;
}

void LoudnessRunTest::measureFails()
{
    QFETCH(QByteArray, measure);
    QFETCH(bool, exitsCleanly);

    const QString calls = out.filePath(QStringLiteral("calls"));
    // Every pass notes its arguments; the measure pass then acts out the fault, an encode would succeed.
    QByteArray script = "append-args " + fakeWord(calls) + "\n";
    for (const QByteArray &line : measure.split('\n')) {
        if (!line.isEmpty())
            script += "if-args-contain print_format=json\n" + line + "\n";
    }
    script += "write-output \"media\"\nexit 0\n";
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"), script);

    FileList files;
    QVERIFY(addEntries(files, {quiet}));
    EncodeRun run(&files);
    EncodeSettings settings;
    settings.loudness = true;
    QSignalSpy ended(&run, &EncodeRun::jobEnded);
    QSignalSpy finished(&run, &EncodeRun::runFinished);
    QVERIFY(runToEnd(run, settings));

    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().at(1).value<EncodeRun::JobEnd>(), EncodeRun::JobEnd::LoudnessUnmeasured);
    QCOMPARE(finished.first(), (QList<QVariant>{1, 0, 1}));
    QCOMPARE(files.at(0).message, Texts::loudnessMeasureFailed());
    QVERIFY(!files.at(0).notes.any());
    QVERIFY(!files.at(0).measuring);
    // Nothing was encoded: no output, no part, and the log tells what the pass said.
    const QString base = out.filePath(QStringLiteral("quiet talk @a14n16c1"));
    QVERIFY(!QFileInfo::exists(outputFile(base)));
    QVERIFY(!QFileInfo::exists(partFile(base)));
    const QStringList passes = QString::fromUtf8(readAll(calls)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(passes.size(), 1);
    QVERIFY(passes.first().contains(QLatin1String("print_format=json")));
    const QByteArray log = readAll(logFile(base));
    QVERIFY2(log.startsWith("ffmpeg -hide_banner -i "), log.constData());
    QCOMPARE(log.contains("loudness not measured"), exitsCleanly);
}

void LoudnessRunTest::measurePassInHand()
{
    // The measure pass reports its progress and waits; the job is in hand all the while.
    const QString go = out.filePath(QStringLiteral("go"));
    TestSupport::useFakeProgram(
        QStringLiteral("ffmpeg"),
        "if-args-contain print_format=json\nstderr \"size=N/A time=00:00:03.00 bitrate=N/A speed=90x\\r\"\n"
        "if-args-contain print_format=json\nhang\n"
        "stderr \"size=1kB time=00:00:03.00 bitrate=1kbits/s speed=10x\\r\"\nwait-for " +
            fakeWord(go) + "\nexit 1\n");

    FileList files;
    QVERIFY(addEntries(files, {quiet}));
    const int seconds = files.at(0).duration;
    QVERIFY(seconds >= 5);
    EncodeRun run(&files);
    QSignalSpy launching(&run, &EncodeRun::jobLaunching);
    QSignalSpy ended(&run, &EncodeRun::jobEnded);
    EncodeSettings settings;
    settings.loudness = true;
    run.start(QDir(out.path()), settings);

    // In hand, its part named before anything runs, and its row saying what it does.
    QCOMPARE(run.entriesInHand(), QList<quint64>{files.at(0).id});
    QCOMPARE(launching.count(), 1);
    QVERIFY(files.at(0).measuring);
    QCOMPARE(jobStatusText(files.at(0)), Texts::measuringLoudness());
    // Three seconds of the file measured: the first tenth of the bar in proportion.
    QTRY_COMPARE_WITH_TIMEOUT(files.at(0).progress, measuredJobProgress(true, 3000 / seconds), timeout);

    // A stop kills the measure pass as it kills an encode: nothing is left of the job.
    run.stop();
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().at(1).value<EncodeRun::JobEnd>(), EncodeRun::JobEnd::Stopped);
    QVERIFY(!files.at(0).measuring);
    QVERIFY(!run.isRunning());
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList());
}

void LoudnessRunTest::limitedGain()
{
    // loudnorm could not keep one gain (its summary says it fell back on its dynamic mode): the row says so.
    const QByteArray report = "[Parsed_loudnorm_0 @ 0x1] \n{\n\t\"input_i\" : \"-35.00\",\n\t\"input_tp\" : "
                              "\"-2.00\",\n\t\"input_lra\" : \"3.00\",\n\t\"input_thresh\" : \"-45.50\",\n"
                              "\t\"target_offset\" : \"0.10\"\n}\n";
    const QByteArray summary = "size=1kB time=00:00:06.00 bitrate=1kbits/s speed=50x\r"
                               "[Parsed_loudnorm_1 @ 0x2] \nInput Integrated:    -35.0 LUFS\n"
                               "Normalization Type:   Dynamic\nTarget Offset:        +0.1 LU\n";
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"),
                                "if-args-contain print_format=json\nstderr " +
                                    fakeWord(QString::fromUtf8(report)) +
                                    "\nif-args-contain print_format=json\nexit 0\n"
                                    "stderr " +
                                    fakeWord(QString::fromUtf8(summary)) + "\ncopy-output " +
                                    fakeWord(media.filePath(QStringLiteral("whole.mp4"))) + "\nexit 0\n");
    QVERIFY(TestSupport::writeFile(media.filePath(QStringLiteral("whole.mp4")), TestSupport::wholeMp4()));

    FileList files;
    QVERIFY(addEntries(files, {quiet}));
    EncodeRun run(&files);
    EncodeSettings settings;
    settings.loudness = true;
    QSignalSpy ended(&run, &EncodeRun::jobEnded);
    QVERIFY(runToEnd(run, settings));
    QCOMPARE(ended.first().at(1).value<EncodeRun::JobEnd>(), EncodeRun::JobEnd::Succeeded);
    QVERIFY(files.at(0).message.isEmpty());
    QVERIFY(files.at(0).notes.loudnessLimited);
    QVERIFY(!files.at(0).notes.loudnessSilent);
    QVERIFY(!files.at(0).notes.outputShorter);
    const QByteArray log = readAll(logFile(out.filePath(QStringLiteral("quiet talk @a14n16c1"))));
    QVERIFY2(log.contains(":measured_I=-35:measured_TP=-2:measured_LRA=3:measured_thresh=-45.5:offset=0.1:"),
             log.constData());
}

void LoudnessRunTest::inPieces()
{
    // A 40 s lecture in four pieces: its sound is measured beside them, then encoded once for the whole file
    // with what the measure found, beside the pieces still at work; then the join.
    const QString lecture = media.filePath(QStringLiteral("quiet lecture.mp4"));
    QVERIFY(TestSupport::makeMedia(
        lecture,
        QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc2=size=320x180:rate=25:duration=40"), QStringLiteral("-f"),
                    QStringLiteral("lavfi"), QStringLiteral("-i"),
                    speech(QStringLiteral("-3.5dB")).replace(QStringLiteral("d=6"), QStringLiteral("d=40"))} +
            TestSupport::words("-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest")));
    FileList files;
    QVERIFY(addEntries(files, {lecture}));
    EncodeRun run(&files);
    run.setJobLimit(5);
    SegmentRule rule;
    rule.offered = true;
    rule.thresholdSeconds = 20;
    rule.shortestPieceSeconds = 10;
    run.setSegmentRule(rule);
    EncodeSettings settings;
    settings.loudness = true;
    QString kept;
    connect(&run, &EncodeRun::outputKept, this, [&kept](quint64, const QString &path) { kept = path; });
    QSignalSpy ended(&run, &EncodeRun::jobEnded);
    QVERIFY(runToEnd(run, settings));
    QCOMPARE(ended.count(), 1);
    const QByteArray log = readAll(logFile(kept.chopped(4)));
    QVERIFY2(ended.first().at(1).value<EncodeRun::JobEnd>() == EncodeRun::JobEnd::Succeeded, log.constData());

    // The four pieces (the first read from the start, the others after a seek) come first.
    QCOMPARE(log.count(" -an "), 4);
    QCOMPARE(log.count("ffmpeg -hide_banner -y -ss "), 3);
    const int lastPiece = log.lastIndexOf("ffmpeg -hide_banner -y -ss ");
    const int measureHead = log.indexOf("ffmpeg -hide_banner -i ");
    const int values = log.indexOf("\r\nloudness measured: input_i=");
    const int soundHead = log.indexOf("measured_I=");
    const int joinHead = log.indexOf("ffmpeg -hide_banner -y -copyts -f concat ");
    QVERIFY2(lastPiece < measureHead && measureHead < values && values < soundHead && soundHead < joinHead,
             log.constData());
    QCOMPARE(log.count("print_format=json"), 1);
    QCOMPARE(log.count("measured_I="), 1);
    QVERIFY(log.indexOf("Normalization Type:   Linear") > soundHead);

    const Loudness output = measured(kept, settings.mono);
    QVERIFY2(std::abs(output.integrated + 16.0) <= 1.0, qPrintable(QString::number(output.integrated)));
    QVERIFY2(output.truePeak <= -1.0, qPrintable(QString::number(output.truePeak)));
    QCOMPARE(files.at(0).progress, 1000);
    QVERIFY(!files.at(0).measuring);
    QVERIFY(!files.at(0).notes.loudnessLimited);
    QVERIFY(!QFileInfo::exists(piecesFolder(kept.chopped(4))));
    QVERIFY(QDir(out.path()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
}

QTEST_GUILESS_MAIN(LoudnessRunTest)
#include "tst_loudnessrun.moc"
