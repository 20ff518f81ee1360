#include "core/tools/toolprocess.h"
#include "core/tools/toolrun.h"

#include "support/testsupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int patience = 30000;

const QString shell = QStringLiteral("/bin/sh");

using TestSupport::processGone;

} // namespace

// A run of a short tool, as the probes use it: its output and its end as QProcess would report them, and the
// care its child takes before the tool runs.
class ToolRunTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void ends_data();
    void ends();
    void failsToStart_data();
    void failsToStart();
    void childSetup_data();
    void childSetup();
    void killed();
    void destroyedWhileRunning();

private:
    // The process group of a tool whose own children may outlive it.
    qint64 strayGroup = 0;
};

void ToolRunTest::initTestCase()
{
    qRegisterMetaType<QProcess::ProcessError>();
    qRegisterMetaType<QProcess::ExitStatus>();
}

void ToolRunTest::cleanup()
{
    if (strayGroup > 0)
        ::kill(-static_cast<pid_t>(strayGroup), SIGKILL);
    strayGroup = 0;
    Priority::setIdle(false);
}

void ToolRunTest::ends_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("report") << QStringLiteral("echo report") << 0 << false << QByteArray("report\n");
    QTest::newRow("no output") << QStringLiteral("exit 0") << 0 << false << QByteArray();
    QTest::newRow("exit code") << QStringLiteral("echo partial; exit 3") << 3 << false
                               << QByteArray("partial\n");
    QTest::newRow("standard error is not output")
        << QStringLiteral("echo noise >&2; echo report") << 0 << false << QByteArray("report\n");
    QTest::newRow("crash") << QStringLiteral("echo partial; kill -SEGV $$") << int(SIGSEGV) << true
                           << QByteArray("partial\n");
    // More than a pipe holds: the tool would wait for ever if the output were read only at its end.
    QTest::newRow("long report") << QStringLiteral("head -c 300000 /dev/zero | tr '\\0' x") << 0 << false
                                 << QByteArray(300000, 'x');
    // A process the tool leaves behind holds the output open: the tool's end is its end all the same.
    QTest::newRow("a child outlives the tool")
        << QStringLiteral("sleep 1000 & echo report") << 0 << false << QByteArray("report\n");
}

void ToolRunTest::ends()
{
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(bool, crashed);
    QFETCH(QByteArray, output);

    ToolRun run;
    QSignalSpy errors(&run, &ToolRun::errorOccurred);
    QSignalSpy ends(&run, &ToolRun::finished);
    QByteArray outputAtEnd;
    connect(&run, &ToolRun::finished, &run, [&] { outputAtEnd = run.readAllStandardOutput(); });
    run.start(shell, {QStringLiteral("-c"), script});
    QVERIFY(run.isRunning());
    strayGroup = run.processId();
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, patience);
    QVERIFY(!run.isRunning());
    QCOMPARE(ends.at(0).at(0).toInt(), exitCode);
    QCOMPARE(ends.at(0).at(1).value<QProcess::ExitStatus>(),
             crashed ? QProcess::CrashExit : QProcess::NormalExit);
    QCOMPARE(errors.count(), crashed ? 1 : 0);
    if (crashed)
        QCOMPARE(errors.at(0).at(0).value<QProcess::ProcessError>(), QProcess::Crashed);
    QCOMPARE(outputAtEnd, output);
}

void ToolRunTest::failsToStart_data()
{
    QTest::addColumn<QString>("program");

    QTest::newRow("missing") << QStringLiteral("/nonexistent/ffprobe");
    QTest::newRow("not executable") << QStringLiteral("/etc/hostname");
    QTest::newRow("a folder") << QStringLiteral("/tmp");
}

void ToolRunTest::failsToStart()
{
    QFETCH(QString, program);

    ToolRun run;
    QSignalSpy errors(&run, &ToolRun::errorOccurred);
    QSignalSpy ends(&run, &ToolRun::finished);
    run.start(program, {QStringLiteral("-i"), QStringLiteral("file.mp4")});
    // As with QProcess on this system: the failure is heard once start has returned.
    QCOMPARE(errors.count(), 0);
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<QProcess::ProcessError>(), QProcess::FailedToStart);
    QVERIFY(!run.isRunning());
    QCOMPARE(run.processId(), 0);
    // No end follows a failure to start.
    QTest::qWait(0);
    QCOMPARE(ends.count(), 0);
}

void ToolRunTest::childSetup_data()
{
    QTest::addColumn<bool>("idle");

    QTest::newRow("normal") << false;
    QTest::newRow("idle") << true;
}

void ToolRunTest::childSetup()
{
    QFETCH(bool, idle);

    Priority::setIdle(idle);
    ToolRun run;
    // Its process group and its niceness, as the tool sees them.
    run.start(shell, {QStringLiteral("-c"), QStringLiteral("echo $(cut -d' ' -f5,19 /proc/$$/stat)")});
    const qint64 pid = run.processId();
    QVERIFY(pid > 0);
    QVERIFY(run.waitForFinished(patience));
    const QList<QByteArray> fields = run.readAllStandardOutput().trimmed().split(' ');
    QCOMPARE(fields.size(), 2);
    // A group of its own, so that a terminal's Ctrl+C reaches the program alone.
    QCOMPARE(fields.at(0).toLongLong(), pid);
    QCOMPARE(fields.at(1).toInt(), idle ? 19 : getpriority(PRIO_PROCESS, 0));
}

void ToolRunTest::killed()
{
    ToolRun run;
    QSignalSpy errors(&run, &ToolRun::errorOccurred);
    QSignalSpy ends(&run, &ToolRun::finished);
    run.start(QStringLiteral("/bin/sleep"), {QStringLiteral("1000")});
    const qint64 pid = run.processId();
    QVERIFY(pid > 0);
    run.kill();
    QVERIFY(run.waitForFinished(patience));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<QProcess::ProcessError>(), QProcess::Crashed);
    QCOMPARE(ends.count(), 1);
    QCOMPARE(ends.at(0).at(0).toInt(), int(SIGKILL));
    QVERIFY(processGone(pid));
    // The end is heard once, not again from the event loop.
    QTest::qWait(0);
    QCOMPARE(ends.count(), 1);
}

void ToolRunTest::destroyedWhileRunning()
{
    qint64 pid = 0;
    {
        ToolRun run;
        run.start(QStringLiteral("/bin/sleep"), {QStringLiteral("1000")});
        pid = run.processId();
        QVERIFY(pid > 0);
    }
    // Killed and waited for: not even a zombie is left.
    QVERIFY(processGone(pid));
}

QTEST_GUILESS_MAIN(ToolRunTest)
#include "tst_toolrun.moc"
