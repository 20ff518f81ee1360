#include "core/encoding/ffmpegreport.h"

#include "support/testsupport.h"

#include <QTest>

// The bar of a job: ffmpeg's reports read by FfmpegReport, the furthest time over the job's target, the
// same target its time left counts down.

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
    void bar_data();
    void bar();
};

void ProgressTest::bar_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks"); // as the pipe delivers them, in order
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<double>("duration"); // of the input, in seconds
    QTest::addColumn<int>("value");       // -1: the bar keeps its value

    using Chunks = QList<QByteArray>;
    QTest::newRow("share of the file") << Chunks{report("00:01:02.50")} << false << 125.0 << 500;
    QTest::newRow("start") << Chunks{report("00:00:00.00")} << false << 125.0 << 0;
    QTest::newRow("rounded down") << Chunks{report("00:00:01.00")} << false << 3.0 << 333;
    QTest::newRow("end of the file") << Chunks{report("00:01:00.00")} << false << 60.0 << 1000;
    // ffmpeg's last packet can end a little after the probed duration.
    QTest::newRow("past the end: full") << Chunks{report("00:01:00.50")} << false << 60.0 << 1000;
    QTest::newRow("test mode, half a minute") << Chunks{report("00:00:30.00")} << true << 125.0 << 500;
    QTest::newRow("test mode, one minute") << Chunks{report("00:01:00.00")} << true << 125.0 << 1000;
    // The first minute of a shorter file is the whole file: its end fills the bar.
    QTest::newRow("test mode, a 40 s file at its end")
        << Chunks{report("00:00:40.00")} << true << 40.0 << 1000;
    QTest::newRow("test mode, a 40 s file half done") << Chunks{report("00:00:20.00")} << true << 40.0 << 500;
    // Hours past a day: no clock of the time of day can hold them.
    QTest::newRow("24 h 30 min of a 25 h file") << Chunks{report("24:30:00.00")} << false << 90000.0 << 980;
    QTest::newRow("two reports in one read: the later counts")
        << Chunks{report("00:00:10.00") + report("00:00:20.00")} << false << 100.0 << 200;
    QTest::newRow("a later report of an earlier time")
        << Chunks{report("00:00:20.00"), report("00:00:10.00")} << false << 100.0 << 200;
    QTest::newRow("one report over two reads")
        << Chunks{"frame=  5 size=1kB time=00:00:1", "0.00 bitrate=1kbits/s speed=1x\r"} << false << 100.0
        << 100;
    QTest::newRow("unfinished report") << Chunks{"frame=  5 size=1kB time=00:00:1"} << false << 100.0 << -1;
    QTest::newRow("report after other lines")
        << Chunks{QByteArray("Output #0, mp4, to '/out/سخن.mp4':\n  Stream #0:0: Video: h264\n") +
                  report("00:00:25.00")}
        << false << 100.0 << 250;
    // A file's metadata may hold "time=": only report lines count.
    QTest::newRow("time in a line that is no report")
        << Chunks{"    title           : time=00:00:50.00 \n"} << false << 100.0 << -1;
    QTest::newRow("audio only") << Chunks{"size=  100kB time=00:00:50.00 bitrate=16kbits/s speed=40x\r"}
                                << false << 100.0 << 500;
    QTest::newRow("time not available") << Chunks{report("N/A")} << false << 100.0 << -1;
    QTest::newRow("negative time") << Chunks{report("-00:00:01.00")} << false << 100.0 << -1;
    QTest::newRow("no duration") << Chunks{report("00:00:06.00")} << false << 0.0 << -1;
    QTest::newRow("test mode, no duration") << Chunks{report("00:00:06.00")} << true << 0.0 << -1;
    QTest::newRow("no report") << Chunks{"Press [q] to stop, [?] for help\n"} << false << 100.0 << -1;
    QTest::newRow("nothing read") << Chunks{QByteArray()} << false << 100.0 << -1;
}

void ProgressTest::bar()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, testMode);
    QFETCH(double, duration);
    QFETCH(int, value);

    FfmpegReport ffmpeg;
    for (const QByteArray &chunk : chunks)
        ffmpeg.feed(chunk);
    const std::optional<int> result =
        progressPermille(ffmpeg.largestTimeMs(), targetMilliseconds(testMode, duration));
    QCOMPARE(result.has_value(), value >= 0);
    if (result)
        QCOMPARE(*result, value);
}

QTEST_GUILESS_MAIN(ProgressTest)
#include "tst_progress.moc"
