#include "core/encoding/encodejob.h"
#include "core/encoding/encodercommand.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// A job of more than one process: the stages run in turn, the processes of a stage at once, and whatever
// way the job ends, it ends once, with no process of its own left running. Fake encoders only, so that it
// runs on Windows as well.

using TestSupport::fakeWord;
using TestSupport::readAll;

namespace {

constexpr int timeout = 30000;

const auto lines = TestSupport::fileLines;

enum class Act
{
    None, // the job ends by itself
    Kill, // while the first stage runs
};

} // namespace

Q_DECLARE_METATYPE(Act)

class EncodeJobTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stages_data();
    void stages();

private:
    QTemporaryDir work;
    QString whole;
};

void EncodeJobTest::initTestCase()
{
    QVERIFY(work.isValid());
    whole = work.filePath(QStringLiteral("whole.mp4"));
    QVERIFY(TestSupport::writeFile(whole, TestSupport::wholeMp4("joined")));
    // Each process notes its first argument; "hang" works until killed, "fail" exits with 1, "join" writes a
    // whole output into its last argument, anything else succeeds without writing.
    TestSupport::useFakeProgram(
        QStringLiteral("ffmpeg"),
        "append-args " + fakeWord(work.filePath(QStringLiteral("started"))) + "\nstderr " +
            fakeWord(QStringLiteral("frame=1 size=1kB time=00:00:01.00 bitrate=1kbits/s speed=2x\r")) +
            // The failing piece waits for the other to have started, or it could kill it before it noted so.
            "\nif-args-contain hang\nappend-args " + fakeWord(work.filePath(QStringLiteral("hanging"))) +
            "\nif-args-contain hang\nhang\nif-args-contain fail\nwait-for " +
            fakeWord(work.filePath(QStringLiteral("hanging"))) +
            "\nif-args-contain fail\nexit 1\nif-args-contain join\ncopy-output " + fakeWord(whole) +
            "\nexit 0\n");
}

void EncodeJobTest::stages_data()
{
    QTest::addColumn<QList<QStringList>>("stages"); // the first word of each process, stage by stage
    QTest::addColumn<Act>("act");
    QTest::addColumn<EncodeJob::End>("end");
    QTest::addColumn<QStringList>("started"); // every process that started, in the order the job started them
    QTest::addColumn<bool>("output");         // the output has its final name

    QTest::newRow("two at once, then the join")
        << QList<QStringList>{{QStringLiteral("piece1"), QStringLiteral("piece2")}, {QStringLiteral("join")}}
        << Act::None << EncodeJob::End::Succeeded
        << QStringList{QStringLiteral("piece1"), QStringLiteral("piece2"), QStringLiteral("join")} << true;
    QTest::newRow("one process, as most jobs")
        << QList<QStringList>{{QStringLiteral("join")}} << Act::None << EncodeJob::End::Succeeded
        << QStringList{QStringLiteral("join")} << true;
    // The other piece has nothing left to do: it is killed, and the join never starts.
    QTest::newRow("a piece fails while the other works")
        << QList<QStringList>{{QStringLiteral("hang"), QStringLiteral("fail")}, {QStringLiteral("join")}}
        << Act::None << EncodeJob::End::EncoderFailed
        << QStringList{QStringLiteral("hang"), QStringLiteral("fail")} << false;
    QTest::newRow("killed with two at work")
        << QList<QStringList>{{QStringLiteral("hang"), QStringLiteral("hang")}, {QStringLiteral("join")}}
        << Act::Kill << EncodeJob::End::Stopped << QStringList{QStringLiteral("hang"), QStringLiteral("hang")}
        << false;
    // The last stage succeeded without writing a whole output.
    QTest::newRow("no output from the last stage")
        << QList<QStringList>{{QStringLiteral("piece1")}} << Act::None << EncodeJob::End::OutputIncomplete
        << QStringList{QStringLiteral("piece1")} << false;
}

void EncodeJobTest::stages()
{
    QFETCH(QList<QStringList>, stages);
    QFETCH(Act, act);
    QFETCH(EncodeJob::End, end);
    QFETCH(QStringList, started);
    QFETCH(bool, output);

    QTemporaryDir out;
    QVERIFY(out.isValid());
    QFile::remove(work.filePath(QStringLiteral("started")));
    QFile::remove(work.filePath(QStringLiteral("hanging")));
    const QString base = QDir(out.path()).filePath(QStringLiteral("talk"));
    const auto stage = [&](int index) {
        JobStage commands;
        for (const QString &word : stages.at(index))
            commands.commands << QStringList{word, QStringLiteral("-f"), QStringLiteral("mp4"),
                                             partFile(base)};
        return commands;
    };
    EncodeJob job(7, QDir(out.path()), base, 2000, [](const QString &) { return false; });
    QSignalSpy launching(&job, &EncodeJob::launching);
    QSignalSpy ended(&job, &EncodeJob::ended);

    job.start(stage(0), [&](const EncodeJob &, int finished) -> std::optional<JobStage> {
        if (finished + 1 >= stages.size())
            return std::nullopt;
        return stage(finished + 1);
    });
    QCOMPARE(launching.size(), 1);
    QCOMPARE(launching.at(0).at(0).toString(), partFile(base));
    if (act == Act::Kill) {
        QTRY_COMPARE_WITH_TIMEOUT(job.processes().size(), 2, timeout);
        QTRY_COMPARE_WITH_TIMEOUT(lines(work.filePath(QStringLiteral("started"))).size(), 2, timeout);
        job.kill();
        job.close();
        QCOMPARE(ended.size(), 1);
        job.removeFiles();
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, timeout);
    // Whatever came after the end changed nothing.
    QTRY_VERIFY_WITH_TIMEOUT(job.processes().isEmpty(), timeout);
    QCoreApplication::processEvents();
    QCOMPARE(ended.size(), 1);

    QCOMPARE(ended.at(0).at(0).value<EncodeJob::End>(), end);
    QCOMPARE(job.succeeded(), end == EncodeJob::End::Succeeded);
    // The processes of one stage note their start in any order.
    QStringList firstWords;
    for (const QString &line : lines(work.filePath(QStringLiteral("started"))))
        firstWords << line.section(QLatin1Char(' '), 0, 0);
    firstWords.sort();
    QStringList expected = started;
    expected.sort();
    QCOMPARE(firstWords, expected);
    QCOMPARE(QFile::exists(outputFile(base)), output);
    QVERIFY(!QFile::exists(partFile(base)));
    if (output) {
        QCOMPARE(job.keptOutput(), outputFile(base));
        QCOMPARE(readAll(outputFile(base)), readAll(whole));
    }
    QVERIFY(job.encodedMs().has_value());
    // The log holds each process's command line, in the order they started, unless a stop took it.
    if (act == Act::Kill) {
        QVERIFY(!QFile::exists(logFile(base)));
    } else {
        const QByteArray log = readAll(logFile(base));
        QCOMPARE(log.count("ffmpeg "), started.size());
        int from = 0;
        for (const QString &word : started) {
            from = log.indexOf("ffmpeg " + word.toUtf8(), from);
            QVERIFY2(from >= 0, log.constData());
            ++from;
        }
    }
}

QTEST_GUILESS_MAIN(EncodeJobTest)
#include "tst_encodejob.moc"
