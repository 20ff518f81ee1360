/*
 * Checks the shell commands built for encoding jobs by giving them to a real shell and looking at
 * what they leave on the disk. In most tests ffmpeg is a small script that records its arguments,
 * its standard input and its priority in a folder, then succeeds or fails as the row asks; the
 * test compares that record with the job's argument list and reads the output, the part file and
 * the log. Many names hold shell syntax that would run "touch x", so a file x in the working
 * folder gives a quoting mistake away. The folders are emptied before each row, then a test writes
 * its fake, builds a job, runs it and reads the records. Other tests send the commands through GNU
 * parallel or run the real ffmpeg.
 */
#include "core/encoding/encodercommand.h"
#include "core/encoding/loudness.h"

#include "cli/shellcommand.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

namespace {

using TestSupport::writeFile;

// Names that a shell would take apart, expand or run if a quote were missing or wrong.
void addHostileNames()
{
    QTest::newRow("plain") << QStringLiteral("talk");
    // Two blanks inside and one at the end: an unquoted name would be split there and lose them.
    QTest::newRow("spaces") << QStringLiteral("my  talk ");
    QTest::newRow("single quote") << QStringLiteral("it's");
    // Nothing but quotes, so no ordinary character hides a mistake in closing and opening them
    // again.
    QTest::newRow("only quotes") << QStringLiteral("''");
    QTest::newRow("double quote") << QStringLiteral("say \"hi\"");
    QTest::newRow("command substitution") << QStringLiteral("$(touch x)");
    QTest::newRow("backticks") << QStringLiteral("`touch x`");
    QTest::newRow("variable") << QStringLiteral("$HOME ${PATH}");
    // A new line may be part of a file name, but outside quotes it ends the command.
    QTest::newRow("new line") << QStringLiteral("first\nsecond");
    QTest::newRow("carriage return and tab") << QStringLiteral("a\rb\tc");
    // Quotes do not keep a word from being read as an option, so this also tries the place where
    // the name is put.
    QTest::newRow("leading dash") << QStringLiteral("-rf x");
    QTest::newRow("lone dash") << QStringLiteral("-");
    QTest::newRow("Persian") << QStringLiteral("سخنرانی جلسه ۱");
    // Unquoted, this would be replaced by the names of matching files, if there were some.
    QTest::newRow("glob") << QStringLiteral("*?[a]");
    QTest::newRow("control operators") << QStringLiteral("a; touch x & b | c && d || e");
    QTest::newRow("redirections") << QStringLiteral("a > x < b");
    QTest::newRow("tilde and braces") << QStringLiteral("~{a,b}");
    QTest::newRow("percent and backslashes") << QStringLiteral("100% \\n \\\\ %s");
    QTest::newRow("comment sign") << QStringLiteral("#not a comment");
    // Simply putting quotes around this name would close them at once and leave "touch x" outside
    // as a command.
    QTest::newRow("quote breaking out") << QStringLiteral("'; touch x; '");
    QTest::newRow("exclamation mark") << QStringLiteral("!!");
}

// Turns a record of the fake back into its arguments. Only the last empty piece is dropped, so
// arguments that are empty themselves survive: the bytes a NUL NUL b NUL give "a", "" and "b". An
// empty record gives an empty list.
QList<QByteArray> splitRecord(const QByteArray &record)
{
    QList<QByteArray> fields = record.split('\0');
    // Every argument ends with a NUL, so the split leaves an empty piece behind the last one.
    if (!fields.isEmpty() && fields.last().isEmpty())
        fields.removeLast();
    return fields;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that is not there apart from an empty one, so a comparison with an
    // empty array also proves that the file exists.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// What one job is made of, as the program will put it together.
struct Job
{
    // The bytes that the log has to begin with, before anything ffmpeg reports.
    QByteArray head;
    QString log;
    QString ffmpeg;
    QStringList arguments;
    // ffmpeg writes here, and the command moves it to the final name after success. A failed job
    // must leave neither this file nor a changed final one.
    QString part;
    QString final;

    // Builds the text for the shell but runs nothing; idle asks for the lowest priority.
    QByteArray command(bool idle = false) const
    {
        return jobShellCommand(head, log, ffmpeg, arguments, part, final, idle);
    }
};

} // namespace

// The temporary folder lives as long as the object, while its subfolders are made anew by init(),
// which Qt Test calls before each row. The helpers take their paths from the fields that init()
// sets, so they can be used inside a test but not while a table is filled.
class ShellCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void quoted_data();
    void quoted();
    void quotedThroughShell_data();
    void quotedThroughShell();
    void job_data();
    void job();
    void idle_data();
    void idle();
    void failingJob_data();
    void failingJob();
    void throughParallel_data();
    void throughParallel();
    void realEncode();
    void loudnessJob_data();
    void loudnessJob();
    void realLoudness();

private:
    Job makeJob(const QString &name, const QString &fake) const;
    QString writeFake(const QString &folderName, const QByteArray &behaviour) const;
    // Gives the shell's exit code, or -1 if it did not start or was ended by a signal.
    int runShell(const QByteArray &command, const QByteArray &input = QByteArray()) const;
    QList<QList<QByteArray>> calls() const;

    QTemporaryDir dir;
    QString work;   // the shell's working folder: where an escaped `touch x` would land
    QString calls_; // one file per fake run: its arguments, each ending with a NUL
};

// If this fails, Qt Test runs none of the tests, so nothing is written to a folder that was not
// created.
void ShellCommandTest::initTestCase() { QVERIFY(dir.isValid()); }

void ShellCommandTest::init()
{
    // A clean slate for each row: nothing of an earlier row can make a check pass.
    for (const QString &folder :
         {QStringLiteral("work"), QStringLiteral("calls"), QStringLiteral("out"), QStringLiteral("tools")}) {
        QDir(dir.filePath(folder)).removeRecursively();
        // There is no "in" folder here: the fake records the input's path without opening it, so
        // no input file is needed.
        QVERIFY(QDir(dir.path()).mkpath(folder));
    }
    work = dir.filePath(QStringLiteral("work"));
    calls_ = dir.filePath(QStringLiteral("calls"));
}

// A fake ffmpeg in a folder of the given name: it records its arguments and what it got on standard input,
// reports on standard error, then acts out `behaviour` with its last argument in $last.
QString ShellCommandTest::writeFake(const QString &folderName, const QByteArray &behaviour) const
{
    const QString folder = dir.filePath(QStringLiteral("tools/") + folderName);
    if (!QDir().mkpath(folder))
        return QString();
    // The script's shell fills in $$ with its own process number, so fakes that run at the same
    // time write to different files.
    const QByteArray record = QFile::encodeName(calls_) + "/$$";
    // Arguments are recorded with a NUL behind them, the one byte an argument cannot hold, so new
    // lines and blanks inside them stay clear. "cat" reads to the end of the input, and "nice"
    // without arguments prints the priority the script runs at. The empty loop leaves the last
    // argument in $last, and the behaviour comes at the end because it may exit or kill the
    // script.
    const QByteArray script = "#!/bin/sh\n"
                              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > " +
                              record +
                              "\n"
                              "cat > " +
                              record +
                              ".stdin\n"
                              "nice > " +
                              record +
                              ".nice\n"
                              "for last in \"$@\"; do :; done\n"
                              "echo 'fake report on standard error' >&2\n" +
                              behaviour;
    const QString path = folder + QStringLiteral("/ffmpeg");
    // An empty path tells the caller that the script could not be written; the tests check for it
    // before they build a job.
    return writeFile(path, script, true) ? path : QString();
}

Job ShellCommandTest::makeJob(const QString &name, const QString &fake) const
{
    EncodeSettings settings;
    const EncodeInput input{dir.filePath(QStringLiteral("in/") + name + QStringLiteral(".mkv")), name, 1280,
                            720};
    // The output, the part file and the log share this path and differ in their endings: base.mp4,
    // base.mp4.part and base.log.
    const QString base =
        outputBasePath(QDir(dir.filePath(QStringLiteral("out"))), outputName(input, settings));
    Job job;
    job.final = base + QStringLiteral(".mp4");
    job.part = job.final + QStringLiteral(".part");
    job.log = base + QStringLiteral(".log");
    job.ffmpeg = fake;
    // As the program runs ffmpeg: the part file last, its format named since its ending does not tell.
    job.arguments = encoderArguments(input, settings, base);
    job.arguments.removeLast();
    job.arguments << QStringLiteral("-f") << QStringLiteral("mp4") << job.part;
    // The head is made from a fresh argument list and not from job.arguments, whose end was just
    // changed, so the part file's name does not get into the log's head.
    job.head = logHead(encoderArguments(input, settings, base));
    return job;
}

// The shell runs in the work folder, so a stray "touch x" leaves its file where the tests look for
// it.
int ShellCommandTest::runShell(const QByteArray &command, const QByteArray &input) const
{
    QProcess shell;
    shell.setWorkingDirectory(work);
    // The whole command is one argument of "sh -c", so no other quoting comes between it and the
    // shell that reads it.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(command)});
    if (!shell.waitForStarted())
        return -1;
    // The input is offered and then closed. If the command let ffmpeg read it, the fake would
    // record these bytes; closing lets a reader reach the end instead of waiting for ever.
    shell.write(input);
    shell.closeWriteChannel();
    // There is no time limit. A shell killed by a signal counts as -1, so a check for a code above
    // zero also demands that the shell ended by itself.
    if (!shell.waitForFinished(-1) || shell.exitStatus() != QProcess::NormalExit)
        return -1;
    return shell.exitCode();
}

// The result follows the file names, which are process numbers, and not the order of the runs. A
// test with several runs must therefore look for a call with contains() and not by position.
QList<QList<QByteArray>> ShellCommandTest::calls() const
{
    QList<QList<QByteArray>> found;
    const QStringList files = QDir(calls_).entryList({QStringLiteral("*")}, QDir::Files);
    for (const QString &file : files) {
        // Only the argument records have no dot in their names; the ".stdin" and ".nice" files
        // beside them are skipped.
        if (!file.contains(QLatin1Char('.')))
            found << splitRecord(readAll(calls_ + QLatin1Char('/') + file));
    }
    return found;
}

// The expected form is the text in single quotes, where the shell leaves everything but the quote
// itself alone.
void ShellCommandTest::quoted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    // An empty text still needs its two quotes, or the word would vanish and the arguments after
    // it would move up by one.
    QTest::newRow("empty") << QString() << QByteArray("''");
    QTest::newRow("word") << QStringLiteral("talk") << QByteArray("'talk'");
    // The quoting closes, a quote escaped by a backslash follows, and the quoting opens again:
    // 'it' then \' then 's'. The second backslash belongs to C++.
    QTest::newRow("quote") << QStringLiteral("it's") << QByteArray("'it'\\''s'");
    // Both quotes become '\'' between the outer pair, which leaves empty quoted pieces at the ends
    // and in the middle.
    QTest::newRow("quotes only") << QStringLiteral("''") << QByteArray("''\\'''\\'''");
    QTest::newRow("dollar kept") << QStringLiteral("$(x)") << QByteArray("'$(x)'");
    // The new line stays a real one inside the quotes, not a backslash and an n.
    QTest::newRow("new line kept") << QStringLiteral("a\nb") << QByteArray("'a\nb'");
    // The three letters give six bytes, written as they are without escapes.
    QTest::newRow("Persian as UTF-8") << QStringLiteral("سخن") << QByteArray("'\xd8\xb3\xd8\xae\xd9\x86'");
}

void ShellCommandTest::quoted()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(shellQuoted(text), expected);
}

void ShellCommandTest::quotedThroughShell_data()
{
    QTest::addColumn<QString>("name");
    addHostileNames();
    // Added here and not to the shared names, because those also name folders and files.
    QTest::newRow("empty") << QString();
}

void ShellCommandTest::quotedThroughShell()
{
    QFETCH(QString, name);
    // One word, arriving as it was: printf gets exactly one argument after the format.
    QProcess shell;
    shell.setWorkingDirectory(work);
    // The word "end" shows where the name stopped. A name split into two words would push "end" to
    // a later place: "a b" would print "a|b" and then "end|", as printf starts its format again
    // for words left over.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("printf '%s|%s' ") +
                                           QString::fromUtf8(shellQuoted(name)) + QStringLiteral(" end")});
    QVERIFY(shell.waitForFinished(-1));
    QCOMPARE(shell.exitCode(), 0);
    QCOMPARE(shell.readAllStandardOutput(), name.toUtf8() + "|end");
    // The output could look right although a part of the name had been run as well, so this is
    // checked apart from it.
    QVERIFY(!QFileInfo::exists(work + QStringLiteral("/x")));
}

void ShellCommandTest::job_data()
{
    QTest::addColumn<QString>("name");
    addHostileNames();
}

// One job that succeeds, checked from both sides: what ffmpeg was given, and what is left
// afterwards.
void ShellCommandTest::job()
{
    QFETCH(QString, name);
    // The fake lives in a folder of the same name, so that the program's own path is tried as well.
    const QString fake = writeFake(name, "printf 'media' > \"$last\"\n");
    QVERIFY(!fake.isEmpty());
    const Job job = makeJob(name, fake);

    // Something on the shell's standard input that ffmpeg must not get.
    QCOMPARE(runShell(job.command(), "q\nkeys for ffmpeg\n"), 0);

    const QList<QList<QByteArray>> made = calls();
    // Exactly one run: a command that tried ffmpeg twice would leave two records.
    QCOMPARE(made.size(), 1);
    QList<QByteArray> expected;
    for (const QString &argument : job.arguments)
        expected << argument.toUtf8();
    // Comparing list with list finds an argument that was split, joined, dropped or moved, which a
    // comparison of one joined text could miss.
    QCOMPARE(made.first(), expected);
    const QStringList stdins = QDir(calls_).entryList({QStringLiteral("*.stdin")}, QDir::Files);
    QCOMPARE(stdins.size(), 1);
    // An absent record would read as "<missing>", so this shows that ffmpeg did get a standard
    // input and found it empty, while the keys offered to the shell stayed unread.
    QCOMPARE(readAll(calls_ + QLatin1Char('/') + stdins.first()), QByteArray());

    QCOMPARE(readAll(job.final), QByteArray("media"));
    QVERIFY(!QFileInfo::exists(job.part));
    // The log has to match to the last byte, so the shell may not add messages of its own when a
    // job succeeds.
    QCOMPARE(readAll(job.log), job.head + "fake report on standard error\n");
    QVERIFY(!QFileInfo::exists(work + QStringLiteral("/x")));
    // Looks for stray files of whatever name, hidden ones too, as a wrong redirection need not
    // write to x.
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void ShellCommandTest::idle_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("idle");
    QTest::newRow("idle") << QStringLiteral("talk") << true;
    // The name begins like an option of nice and holds a quote that is not closed, so words that
    // leaked out of it could change the priority or break the command.
    QTest::newRow("idle, hostile name") << QStringLiteral("-n 0 '$(touch x)") << true;
    QTest::newRow("not idle") << QStringLiteral("talk") << false;
}

void ShellCommandTest::idle()
{
    QFETCH(QString, name);
    QFETCH(bool, idle);
    const QString fake = writeFake(name, "printf 'media' > \"$last\"\n");
    QVERIFY(!fake.isEmpty());
    const Job job = makeJob(name, fake);
    QCOMPARE(runShell(job.command(idle)), 0);

    QCOMPARE(readAll(job.final), QByteArray("media"));
    const QStringList nice = QDir(calls_).entryList({QStringLiteral("*.nice")}, QDir::Files);
    QCOMPARE(nice.size(), 1);
    // The lowest priority is 19 whatever the test runs at; otherwise ffmpeg keeps the test's own.
    const int expected = idle ? 19 : getpriority(PRIO_PROCESS, 0);
    // The fake recorded what "nice" printed, a number and a line end, so the text is trimmed
    // before it is read.
    QCOMPARE(readAll(calls_ + QLatin1Char('/') + nice.first()).trimmed().toInt(), expected);
    QVERIFY(!QFileInfo::exists(work + QStringLiteral("/x")));
}

void ShellCommandTest::failingJob_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("behaviour"); // empty: there is no ffmpeg at all
    QTest::addColumn<QByteArray>("earlier");   // an output of an earlier run; empty: none

    // The fake leaves half an output in the part file before it fails, so that there is something
    // to clear away.
    const QByteArray fails = "printf 'half' > \"$last\"\nexit 1\n";
    QTest::newRow("ffmpeg fails") << QStringLiteral("talk") << fails << QByteArray();
    QTest::newRow("ffmpeg fails, hostile name")
        << QStringLiteral("'; touch x; '$(touch x)") << fails << QByteArray();
    // The output of an earlier run must outlast a failed one, which holds only if nothing touches
    // the final file before ffmpeg has succeeded.
    QTest::newRow("ffmpeg fails, earlier output kept")
        << QStringLiteral("talk") << fails << QByteArray("old");
    // The script kills itself and cannot choose an exit code; a shell reports such an end as 128 +
    // 9 = 137.
    QTest::newRow("ffmpeg killed") << QStringLiteral("talk")
                                   << QByteArray("printf 'half' > \"$last\"\nkill -KILL $$\n")
                                   << QByteArray();
    // With no behaviour no script is written, and the path leads to a program that does not exist.
    QTest::newRow("ffmpeg missing") << QStringLiteral("talk") << QByteArray() << QByteArray();
    // The shell is told to stop while ffmpeg runs: the trap clears up once ffmpeg has ended.
    QTest::newRow("shell terminated")
        << QStringLiteral("talk") << QByteArray("kill -TERM $PPID\nprintf 'whole' > \"$last\"\n")
        << QByteArray();
    // The signal goes to the fake's parent, and the fake then writes a whole output and ends well.
    // The job must fail all the same and leave the old output as it was.
    QTest::newRow("shell interrupted")
        << QStringLiteral("it's") << QByteArray("kill -INT $PPID\nprintf 'whole' > \"$last\"\n")
        << QByteArray("old");
    QTest::newRow("shell hung up") << QStringLiteral("talk")
                                   << QByteArray("kill -HUP $PPID\nprintf 'whole' > \"$last\"\n")
                                   << QByteArray();
}

void ShellCommandTest::failingJob()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, behaviour);
    QFETCH(QByteArray, earlier);

    // init() has emptied the tools folder, so nothing is found at this path unless the row brings
    // a behaviour.
    QString fake = dir.filePath(QStringLiteral("tools/none/ffmpeg"));
    if (!behaviour.isEmpty()) {
        fake = writeFake(name, behaviour);
        QVERIFY(!fake.isEmpty());
    }
    const Job job = makeJob(name, fake);
    if (!earlier.isEmpty())
        QVERIFY(writeFile(job.final, earlier));

    // Above zero and not merely other than zero: runShell() gives -1 for a shell that died of a
    // signal, so in the signal rows the shell has to clear up and then exit with a code.
    QVERIFY(runShell(job.command()) > 0);

    QVERIFY(!QFileInfo::exists(job.part));
    if (earlier.isEmpty())
        QVERIFY(!QFileInfo::exists(job.final));
    else
        QCOMPARE(readAll(job.final), earlier);
    // What follows the head differs between the rows, since without an ffmpeg there is no report,
    // so only the beginning is compared.
    QVERIFY(readAll(job.log).startsWith(job.head));
    QVERIFY(!QFileInfo::exists(work + QStringLiteral("/x")));
}

void ShellCommandTest::throughParallel_data()
{
    QTest::addColumn<QString>("shell"); // the login shell, which GNU parallel runs each command with
    QTest::addColumn<bool>("remote");
    QTest::newRow("here, sh") << QStringLiteral("/bin/sh") << false;
    QTest::newRow("here, bash") << QStringLiteral("/bin/bash") << false;
    QTest::newRow("over ssh, sh") << QStringLiteral("/bin/sh") << true;
    QTest::newRow("over ssh, bash") << QStringLiteral("/bin/bash") << true;
}

void ShellCommandTest::throughParallel()
{
    QFETCH(QString, shell);
    QFETCH(bool, remote);
    // A missing GNU parallel fails the test instead of skipping it.
    const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
    QVERIFY2(!parallel.isEmpty(), "GNU parallel is not installed (Debian package parallel)");

    // Every hostile name at once, NUL-terminated, as --print-commands -0 prints them.
    const QString fake = writeFake(QStringLiteral("shared"), "printf 'media' > \"$last\"\n");
    QVERIFY(!fake.isEmpty());
    QList<Job> jobs;
    QByteArray input;
    // Spelled out here because one run takes them together, while the shared rows give a test one
    // name at a time.
    const QStringList names{
        QStringLiteral("talk"),           QStringLiteral("it's"),           QStringLiteral("$(touch x)"),
        QStringLiteral("`touch x`"),      QStringLiteral("first\nsecond"),  QStringLiteral("-rf x"),
        QStringLiteral("سخنرانی جلسه ۱"), QStringLiteral("a; touch x & b"), QStringLiteral("'; touch x; '"),
        QStringLiteral("100% \\n %s"),    QStringLiteral("my  talk "),      QStringLiteral("*?[a]")};
    for (const QString &name : names) {
        jobs << makeJob(name, fake);
        // The NUL ends a command. A line end could not, as the name "first\nsecond" puts one
        // inside a command.
        input += jobs.last().command() + '\0';
    }

    // "-0" makes parallel split its input at NUL bytes, and "--will-cite" keeps its citation
    // notice out of the output.
    QStringList arguments{QStringLiteral("-0"), QStringLiteral("--will-cite")};
    const QString sshUsed = dir.filePath(QStringLiteral("ssh-used"));
    // This file lies outside the folders that init() empties, so an earlier remote row could have
    // left it behind.
    QFile::remove(sshUsed);
    if (remote) {
        // ssh as parallel uses it: options, the host, "--", then words that the far side joins with spaces
        // and hands to the login shell, in the home folder.
        const QString ssh = dir.filePath(QStringLiteral("tools/ssh"));
        // Options with a value are skipped by two words and others by one; the first bare word is
        // the host, and a "--" behind it is dropped. What is left is noted in ssh-used and run by
        // the login shell as one joined text, so the command is taken apart by a shell once more
        // than in a local run and parallel's own quoting is tried too.
        QVERIFY(writeFile(ssh,
                          "#!/bin/sh\n"
                          "while [ $# -gt 0 ]; do\n"
                          "    case \"$1\" in\n"
                          "        -l|-p|-o|-i|-S|-F) shift 2 ;;\n"
                          "        -*) shift ;;\n"
                          "        *) shift; [ \"$1\" = -- ] && shift; break ;;\n"
                          "    esac\n"
                          "done\n"
                          "echo \"$*\" >> \"$HOME/../ssh-used\"\n"
                          "cd \"$HOME\" && exec \"$SHELL\" -c \"$*\"\n",
                          true));
        // "2/far" allows two jobs at a time on a host called far. No such host is needed, because
        // the script runs the words here.
        arguments << QStringLiteral("--ssh") << ssh << QStringLiteral("-S") << QStringLiteral("2/far");
    }
    QProcess process;
    process.setWorkingDirectory(work);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // parallel takes the login shell from SHELL, and the ssh script uses the same variable.
    environment.insert(QStringLiteral("SHELL"), shell);
    // The ssh script changes to the home folder before it runs a command, so with this a stray
    // file x lands in the folder that is checked.
    environment.insert(QStringLiteral("HOME"), work);
    // PARALLEL_SHELL would take precedence over SHELL, and the row would then test another shell
    // than it names.
    environment.remove(QStringLiteral("PARALLEL_SHELL"));
    process.setProcessEnvironment(environment);
    process.start(parallel, arguments);
    QVERIFY(process.waitForStarted());
    process.write(input);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(-1));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // parallel ends with 0 only if no job failed; otherwise its error output becomes the test's
    // message.
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    // Shows that the remote rows did go through the ssh script and the local ones did not.
    QCOMPARE(QFileInfo::exists(sshUsed), remote);

    const QList<QList<QByteArray>> made = calls();
    QCOMPARE(made.size(), jobs.size());
    for (const Job &job : jobs) {
        QList<QByteArray> expected;
        for (const QString &argument : job.arguments)
            expected << argument.toUtf8();
        // Jobs run side by side and the records have no useful order, so a call is searched for
        // among them.
        QVERIFY2(made.contains(expected), qPrintable(job.final));
        QCOMPARE(readAll(job.final), QByteArray("media"));
        QVERIFY(!QFileInfo::exists(job.part));
        // An exact match also shows that the reports of jobs running together did not mix in one
        // log.
        QCOMPARE(readAll(job.log), job.head + "fake report on standard error\n");
    }
    QVERIFY(!QFileInfo::exists(work + QStringLiteral("/x")));
}

void ShellCommandTest::realEncode()
{
    // The real ffmpeg writes the part file as MP4 by name of the format, moves the index to the front by
    // reading it back, and the move gives the finished file its name.
    const QString name = QStringLiteral("سخنرانی it's $(touch x)");
    const QString input = dir.filePath(QStringLiteral("in.mkv"));
    QVERIFY(
        TestSupport::makeMedia(input, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                       QStringLiteral("testsrc=size=320x240:rate=25:duration=2"),
                                       QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                       QStringLiteral("sine=frequency=440:sample_rate=48000:duration=2")}));
    Job job = makeJob(name, TestSupport::systemTool(QStringLiteral("ffmpeg")));
    // makeJob() names an input that does not exist, so the word after "-i" is replaced by the clip
    // just made. The log's head was built before and still names the old path, which the check
    // below allows for by comparing with job.head.
    job.arguments[job.arguments.indexOf(QStringLiteral("-i")) + 1] = input;

    QCOMPARE(runShell(job.command()), 0);

    QVERIFY(!QFileInfo::exists(job.part));
    const QByteArray report =
        TestSupport::probeJson(job.final, {QStringLiteral("-show_format"), QStringLiteral("-show_streams")});
    // The probe reads the file itself, so this tells what was really written, whatever its name
    // ends in.
    QVERIFY2(report.contains("\"format_name\": \"mov,mp4,m4a,3gp,3g2,mj2\""), report.constData());
    QVERIFY2(report.contains("\"codec_name\": \"h264\""), report.constData());
    QVERIFY2(report.contains("\"codec_name\": \"aac\""), report.constData());
    const QByteArray log = readAll(job.log);
    QVERIFY(log.startsWith(job.head));
    // ffmpeg reports the format it writes on standard error; the line shows that "-f mp4" was
    // obeyed for a file ending in ".part" and that its report reached the log.
    QVERIFY2(log.contains("Output #0, mp4"), log.constData());
    QVERIFY(!QFileInfo::exists(work + QStringLiteral("/x")));
}

namespace {

// A job whose sound is normalised, as the program puts it together.
struct LoudJob
{
    // What the first pass needs: its arguments and its log head, and also the template of the
    // filter and the place where the filter goes among the encode's arguments.
    ShellLoudness loudness;
    QStringList arguments; // the encode's, without the filter
    QString log;
    QString part;
    QString final;
    EncodeSettings settings;

    QByteArray command(const QString &ffmpeg) const
    {
        return loudnessJobShellCommand(loudness, log, ffmpeg, arguments, part, final);
    }
    // The encode's arguments with the filter the report's values give, as texts: the shell never reads them
    // as numbers.
    QStringList filtered(const QByteArray &report) const
    {
        QString filter = loudness.filterTemplate;
        // arg() fills the lowest-numbered place still open, so the order of the keys has to follow
        // the numbering in the template. A key that the report lacks puts an empty text there.
        for (const char *key : {"input_i", "input_tp", "input_lra", "input_thresh", "target_offset"}) {
            const QRegularExpression value(QStringLiteral("\"%1\" : \"([^\"]*)\"").arg(QLatin1String(key)));
            filter = filter.arg(value.match(QString::fromUtf8(report)).captured(1));
        }
        QStringList list = arguments;
        // Both go in at the same index, the value first: with filterAt 5 the filter lands at 5,
        // and the option then takes 5 and pushes it to 6, so the option stands before its value.
        list.insert(loudness.filterAt, filter);
        list.insert(loudness.filterAt, QStringLiteral("-filter:a"));
        return list;
    }
};

// Takes its names, arguments and template from the program's own functions, so the test follows
// them when they change. The files it names are not created here.
LoudJob makeLoudJob(const QString &input, const QString &outFolder, const QString &name)
{
    LoudJob job;
    job.settings.loudness = true;
    const EncodeInput in{input, name, 0, 0};
    const QString base = outputBasePath(QDir(outFolder), outputName(in, job.settings));
    job.final = outputFile(base);
    job.part = partFile(base);
    job.log = logFile(base);
    job.arguments = encoderArguments(in, job.settings, base);
    // The values do not matter: a measure of some kind makes encoderArguments() put the filter in,
    // and only its position is kept. job.arguments, built without a measure, lacks the filter, and
    // the index tells where it belongs.
    const LoudnessMeasure any;
    job.loudness.filterAt =
        encoderArguments(in, job.settings, base, 0, &any).indexOf(QStringLiteral("-filter:a"));
    job.loudness.arguments = loudnessMeasureArguments(in, job.settings);
    job.loudness.logHead = logHead(job.loudness.arguments);
    job.loudness.filterTemplate = loudnessFilterTemplate(job.settings);
    return job;
}

// A whole report in the form that loudnorm prints. It also holds keys that the second pass does
// not use, output_i among them, so the values have to be found by name and not by position.
const QByteArray measuredReport =
    "[Parsed_loudnorm_1 @ 0x5] \n{\n\t\"input_i\" : \"-32.02\",\n"
    "\t\"input_tp\" : \"-18.69\",\n\t\"input_lra\" : \"0.50\",\n"
    "\t\"input_thresh\" : \"-42.35\",\n\t\"output_i\" : \"-16.03\",\n"
    "\t\"normalization_type\" : \"dynamic\",\n\t\"target_offset\" : \"0.03\"\n}\n";

} // namespace

void ShellCommandTest::loudnessJob_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("report");     // what the measure pass writes to standard error
    QTest::addColumn<QByteArray>("measureEnd"); // how the measure pass ends
    QTest::addColumn<QString>("outcome");       // "filtered", "plain" (silent) or "fails"

    // These names hold text that looks like a line of the report. As a name also gets into
    // commands and logs, a careless search could take its "0" for the measured loudness. The row
    // title is cut to 12 characters and its line breaks become blanks.
    for (const auto &name :
         {QStringLiteral("talk"), QStringLiteral("it's $(touch x) \"input_i\" : \"0\","),
          QStringLiteral("first\n\t\"input_i\" : \"0\",\nsecond"), QStringLiteral("100% \\n `touch x` ; x")})
        QTest::addRow("measured, %s", qPrintable(name.left(12).replace(QLatin1Char('\n'), QLatin1Char(' '))))
            << name << measuredReport << QByteArray("exit 0") << QStringLiteral("filtered");
    // replace() changes the array it is called on, so the rows work on copies of the shared
    // report.
    const QByteArray silent = QByteArray(measuredReport).replace("\"-32.02\"", "\"-inf\"");
    QTest::newRow("silent") << QStringLiteral("talk") << silent << QByteArray("exit 0")
                            << QStringLiteral("plain");
    // Together with the next row this fixes the limit: -70.50 counts as silent and is encoded
    // without the filter, while exactly -70.00 is still normalised.
    QTest::newRow("nearly silent") << QStringLiteral("talk")
                                   << QByteArray(measuredReport).replace("\"-32.02\"", "\"-70.50\"")
                                   << QByteArray("exit 0") << QStringLiteral("plain");
    QTest::newRow("just loud enough")
        << QStringLiteral("talk") << QByteArray(measuredReport).replace("\"-32.02\"", "\"-70.00\"")
        << QByteArray("exit 0") << QStringLiteral("filtered");
    // The key is there but its value has no quotes, so it does not count as a reading. That is a
    // failure and must not pass for silence.
    QTest::newRow("garbage") << QStringLiteral("talk") << QByteArray("{ \"input_i\" : nonsense }\n")
                             << QByteArray("exit 0") << QStringLiteral("fails");
    // Cut in the middle: the first three values are there, input_thresh and target_offset are not,
    // and a part of the values is not enough.
    QTest::newRow("truncated") << QStringLiteral("talk")
                               << measuredReport.left(measuredReport.indexOf("input_thresh"))
                               << QByteArray("exit 0") << QStringLiteral("fails");
    // The value is shell code where a number belongs. It must be turned down and must not be run,
    // which the check for the file x would show.
    QTest::newRow("a value out of form")
        << QStringLiteral("talk") << QByteArray(measuredReport).replace("\"0.03\"", "\"$(touch x)\"")
        << QByteArray("exit 0") << QStringLiteral("fails");
    // The report is complete, but the pass ended with an error, so its values must not be used.
    QTest::newRow("measure fails") << QStringLiteral("talk") << measuredReport << QByteArray("exit 1")
                                   << QStringLiteral("fails");
    QTest::newRow("measure crashes") << QStringLiteral("it's") << QByteArray("half a report")
                                     << QByteArray("kill -SEGV $$") << QStringLiteral("fails");
}

void ShellCommandTest::loudnessJob()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, measureEnd);
    QFETCH(QString, outcome);

    // The report goes into a file that the fake copies, so its quotes and dollar signs need no
    // escaping inside the script.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("tools/report")), report));
    // The measure pass is known by its last argument "-". It copies the report to standard error
    // and ends as the row says, so it does not reach the last line; only an encode writes "media"
    // to its output.
    const QByteArray behaviour = "if [ \"$last\" = - ]; then cat " +
                                 QFile::encodeName(dir.filePath(QStringLiteral("tools/report"))) + " >&2; " +
                                 measureEnd + "; fi\nprintf 'media' > \"$last\"\n";
    const QString fake = writeFake(QStringLiteral("loud"), behaviour);
    QVERIFY(!fake.isEmpty());
    const LoudJob job = makeLoudJob(dir.filePath(QStringLiteral("in/") + name + QStringLiteral(".mkv")),
                                    dir.filePath(QStringLiteral("out")), name);

    const int code = runShell(job.command(fake), "keys for ffmpeg\n");
    QVERIFY(!QFileInfo::exists(work + QStringLiteral("/x")));
    QVERIFY(!QFileInfo::exists(job.part));
    const QByteArray log = readAll(job.log);
    // Checked before the outcomes part, so a failed job too has to keep the head and the full
    // report of its measure pass in the log.
    QVERIFY2(log.startsWith(job.loudness.logHead + "fake report on standard error\n" + report),
             log.constData());

    QList<QList<QByteArray>> made = calls();
    const auto asBytes = [](const QStringList &list) {
        QList<QByteArray> bytes;
        for (const QString &item : list)
            bytes << item.toUtf8();
        return bytes;
    };
    QVERIFY(made.contains(asBytes(job.loudness.arguments)));
    // With the measure call taken out, what is left in the list are the encodes.
    made.removeAll(asBytes(job.loudness.arguments));
    if (outcome == QLatin1String("fails")) {
        QVERIFY(code > 0);
        // After a failed measurement no encode may have started at all, and not just have left no
        // output.
        QVERIFY(made.isEmpty());
        QVERIFY(!QFileInfo::exists(job.final));
        return;
    }
    QCOMPARE(code, 0);
    QCOMPARE(readAll(job.final), QByteArray("media"));
    QCOMPARE(made.size(), 1);
    // The program's own reader gets the same report, so its verdict is tied to the shell's: both
    // must call it measured, or both silent.
    const LoudnessReading reading = readLoudnessReport(report);
    QStringList encode = job.arguments;
    if (outcome == QLatin1String("filtered")) {
        QCOMPARE(reading.kind, LoudnessReading::Kind::Measured);
        encode = job.filtered(report);
        QVERIFY(log.contains("\r\nloudness measured: input_i="));
    } else {
        QCOMPARE(reading.kind, LoudnessReading::Kind::Silent);
        QVERIFY(log.contains(", silent: encoded without normalisation\r\n"));
    }
    // In the silent case this is the plain argument list, without the filter and its option.
    QCOMPARE(made.first(), asBytes(encode));
    // The encode gets a head of its own, made from the arguments it really ran with, so after a
    // measured pass the log shows the filter with its values filled in.
    QVERIFY2(log.endsWith(logHead(encode) + "fake report on standard error\n"), log.constData());
}

void ShellCommandTest::realLoudness()
{
    // A quiet recording under a name that would break a careless command, brought to -16 LUFS by the real
    // ffmpeg: the values travel from the first pass's report through sed into the second.
    const QString input = dir.filePath(QStringLiteral("quiet.wav"));
    // Pink noise in bursts, 0.9 seconds of sound in every 1.3, with a fixed seed so that the
    // recording is the same on each run.
    QVERIFY(TestSupport::makeMedia(
        input, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("anoisesrc=d=6:c=pink:r=48000:a=0.5:seed=7,bandpass=f=700:width_type=o:w=2.5,"
                               "volume='if(lt(mod(t\\,1.3)\\,0.9)\\,0.6+0.4*sin(2*PI*4*t)\\,0)':eval=frame,"
                               "volume=-4dB")}));
    // The name holds a false reading of -99; taking it for the measured loudness would spoil the
    // result checked at the end.
    const QString name = QStringLiteral("سخنرانی it's $(touch x) \"input_i\" : \"-99\",");
    const LoudJob job = makeLoudJob(input, dir.filePath(QStringLiteral("out")), name);
    QCOMPARE(runShell(job.command(TestSupport::systemTool(QStringLiteral("ffmpeg")))), 0);
    QVERIFY(!QFileInfo::exists(job.part));
    QVERIFY(!QFileInfo::exists(work + QStringLiteral("/x")));

    QProcess measure;
    // The finished file is measured with a different filter, ebur128, so loudnorm does not judge
    // its own work. The null format throws the sound away, and the framelog setting keeps the
    // lines for single frames out of the report.
    measure.start(TestSupport::systemTool(QStringLiteral("ffmpeg")),
                  {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-i"),
                   job.final, QStringLiteral("-af"),
                   QStringLiteral("ebur128=peak=true:dualmono=true:framelog=verbose"), QStringLiteral("-f"),
                   QStringLiteral("null"), QStringLiteral("-")});
    QVERIFY(measure.waitForFinished(-1));
    const QString summary = QString::fromUtf8(measure.readAllStandardError());
    const QRegularExpression integrated(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS"));
    // The search begins at the last "Summary", so a loudness printed before it is not taken for
    // the final one.
    const QRegularExpressionMatch match =
        integrated.match(summary, summary.lastIndexOf(QStringLiteral("Summary")));
    QVERIFY2(match.hasMatch(), qPrintable(summary));
    // One unit either way is allowed: -16.4 is off by 0.4 and passes, -17.5 is off by 1.5 and
    // fails.
    QVERIFY2(std::abs(match.captured(1).toDouble() + 16.0) <= 1.0, qPrintable(summary));
}

// Needs no display, as the tests work with processes and files alone.
QTEST_GUILESS_MAIN(ShellCommandTest)
#include "tst_shellcommand.moc"
