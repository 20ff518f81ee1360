/*
 * Checks with real processes that a tool started by the program gets a process group of its own
 * and ends when the program dies. One test starts a tool directly, one forks and runs only the
 * child-side preparation, and one has a helper program start a tool, then ends the helper with a
 * signal and watches the tool. That last test keeps the tool's id in a field, which cleanup reads
 * after each test.
 */
#include "core/system/platform.h"
#include "core/tools/toolprocess.h"

#include "support/testsupport.h"

#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a child reports back through its exit code after prepareChild.
enum ChildReport
{
    // Separate bits, so one exit code carries both answers: 3 means an own group and the lowest
    // priority.
    OwnGroup = 1,
    Lowest = 2
};

} // namespace

class ChildGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void toolHasItsOwnGroup();
    void prepareChild_data();
    void prepareChild();
    void toolDiesWithProgram_data();
    void toolDiesWithProgram();

private:
    // Process id of the tool being watched, or 0 for none. A failed check returns from the test at
    // once, so the id has to outlive the function for cleanup to find it.
    qint64 strayTool = 0;
};

void ChildGuardTest::cleanup()
{
    // A tool the guard failed to end would otherwise run on after the test.
    if (strayTool > 0 && TestSupport::processAlive(strayTool))
        kill(static_cast<pid_t>(strayTool), SIGKILL);
    strayTool = 0;
}

void ChildGuardTest::toolHasItsOwnGroup()
{
    ToolProcess tool;
    tool.start(QStringLiteral("sleep"), QStringList{QStringLiteral("1000")});
    QVERIFY(tool.waitForStarted());
    const auto pid = static_cast<pid_t>(tool.processId());
    // A process leads its own group when the group's id equals its process id.
    QCOMPARE(getpgid(pid), pid);
    QVERIFY(getpgid(pid) != getpgrp());
    tool.kill();
    QVERIFY(tool.waitForFinished());
}

// The child side alone, forked here: what it did shows in how it ends.
void ChildGuardTest::prepareChild_data()
{
    QTest::addColumn<bool>("parentMatches");
    QTest::addColumn<bool>("lowPriority");
    QTest::addColumn<int>("report");

    QTest::newRow("normal priority") << true << false << int(OwnGroup);
    QTest::newRow("lowest priority") << true << true << int(OwnGroup | Lowest);
    // As if the program had died before the death signal was asked for: getppid() is someone else.
    QTest::newRow("program already gone") << false << false << -SIGKILL;
}

void ChildGuardTest::prepareChild()
{
    QFETCH(bool, parentMatches);
    QFETCH(bool, lowPriority);
    QFETCH(int, report);

    const long parent = Platform::currentProcessId();
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // With parent + 1 the id cannot match the real parent, so the child is expected to die by
        // SIGKILL inside this call and never reach the lines below.
        Platform::prepareChild(parentMatches ? parent : parent + 1, lowPriority);
        int code = 0;
        if (getpgrp() == getpid())
            code |= OwnGroup;
        if (getpriority(PRIO_PROCESS, 0) == 19)
            code |= Lowest;
        // Skips the exit handlers and the buffered output that fork copied from the test process,
        // which a normal exit would run and flush a second time.
        _exit(code);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    // Death by a signal becomes a negative number and a normal exit stays its code, so -SIGKILL
    // cannot be mistaken for a flag value from 0 to 3.
    QCOMPARE(WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status), report);
}

void ChildGuardTest::toolDiesWithProgram_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("tool");
    QTest::addColumn<bool>("likeProbes");

    const QStringList sleep{QStringLiteral("sleep"), QStringLiteral("1000")};
    // The generated picture has no end and -re reads it at its own frame rate, so ffmpeg is still
    // running when the holder is ended.
    const QStringList ffmpeg{TestSupport::systemTool(QStringLiteral("ffmpeg")),
                             QStringLiteral("-nostats"),
                             QStringLiteral("-loglevel"),
                             QStringLiteral("error"),
                             QStringLiteral("-re"),
                             QStringLiteral("-f"),
                             QStringLiteral("lavfi"),
                             QStringLiteral("-i"),
                             QStringLiteral("testsrc=size=160x120:rate=25"),
                             QStringLiteral("-f"),
                             QStringLiteral("null"),
                             QStringLiteral("-")};
    QTest::newRow("sleep, program killed") << int(SIGKILL) << sleep << false;
    QTest::newRow("sleep, program terminated") << int(SIGTERM) << sleep << false;
    QTest::newRow("ffmpeg, program killed") << int(SIGKILL) << ffmpeg << false;
    // Probes start without a fork of the program, through another door.
    const QStringList sleepPath{QStringLiteral("/bin/sleep"), QStringLiteral("1000")};
    QTest::newRow("started like probes, program killed") << int(SIGKILL) << sleepPath << true;
    QTest::newRow("started like probes, program terminated") << int(SIGTERM) << sleepPath << true;
}

void ChildGuardTest::toolDiesWithProgram()
{
    QFETCH(int, signal);
    QFETCH(QStringList, tool);
    QFETCH(bool, likeProbes);

    QProcess holder;
    holder.start(TestSupport::appDir() + QStringLiteral("/childholder"),
                 likeProbes ? QStringList{QStringLiteral("--run")} + tool : tool);
    QVERIFY(holder.waitForStarted());
    // Waits for a complete line, since the id may arrive in pieces; a timeout or an early end of
    // the holder fails with its error output as the message.
    while (!holder.canReadLine())
        QVERIFY2(holder.waitForReadyRead(30000), holder.readAllStandardError().constData());
    bool ok = false;
    strayTool = holder.readLine().trimmed().toLongLong(&ok);
    QVERIFY(ok && strayTool > 0);
    QVERIFY(TestSupport::processAlive(strayTool));

    QCOMPARE(kill(static_cast<pid_t>(holder.processId()), signal), 0);
    QVERIFY(holder.waitForFinished());
    QCOMPARE(holder.exitStatus(), QProcess::CrashExit);
    // The tool is not a child of this test and cannot be waited for, so its id is polled for up to
    // a second.
    QTRY_VERIFY_WITH_TIMEOUT(!TestSupport::processAlive(strayTool), 1000);
}

QTEST_GUILESS_MAIN(ChildGuardTest)
#include "tst_childguard.moc"
