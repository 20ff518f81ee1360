/*
 * Tests a reader of ffmpeg's progress lines and the four functions that turn progress into a
 * target, a remaining time, a label and a verdict on short output. Byte chunks go into an
 * FfmpegReport through feed(), in the order they arrive, and the largest time in milliseconds and
 * the latest speed come out as optionals. Except for the run of the real ffmpeg, tables supply the
 * input and the expected result, with -1 or 0 standing for an empty optional where one is
 * possible. The reader keeps state between chunks, so a fresh one is made for each table row.
 */
#include "core/encoding/ffmpegreport.h"
#include "core/filelist/filelist.h"

#include "support/testsupport.h"

#include <QLocale>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Lines as ffmpeg 5.1 writes them for `ffmpeg -f lavfi -i testsrc=d=3 -f null -` and, audio only, for
// `-i sine=d=3`: the first report before the speed is known, the last one (Lsize, '\n') and what follows.
const QByteArray head =
    "Input #0, lavfi, from 'testsrc=d=3':\n"
    "  Duration: N/A, start: 0.000000, bitrate: N/A\n"
    "  Stream #0:0: Video: wrapped_avframe, rgb24, 320x240 [SAR 1:1 DAR 4:3], q=2-31, 200 kb/s,"
    " 25 fps, 25 tbn\n"
    "    Metadata:\n"
    "      encoder         : Lavc59.37.100 wrapped_avframe\n";
// Ends in '\r' alone, since ffmpeg rewrites the same terminal line; a reader that waited for '\n'
// would see no report until the run ended.
const QByteArray firstReport =
    "frame=    1 fps=0.0 q=-0.0 size=N/A time=00:00:00.04 bitrate=N/A speed=N/A    \r";
const QByteArray lastReport =
    "frame=   75 fps=0.0 q=-0.0 Lsize=N/A time=00:00:03.00 bitrate=N/A speed=97.9x    \n";
// Follows the last report and has neither a time nor a speed, so it must leave both values as they
// were.
const QByteArray summary = "video:35kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing "
                           "overhead: unknown\n";
// Starts with size= because there is no frame count, and has a blank between speed= and its
// number; both must still be accepted.
const QByteArray audioReport = "size=N/A time=00:00:03.00 bitrate=N/A speed= 856x    \n";

// A video report with this time and speed.
QByteArray report(const char *time, const char *speed)
{
    // The QByteArray around the first literal makes + join bytes; two plain char pointers cannot
    // be added. The closing '\r' makes the result a complete line, so several can be joined into
    // one chunk.
    return QByteArray("frame=  150 fps= 61 q=28.0 size=     256kB time=") + time +
           " bitrate= 349.5kbits/s speed=" + speed + "    \r";
}

using Chunks = QList<QByteArray>;

} // namespace

// Qt Test pairs a slot with the slot of the same name plus _data and runs it once per row. A
// renamed slot needs its partner renamed too, or it runs without its table.
class FfmpegReportTest : public QObject
{
    Q_OBJECT

private slots:
    void reader_data();
    void reader();
    void realRun();
    void targetMilliseconds_data();
    void targetMilliseconds();
    void secondsLeft_data();
    void secondsLeft();
    void speedLabelText_data();
    void speedLabelText();
    void outputShorterThanInput_data();
    void outputShorterThanInput();
};

void FfmpegReportTest::reader_data()
{
    // Values streamed into a row must match these columns in order and exact type. That is why the
    // times are wrapped in qint64(): a bare 3000 is an int, and Qt Test rejects it.
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<qint64>("largestTime"); // -1: none
    QTest::addColumn<double>("speed");       // 0: none

    QTest::newRow("whole run in one chunk")
        << Chunks{head + firstReport + lastReport + summary} << qint64(3000) << 97.9;
    QTest::newRow("first report: speed not yet known") << Chunks{head + firstReport} << qint64(40) << 0.0;
    QTest::newRow("audio only, speed padded") << Chunks{audioReport} << qint64(3000) << 856.0;
    QTest::newRow("two decimals") << Chunks{report("00:01:02.50", "2.43x")} << qint64(62500) << 2.43;
    QTest::newRow("exponent form") << Chunks{report("01:00:00.00", "1.2e+03x")} << qint64(3600000) << 1200.0;
    // 100 hours are 360000000 ms and .01 s adds 10, so the hour field cannot be assumed to have
    // two digits.
    QTest::newRow("hours past two digits")
        << Chunks{report("100:00:00.01", "1x")} << qint64(360000010) << 1.0;
    // The digits after the point are a decimal fraction: .5 is 500 ms, not 5 hundredths.
    QTest::newRow("one decimal of a second") << Chunks{report("00:00:01.5", "1x")} << qint64(1500) << 1.0;
    QTest::newRow("speed 0") << Chunks{report("00:00:01.00", "   0x")} << qint64(1000) << 0.0;
    // Speed follows the latest report, so N/A clears the earlier 2.4 instead of leaving a stale
    // value.
    QTest::newRow("speed N/A after a speed")
        << Chunks{report("00:00:01.00", "2.4x"), report("00:00:02.00", "N/A")} << qint64(2000) << 0.0;
    QTest::newRow("speed after N/A") << Chunks{report("00:00:01.00", "N/A"), report("00:00:02.00", "0.5x")}
                                     << qint64(2000) << 0.5;
    QTest::newRow("time N/A") << Chunks{report("N/A", "1x")} << qint64(-1) << 1.0;
    QTest::newRow("negative time") << Chunks{report("-00:00:00.02", "N/A")} << qint64(-1) << 0.0;
    // A negative time is ignored, while the speed in the same line still counts.
    QTest::newRow("negative time after a time")
        << Chunks{report("00:00:04.00", "1x"), report("-00:00:00.02", "1x")} << qint64(4000) << 1.0;
    // Time and speed follow different rules: the time is a maximum and stays at 5000, the speed is
    // the latest and drops to 2.
    QTest::newRow("the largest time stays")
        << Chunks{report("00:00:05.00", "3x"), report("00:00:03.00", "2x")} << qint64(5000) << 2.0;
    QTest::newRow("several reports in one chunk")
        << Chunks{report("00:00:01.00", "1x") + report("00:00:09.00", "5x") + report("00:00:07.00", "4x")}
        << qint64(9000) << 4.0;

    // One report over several reads of the pipe.
    QTest::newRow("time split") << Chunks{"frame=  5 size=1kB time=00:00:1",
                                          "2.50 bitrate=1kbits/s speed=1.5x\r"}
                                << qint64(12500) << 1.5;
    // Reading the speed before the line end arrives would give 2 here, so the unfinished line has
    // to be kept until the next chunk.
    QTest::newRow("speed split") << Chunks{"frame=  5 size=1kB time=00:00:12.50 bitrate=1kbits/s speed=2",
                                           ".43x    \r"}
                                 << qint64(12500) << 2.43;
    QTest::newRow("split at the line start")
        << Chunks{report("00:00:01.00", "1x") + "fra", "me=  5 size=1kB time=00:00:02.00 speed=3x\r"}
        << qint64(2000) << 3.0;
    // The lambda is called on the spot to build the list, one single-byte chunk for each byte of
    // the report.
    QTest::newRow("split into single bytes") << [] {
        Chunks bytes;
        for (const char byte : report("00:00:08.00", "6.5x"))
            bytes << QByteArray(1, byte);
        return bytes;
    }() << qint64(8000) << 6.5;
    // Without a '\r' or '\n' the line may still grow, so neither value is taken from it yet.
    QTest::newRow("report not yet ended")
        << Chunks{"frame=  5 size=1kB time=00:00:12.50 speed=2x"} << qint64(-1) << 0.0;
    QTest::newRow("line ends only") << Chunks{"\r\n\r", "\n"} << qint64(-1) << 0.0;
    QTest::newRow("nothing") << Chunks{} << qint64(-1) << 0.0;

    // Lines that are not reports may carry the same words.
    QTest::newRow("metadata and input name with time and speed")
        << Chunks{"Input #0, mov, from 'take time=01:00:00.00 speed=9x.mov':\n",
                  "    comment         : time=02:00:00.00 speed=9x\n", report("00:00:01.00", "1x")}
        << qint64(1000) << 1.0;
    QTest::newRow("warning between reports")
        << Chunks{report("00:00:01.00", "1x") + "[aac @ 0x5581] Queue input is backward in time\n" +
                  report("00:00:02.00", "2x")}
        << qint64(2000) << 2.0;
}

void FfmpegReportTest::reader()
{
    QFETCH(Chunks, chunks);
    QFETCH(qint64, largestTime);
    QFETCH(double, speed);

    FfmpegReport reader;
    for (const QByteArray &chunk : chunks)
        reader.feed(chunk);
    // Presence is compared first. QCOMPARE leaves the function on a mismatch, so the dereference
    // below is reached only when there is a value.
    QCOMPARE(reader.largestTimeMs().has_value(), largestTime >= 0);
    if (largestTime >= 0)
        QCOMPARE(*reader.largestTimeMs(), largestTime);
    QCOMPARE(reader.speed().has_value(), speed > 0);
    if (speed > 0)
        QCOMPARE(*reader.speed(), speed);
}

// What the system's ffmpeg writes reads the same whole, byte by byte and in uneven pieces.
void FfmpegReportTest::realRun()
{
    QProcess ffmpeg;
    // The source is a generated three-second picture and the null format discards the result, so
    // no media file is needed or written. -nostdin keeps ffmpeg from reading the test's own input.
    ffmpeg.start(TestSupport::systemTool(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=d=3"),
                  QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
    // ffmpeg writes its log and progress to standard error.
    const QByteArray output = ffmpeg.readAllStandardError();

    FfmpegReport whole;
    whole.feed(output);
    QCOMPARE(whole.largestTimeMs(), std::optional<qint64>(3000));
    QVERIFY(whole.speed().has_value());

    // The speed differs from run to run, so the pieces are compared with the whole reading and not
    // with a constant. mid() shortens the last piece when the size does not divide the output.
    for (const int size : {1, 7, 64}) {
        FfmpegReport pieces;
        for (int i = 0; i < output.size(); i += size)
            pieces.feed(output.mid(i, size));
        QCOMPARE(pieces.largestTimeMs(), whole.largestTimeMs());
        QCOMPARE(pieces.speed(), whole.speed());
    }
}

void FfmpegReportTest::targetMilliseconds_data()
{
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("target");

    QTest::newRow("whole file") << false << 125.0 << 125000;
    QTest::newRow("fraction of a second") << false << 10.5 << 10500;
    // Test mode caps the target at 60000 ms, and a shorter file keeps its own length, as the 40 s
    // row shows.
    QTest::newRow("test mode: the first minute") << true << 125.0 << 60000;
    QTest::newRow("test mode: exactly a minute") << true << 60.0 << 60000;
    QTest::newRow("test mode: shorter file") << true << 40.0 << 40000;
    QTest::newRow("test mode: just under a minute") << true << 59.999 << 59999;
    QTest::newRow("no duration") << false << 0.0 << 0;
    QTest::newRow("test mode, no duration") << true << 0.0 << 0;
    QTest::newRow("negative") << false << -5.0 << 0;
    // NaN compares false with every number, so a check for durations below zero would not catch
    // it.
    QTest::newRow("not a number") << false << std::nan("") << 0;
    // 1e12 s is 1e15 ms, far above the int maximum of 2147483647. The result must be limited
    // before the conversion, because converting an out-of-range double to int is undefined.
    QTest::newRow("beyond int") << false << 1e12 << std::numeric_limits<int>::max();
    QTest::newRow("test mode, beyond int") << true << 1e12 << 60000;
}

void FfmpegReportTest::targetMilliseconds()
{
    QFETCH(bool, testMode);
    QFETCH(double, duration);
    QFETCH(int, target);
    // The leading :: is needed: inside the class the plain name finds the test slot, which takes
    // no arguments.
    QCOMPARE(::targetMilliseconds(testMode, duration), target);
}

void FfmpegReportTest::secondsLeft_data()
{
    QTest::addColumn<qint64>("target");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<double>("speed");
    QTest::addColumn<int>("left"); // -1: none

    QTest::newRow("real time") << qint64(100000) << qint64(17000) << 1.0 << 83;
    // 83 s of material remain; at double speed that is 41.5 s, shown as 42.
    QTest::newRow("twice real time, rounded up") << qint64(100000) << qint64(17000) << 2.0 << 42;
    // 9 s at speed 3 take exactly 3 s, so rounding up must not add another.
    QTest::newRow("a third of real time, rounded up") << qint64(10000) << qint64(1000) << 3.0 << 3;
    QTest::newRow("slower than real time") << qint64(60000) << qint64(1000) << 0.5 << 118;
    QTest::newRow("nothing encoded yet") << qint64(60000) << qint64(0) << 0.5 << -1;
    // Dividing 600 s by this speed would promise over 32 million seconds, so there is no estimate
    // until a full second is encoded. The 999 and 1000 rows fix that limit; at 1000, 599 s at 0.01
    // give 59900.
    QTest::newRow("a look-ahead's first report") << qint64(600000) << qint64(0) << 1.85e-5 << -1;
    QTest::newRow("just under a second") << qint64(600000) << qint64(999) << 0.01 << -1;
    QTest::newRow("a second encoded") << qint64(600000) << qint64(1000) << 0.01 << 59900;
    QTest::newRow("done") << qint64(60000) << qint64(60000) << 1.0 << 0;
    // An encode past its target has 0 seconds left, which is a value and differs from having no
    // estimate.
    QTest::newRow("past the target") << qint64(60000) << qint64(61000) << 1.0 << 0;
    QTest::newRow("speed 0") << qint64(60000) << qint64(0) << 0.0 << -1;
    QTest::newRow("negative speed") << qint64(60000) << qint64(0) << -1.0 << -1;
    QTest::newRow("speed not a number") << qint64(60000) << qint64(0) << std::nan("") << -1;
    QTest::newRow("infinite speed") << qint64(60000) << qint64(0) << HUGE_VAL << -1;
    QTest::newRow("no target") << qint64(0) << qint64(0) << 1.0 << -1;
    QTest::newRow("beyond int") << std::numeric_limits<qint64>::max() << qint64(1000) << 1e-9
                                << std::numeric_limits<int>::max();
}

void FfmpegReportTest::secondsLeft()
{
    QFETCH(qint64, target);
    QFETCH(qint64, done);
    QFETCH(double, speed);
    QFETCH(int, left);

    const std::optional<int> result = ::secondsLeft(target, done, speed);
    QCOMPARE(result.has_value(), left >= 0);
    if (result)
        QCOMPARE(*result, left);
}

void FfmpegReportTest::speedLabelText_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");

    QTest::newRow("example") << 2.43 << 83 << QStringLiteral("سرعت 2.4x\u200F · 00:01:23 مانده");
    QTest::newRow("rounded up, hours") << 0.96 << 3725 << QStringLiteral("سرعت 1.0x\u200F · 01:02:05 مانده");
    QTest::newRow("fast, nothing left") << 148.0 << 0 << QStringLiteral("سرعت 148.0x\u200F · 00:00:00 مانده");
    QTest::newRow("last two-digit hour")
        << 0.1 << 359999 << QStringLiteral("سرعت 0.1x\u200F · 99:59:59 مانده");
    // The hours grow to three digits instead of wrapping at 100, and 0.05 rounds up to 0.1.
    QTest::newRow("hundred hours") << 0.05 << 360000 << QStringLiteral("سرعت 0.1x\u200F · 100:00:00 مانده");
    QTest::newRow("negative seconds") << 1.0 << -5 << QStringLiteral("سرعت 1.0x\u200F · 00:00:00 مانده");
}

void FfmpegReportTest::speedLabelText()
{
    QFETCH(double, speed);
    QFETCH(int, seconds);
    QFETCH(QString, text);

    // Western digits even where the user's locale writes others.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
    const QString result = ::speedLabelText(speed, seconds);
    // The default locale belongs to the whole process. It is restored before the comparison
    // because a failing QCOMPARE returns at once and would leave later tests with Persian.
    QLocale::setDefault(previous);
    QCOMPARE(result, text);
}

void FfmpegReportTest::outputShorterThanInput_data()
{
    // Output counts as shorter when the missing part exceeds both 2000 ms and 2 percent of the
    // target; being exactly at the limit is still accepted.
    QTest::addColumn<qint64>("largest");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<bool>("shorter");

    // 100 s: 2 percent and 2 seconds meet.
    QTest::newRow("100 s, 2 s short") << qint64(98000) << qint64(100000) << false;
    QTest::newRow("100 s, 2.001 s short") << qint64(97999) << qint64(100000) << true;
    // 10 s: the 2 seconds decide.
    QTest::newRow("10 s, 2 s short (20 percent)") << qint64(8000) << qint64(10000) << false;
    QTest::newRow("10 s, 2.001 s short") << qint64(7999) << qint64(10000) << true;
    // 200 s: the 2 percent decide.
    QTest::newRow("200 s, 3 s short (1.5 percent)") << qint64(197000) << qint64(200000) << false;
    QTest::newRow("200 s, 4 s short (2 percent)") << qint64(196000) << qint64(200000) << false;
    QTest::newRow("200 s, 4.001 s short") << qint64(195999) << qint64(200000) << true;
    // 2 percent of 100001 is 2000.02 and 2001 ms are missing, so the output is short by less than
    // one millisecond over the limit.
    QTest::newRow("2 percent not a whole millisecond") << qint64(98000) << qint64(100001) << true;
    QTest::newRow("exact") << qint64(60000) << qint64(60000) << false;
    QTest::newRow("longer") << qint64(61000) << qint64(60000) << false;
    QTest::newRow("nothing written") << qint64(0) << qint64(60000) << true;
    QTest::newRow("no target") << qint64(0) << qint64(0) << false;
    // Multiplying a difference this large by 50 or 100 to compare percentages would overflow
    // qint64.
    QTest::newRow("a very long file") << qint64(0) << std::numeric_limits<qint64>::max() << true;
}

void FfmpegReportTest::outputShorterThanInput()
{
    QFETCH(qint64, largest);
    QFETCH(qint64, target);
    QFETCH(bool, shorter);
    QCOMPARE(::outputShorterThanInput(largest, target), shorter);
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(FfmpegReportTest)
#include "tst_ffmpegreport.moc"
