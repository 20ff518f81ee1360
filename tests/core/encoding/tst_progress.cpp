/*
 * Feeds progressValue() chunks of ffmpeg's error output and checks the progress it reads from
 * them, in thousandths. The divisor comes from progressDivisor(), given the mode and the file's
 * length, so both are tested together with the program's own pattern. A row's -1 stands for no
 * result.
 */
#include "core/encoding/progress.h"
#include "support/testsupport.h"

#include <QTest>

namespace {

// What an ffmpeg progress report looks like on its standard error.
QByteArray report(const char *time)
{
    return QByteArray("frame=   75 fps= 30 q=28.0 size=     256kB time=") + time +
           " bitrate= 33.5kbits/s speed=1.01x    \r";
}

} // namespace

class ProgressTest : public QObject
{
    Q_OBJECT

private slots:
    void progress_data();
    void progress();
};

void ProgressTest::progress_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("value"); // -1: the bar keeps its value

    // 62.5 of 125 seconds gives 500; with the half second dropped it would be 496.
    QTest::newRow("share of the file") << report("00:01:02.50") << false << 125 << 500;
    QTest::newRow("start") << report("00:00:00.00") << false << 125 << 0;
    // 1000 / 3 = 333.3 loses the fraction of the result.
    QTest::newRow("whole seconds drop the fraction") << report("00:00:01.00") << false << 3 << 333;
    QTest::newRow("end of the file") << report("00:01:00.00") << false << 60 << 1000;
    // 60.5 of 60 seconds would pass 1000, so no value is given rather than a capped one.
    QTest::newRow("past the end") << report("00:01:00.50") << false << 60 << -1;
    QTest::newRow("test mode, half a minute") << report("00:00:30.00") << true << 125 << 500;
    QTest::newRow("test mode, one minute") << report("00:01:00.00") << true << 125 << 1000;
    // Test mode divides by 60 even for a 40-second file: 30 / 60 gives 500, not 750.
    QTest::newRow("test mode, file shorter than a minute") << report("00:00:30.00") << true << 40 << 500;
    QTest::newRow("test mode, no duration") << report("00:00:06.00") << true << 0 << 100;
    QTest::newRow("no duration") << report("00:00:06.00") << false << 0 << -1;
    QTest::newRow("two reports: the first counts")
        << report("00:00:10.00") + report("00:00:20.00") << false << 100 << 100;
    QTest::newRow("report after other lines")
        << QByteArray("Output #0, mp4, to '/out/سخن.mp4':\n  Stream #0:0: Video: h264\n") +
               report("00:00:25.00")
        << false << 100 << 250;
    QTest::newRow("time not available") << report("N/A") << false << 100 << -1;
    QTest::newRow("negative time") << report("-00:00:01.00") << false << 100 << -1;
    QTest::newRow("no space after the time")
        << QByteArray("size=1kB time=00:00:10.00\r") << false << 100 << -1;
    QTest::newRow("time at the end of the chunk")
        << QByteArray("size=1kB time=00:00:10.00") << false << 100 << -1;
    // The digits fit the pattern but make no valid time, and the result is 0 rather than none.
    QTest::newRow("not a time of day") << report("99:99:99.00") << false << 100 << 0;
    QTest::newRow("no report") << QByteArray("Press [q] to stop, [?] for help\n") << false << 100 << -1;
    QTest::newRow("empty chunk") << QByteArray() << false << 100 << -1;
    // The 9 counts the zero byte after the eight characters; the report behind it is not seen.
    QTest::newRow("report behind a zero byte")
        << QByteArray("size=1kB\0", 9) + report("00:00:10.00") << false << 100 << -1;
    QTest::newRow("zero byte behind the report")
        << report("00:00:10.00") + QByteArray("\0", 1) + report("00:00:50.00") << false << 100 << 100;
    // One report split over two reads of the pipe.
    QTest::newRow("split report, first part")
        << QByteArray("frame=  5 size=1kB time=00:00:1") << false << 100 << -1;
    // The rest holds no "time=", so neither read yields a value and the bar waits for the next
    // report.
    QTest::newRow("split report, second part") << QByteArray("0.00 bitrate=1kbits/s\r") << false << 100 << -1;
}

void ProgressTest::progress()
{
    QFETCH(QByteArray, chunk);
    QFETCH(bool, testMode);
    QFETCH(int, duration);
    QFETCH(int, value);

    // The program's own pattern: the time must be followed by a space.
    const std::optional<int> result =
        progressValue(chunk, progressPattern(), progressDivisor(testMode, duration));
    // Compared first, so that a missing or an unexpected result fails here; the value is then read
    // only when there is one.
    QCOMPARE(result.has_value(), value >= 0);
    if (result)
        QCOMPARE(*result, value);
}

QTEST_GUILESS_MAIN(ProgressTest)
#include "tst_progress.moc"
