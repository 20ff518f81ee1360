#include "core/tools/tools.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The fake program the tests put in place of ffprobe and ffmpeg must act out exactly what it is told, on
// every platform the tests run on: a fake that failed to crash, or crashed where it should report, would
// make the tests built on it pass or fail for the wrong reason.
class FakeToolTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void acts_data();
    void acts();
    void records_data();
    void records();
    void recordsItsProcessId();
    void hangsUntilKilled();
    void waitsForFile();
    void countsMarks();
    void runsProgram();
    void copiesOutput_data();
    void copiesOutput();

private:
    QString fakePath() const;
    void start(QProcess &process, const QStringList &arguments);
    QByteArray read(const QString &path) const;

    // init() makes a new directory before each test function and each row of its table, and
    // cleanup() resets the pointer, which deletes the directory with its contents. A row therefore
    // can't see a log or output that an earlier row left.
    std::unique_ptr<QTemporaryDir> work;
};

namespace {

// Milliseconds. This is an upper limit: the waits return as soon as their condition holds, so a
// passing test does not spend it.
const int patience = 60000;
// The exit code expected when the fake can't carry out its directives. No row asks for this code
// with exit, so a refused directive can't be mistaken for a requested ending.
const int failureCode = 125;

// Paths go through here before they are put into a directive. A directive is split into words at
// spaces unless they are quoted, and a temporary path may contain a space.
QByteArray word(const QString &text) { return TestSupport::fakeWord(text); }

} // namespace

void FakeToolTest::init()
{
    work = std::make_unique<QTemporaryDir>();
    // A failed check in init() makes Qt Test skip the test function, so no test runs with paths in
    // a directory that does not exist.
    QVERIFY(work->isValid());
}

// Qt Test calls this after a failed test as well, so the fake does not stay in the application's
// directory under the name of a real tool. Only the ffprobe files are removed here; a test that
// installs another name has to remove it itself.
void FakeToolTest::cleanup()
{
    TestSupport::removeTool(QStringLiteral("ffprobe") + Tools::executableSuffix());
    QFile::remove(TestSupport::appDir() + QStringLiteral("/ffprobe.fake"));
    work.reset();
}

QString FakeToolTest::fakePath() const
{
    return TestSupport::appDir() + QStringLiteral("/ffprobe") + Tools::executableSuffix();
}

// Returns once the process is running, so callers may read its process id or state straight away.
// A failed check here is recorded and leaves this helper, not the test that called it.
void FakeToolTest::start(QProcess &process, const QStringList &arguments)
{
    process.start(fakePath(), arguments);
    QVERIFY2(process.waitForStarted(patience), qPrintable(process.errorString()));
}

// A file that can't be opened gives "(missing)", while an empty file gives an empty array. The
// truncate-output rows rely on that difference.
QByteArray FakeToolTest::read(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("(missing)");
    return file.readAll();
}

// One row is one run: the directives, the arguments passed to the fake, and the expected ending
// and output. Where crashes is true the exitCode column is not compared, and the 0 there is just a
// filler.
void FakeToolTest::acts_data()
{
    QTest::addColumn<QByteArray>("directives");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("crashes");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    const QStringList none;
    QTest::newRow("nothing to do") << QByteArray() << none << false << 0 << QByteArray() << QByteArray();
    QTest::newRow("exit code") << QByteArray("exit 3") << none << false << 3 << QByteArray() << QByteArray();
    // The doubled escapes reach the fake as a backslash and a letter or quote, and the fake itself
    // turns them into the real character. Nothing is added between two outputs: the second stderr
    // text follows directly on the \r of the first.
    QTest::newRow("texts byte for byte") << QByteArray("stdout \"{\\\"a\\\": 1}\\n\"\n"
                                                       "stderr \"frame=    1 time=00:00:01.00\\r\"\n"
                                                       "stderr \" tab\\there\"")
                                         << none << false << 0 << QByteArray("{\"a\": 1}\n")
                                         << QByteArray("frame=    1 time=00:00:01.00\r tab\there");
    // Lines holding a comment, nothing or just spaces are skipped, and \r\n ends a line like \n:
    // the output is "x" without a \r. The commented exit 9 must not run, so the code stays 0.
    QTest::newRow("comments and blank lines")
        << QByteArray("# not a directive\n\n   \nstdout x\r\n# exit 9\n") << none << false << 0
        << QByteArray("x") << QByteArray();
    QTest::newRow("stops at exit") << QByteArray("stdout one\nexit 4\nstdout two") << none << false << 4
                                   << QByteArray("one") << QByteArray();
    // The condition guards the one directive after it. Here "in put" is among the arguments, so
    // exit 7 runs and exit 8 is not reached.
    QTest::newRow("condition met") << QByteArray("if-args-contain \"in put\"\nexit 7\nexit 8")
                                   << QStringList{QStringLiteral("-i"), QStringLiteral("in put")} << false
                                   << 7 << QByteArray() << QByteArray();
    // "input" lacks the space, so exit 7 is skipped and the run goes on to exit 8.
    QTest::newRow("condition not met") << QByteArray("if-args-contain \"in put\"\nexit 7\nexit 8")
                                       << QStringList{QStringLiteral("-i"), QStringLiteral("input")} << false
                                       << 8 << QByteArray() << QByteArray();
    // What was printed before the crash must still arrive, so the fake can't leave it in a buffer
    // that dies with the process. "after" must not appear.
    QTest::newRow("crash") << QByteArray("stdout before\ncrash\nstdout after") << none << true << 0
                           << QByteArray("before") << QByteArray();
#ifdef Q_OS_WIN
    // Windows' C runtime ends an aborted program with exit code 3: no crash in QProcess's terms.
    QTest::newRow("abort") << QByteArray("abort") << none << false << 3 << QByteArray() << QByteArray();
    // Terminated from outside, a Windows program ends with the code it was given: no crash either.
    QTest::newRow("killed") << QByteArray("stdout before\nkilled\nstdout after") << none << false << 1
                            << QByteArray("before") << QByteArray();
#else
    // An abort ends the process by a signal here, which QProcess reports as a crash.
    QTest::newRow("abort") << QByteArray("abort") << none << true << 0 << QByteArray() << QByteArray();
    QTest::newRow("killed") << QByteArray("stdout before\nkilled\nstdout after") << none << true << 0
                            << QByteArray("before") << QByteArray();
#endif
    QTest::newRow("unknown directive")
        << QByteArray("stdout x\nexplode now") << none << false << failureCode << QByteArray("x")
        << QByteArray("faketool: line 2: unknown directive explode\n");
    QTest::newRow("unclosed quote") << QByteArray("stdout \"x") << none << false << failureCode
                                    << QByteArray() << QByteArray("faketool: line 1: unclosed quote\n");
    // The output is taken from the fake's own arguments, and this run passes none. The message has
    // no line number, unlike those of the rows around it.
    QTest::newRow("output without arguments")
        << QByteArray("copy-output x") << none << false << failureCode << QByteArray()
        << QByteArray("faketool: copy-output without arguments\n");
    // The directive's name is not counted: "exit" alone has 0 words where 1 is needed.
    QTest::newRow("wrong number of words")
        << QByteArray("exit") << none << false << failureCode << QByteArray()
        << QByteArray("faketool: line 1: exit takes 1 word(s)\n");
}

void FakeToolTest::acts()
{
    QFETCH(QByteArray, directives);
    QFETCH(QStringList, arguments);
    QFETCH(bool, crashes);
    QFETCH(int, exitCode);

    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), directives);
    QProcess process;
    start(process, arguments);
    // QProcess collects both streams while it waits, so they can still be read in full after the
    // process has ended.
    QVERIFY(process.waitForFinished(patience));
    QCOMPARE(process.exitStatus(), crashes ? QProcess::CrashExit : QProcess::NormalExit);
    // QProcess's exit code has a meaning only after a normal exit.
    if (!crashes)
        QCOMPARE(process.exitCode(), exitCode);
    // The C runtime's own abort message is not the fake's to choose.
    if (QByteArray(QTest::currentDataTag()) == "abort")
        return;
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QCOMPARE(process.readAllStandardOutput(), out);
    QCOMPARE(process.readAllStandardError(), err);
}

// "(missing)" in the before column means the file is not created ahead of the run, the same marker
// read() gives for a file it can't open.
void FakeToolTest::records_data()
{
    QTest::addColumn<QByteArray>("directive");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // <file> stands for the file's full path; the arguments are -i "<work>/in put.mp4" "<work>/خروجی.mp4".
    const QString output = QStringLiteral("خروجی.mp4");
    // The arguments are joined by single spaces without quotes and end in a newline. The "earlier"
    // line stays, so the log grows with each call.
    QTest::newRow("all arguments") << QByteArray("append-args <file>") << QStringLiteral("log")
                                   << QByteArray("earlier\n")
                                   << QByteArray("earlier\n-i <work>/in put.mp4 <work>/خروجی.mp4\n");
    QTest::newRow("last argument") << QByteArray("append-last <file>") << QStringLiteral("log")
                                   << QByteArray("(missing)") << QByteArray("<work>/خروجی.mp4\n");
    // The old 8 bytes are replaced by 4, and nothing of the longer content may remain behind them.
    QTest::newRow("output written") << QByteArray("write-output \"x y\\n\"") << output
                                    << QByteArray("old data") << QByteArray("x y\n");
    // An empty result differs from "(missing)": the file has to exist afterwards.
    QTest::newRow("output created") << QByteArray("truncate-output") << output << QByteArray("(missing)")
                                    << QByteArray();
    QTest::newRow("output emptied") << QByteArray("truncate-output") << output << QByteArray("old data")
                                    << QByteArray();
}

void FakeToolTest::records()
{
    QFETCH(QByteArray, directive);
    QFETCH(QString, file);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    const QString path = work->filePath(file);
    if (before != "(missing)") {
        // The file object ends with this block, which closes it, so the bytes are on disk before
        // the fake starts.
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write(before);
    }
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), directive.replace("<file>", word(path)));

    QProcess process;
    start(process, {QStringLiteral("-i"), work->filePath(QStringLiteral("in put.mp4")),
                    work->filePath(QStringLiteral("خروجی.mp4"))});
    QVERIFY(process.waitForFinished(patience));
    // Comparing stderr before the exit code lets a refused directive show its own message in the
    // test's failure.
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Both sides are decoded from UTF-8, so the Persian file name has to be written in that
    // encoding on each platform.
    QCOMPARE(QString::fromUtf8(read(path)),
             QString::fromUtf8(after).replace(QStringLiteral("<work>"), work->path()));
}

void FakeToolTest::recordsItsProcessId()
{
    const QString pids = work->filePath(QStringLiteral("pids"));
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"),
                                "append-pid " + word(pids) + "\nappend-pid " + word(pids));
    QProcess process;
    start(process, {});
    // Read while the process is still known to QProcess, which gives 0 once it has finished.
    const QByteArray pid = QByteArray::number(process.processId());
    QVERIFY(process.waitForFinished(patience));
    QCOMPARE(read(pids), pid + '\n' + pid + '\n');
}

void FakeToolTest::hangsUntilKilled()
{
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), "stderr \"working\\r\"\nhang\nexit 0");
    QProcess process;
    start(process, {});
    QByteArray err;
    // The text may arrive in pieces. Each try takes the new bytes and adds them to err, until the
    // whole of it is there.
    QTRY_COMPARE_WITH_TIMEOUT(err += process.readAllStandardError(), QByteArray("working\r"), patience);
    QCOMPARE(process.state(), QProcess::Running);
    process.kill();
    QVERIFY(process.waitForFinished(patience));
    // A normal exit here would mean that the fake got past hang to the exit 0 behind it.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
}

void FakeToolTest::waitsForFile()
{
    const QString waiting = work->filePath(QStringLiteral("waiting"));
    const QString go = work->filePath(QStringLiteral("go"));
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), "append-pid " + word(waiting) + "\nwait-for " +
                                                               word(go) + "\nstdout done\nexit 6");
    QProcess process;
    start(process, {});
    // The fake writes this file just before wait-for, so its existence shows that the directives
    // are being carried out and the wait comes next.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(waiting), patience);
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    // Opening the file for writing creates it, and its existence is enough: nothing is written to
    // it.
    QFile trigger(go);
    QVERIFY(trigger.open(QIODevice::WriteOnly));
    trigger.close();
    QVERIFY(process.waitForFinished(patience));
    QCOMPARE(process.readAllStandardOutput(), QByteArray("done"));
    QCOMPARE(process.exitCode(), 6);
}

void FakeToolTest::countsMarks()
{
    // Each running fake leaves a mark named after itself, counts the marks and takes its own away.
    const QString marks = work->filePath(QStringLiteral("running"));
    QVERIFY(QDir().mkpath(marks));
    // Stands for a second running fake. With the tested one's own mark the count is 1 + 1 = 2.
    QFile other(marks + QStringLiteral("/other"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    const QString counts = work->filePath(QStringLiteral("counts"));
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), "mark " + word(marks) + "\ncount " + word(marks) +
                                                               " " + word(counts) + "\nunmark " +
                                                               word(marks));
    QProcess process;
    start(process, {});
    QVERIFY(process.waitForFinished(patience));
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(read(counts), QByteArray("2\n"));
    // The fake has taken away its own mark and left the other.
    QCOMPARE(QDir(marks).entryList(QDir::Files), QStringList{QStringLiteral("other")});
}

void FakeToolTest::runsProgram()
{
    // A second fake stands in for the real tool the first one hands its arguments to.
    TestSupport::useFakeProgram(
        QStringLiteral("ffprobe"),
        "stdout first\nrun " +
            word(TestSupport::appDir() + QStringLiteral("/ffmpeg") + Tools::executableSuffix()) +
            " -re \"x y\"\nexit 0");
    const QString log = work->filePath(QStringLiteral("log"));
    TestSupport::useFakeProgram(QStringLiteral("ffmpeg"),
                                "append-args " + word(log) + "\nstdout \"second\\n\"\nstderr oops\nexit 5");
    // Spaces, quotes and backslashes survive the command line Windows builds from them.
    const QStringList arguments{QStringLiteral("a \"b\""), QStringLiteral("c\\"), QStringLiteral("d e\\"),
                                QStringLiteral("\\\\server\\x y"), QStringLiteral("فایل")};
    QProcess process;
    start(process, arguments);
    QVERIFY(process.waitForFinished(patience));
    // cleanup() removes just ffprobe, so the second fake goes here, ahead of the comparisons,
    // because a failed one leaves the function at once.
    TestSupport::removeTool(QStringLiteral("ffmpeg") + Tools::executableSuffix());
    QFile::remove(TestSupport::appDir() + QStringLiteral("/ffmpeg.fake"));
    // "first" has to be written out before the second program starts, or the order of the two
    // would change.
    QCOMPARE(process.readAllStandardOutput(), QByteArray("firstsecond\n"));
    QCOMPARE(process.readAllStandardError(), QByteArray("oops"));
    // The code is the second fake's 5, not the 0 of the directive after run: the first program
    // ends with the one it ran.
    QCOMPARE(process.exitCode(), 5);
    // The words of the directive come first.
    QCOMPARE(QString::fromUtf8(read(log)),
             QStringLiteral("-re x y ") + arguments.join(QLatin1Char(' ')) + QLatin1Char('\n'));
}

void FakeToolTest::copiesOutput_data()
{
    QTest::addColumn<bool>("older"); // the output is there before, longer than the copy
    QTest::newRow("new output") << false;
    QTest::newRow("over a longer one") << true;
}

// The 13 bytes are given with their length because they begin with a zero, which would end a plain
// C string. The \r\n and \x1a among them would show a copy made in text mode on Windows.
void FakeToolTest::copiesOutput()
{
    QFETCH(bool, older);
    // Bytes no directive's word can hold.
    const QByteArray bytes("\0\0\0\x10mdat\xff\xfe\r\n\x1a", 13);
    const QString source = work->filePath(QStringLiteral("source"));
    const QString output = work->filePath(QStringLiteral("خروجی.mp4"));
    QVERIFY(TestSupport::writeFile(source, bytes));
    // 100 bytes against the copy's 13: without truncation, 87 of the old ones would be left at the
    // end.
    if (older)
        QVERIFY(TestSupport::writeFile(output, QByteArray(100, 'x')));
    TestSupport::useFakeProgram(QStringLiteral("ffprobe"), "copy-output " + word(source));
    QProcess process;
    // The output is the last argument, as for the directives tested in records().
    start(process, {QStringLiteral("-i"), source, output});
    QVERIFY(process.waitForFinished(patience));
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(read(output), bytes);
    QCOMPARE(read(source), bytes);
}

// No window is needed, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(FakeToolTest)
#include "tst_faketool.moc"
