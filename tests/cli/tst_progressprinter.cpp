/*
 * Checks the texts that a progress printer returns while jobs run, as lines of a log and as a
 * status line rewritten in a terminal, along with the helpers that word the summary, the clock,
 * the job ends and the notes. Tests come in pairs: a method ending in _data fills a table, and its
 * partner runs once for each row and compares. The printer's own table is a small script language:
 * a row's steps are replayed in order on one printer, so what a step should return depends on the
 * steps before it. Nothing reaches a real terminal, since the returned strings themselves are
 * compared.
 */
#include "cli/progressprinter.h"

#include <QRegularExpression>
#include <QTest>

#include <initializer_list>

namespace {

// Table texts; "{N spaces}" stands for that many spaces, which would be hard to count in the source.
QStringList texts(std::initializer_list<const char *> items)
{
    // The braces are escaped because a bare one can open a repeat count in a pattern; group 1
    // catches the number. Being static, the pattern is built once for the whole table.
    static const QRegularExpression padding(QStringLiteral("\\{([0-9]+) spaces\\}"));
    QStringList list;
    for (const char *item : items) {
        // The table holds Persian names, so the literals are decoded as UTF-8.
        QString text = QString::fromUtf8(item);
        QRegularExpressionMatch match;
        // The search starts again from the front after each replacement, so one text may hold
        // several markers. It ends because spaces cannot form a new marker: "12.4%{22 spaces}"
        // becomes "12.4%" and 22 blanks, and the next search finds nothing.
        while ((match = padding.match(text)).hasMatch())
            text.replace(match.capturedStart(), match.capturedLength(),
                         QString(match.captured(1).toInt(), QLatin1Char(' ')));
        list << text;
    }
    return list;
}

// Keeps "not known" apart from zero: "-" gives no value, while "0" would be a speed of zero. Text
// that is no number also turns into 0 without complaint, so a typing mistake in a row shows up
// only as a wrong expected text.
std::optional<double> optionalSpeed(const QString &text)
{
    if (text == QLatin1String("-"))
        return std::nullopt;
    return text.toDouble();
}

// Same rule as for the speed, in whole seconds. The difference matters in the first log row, whose
// last progress step passes a known 0 seconds left.
std::optional<qint64> optionalSeconds(const QString &text)
{
    if (text == QLatin1String("-"))
        return std::nullopt;
    return text.toLongLong();
}

} // namespace

// Qt Test finds the private slots by name and calls the one ending in _data before its partner, so
// a new table needs both names to match. The class has no fields: the tests that need a printer
// create their own and share nothing.
class ProgressPrinterTest : public QObject
{
    Q_OBJECT

private slots:
    void printer_data();
    void printer();
    void jobEnds_data();
    void jobEnds();
    void notes_data();
    void notes();
    void summary_data();
    void summary();
    void elapsed_data();
    void elapsed();
    void printable_data();
    void printable();
};

// In a log row (terminal false) the texts are whole lines ending in a new line; in a terminal row
// they mostly begin with a carriage return, which takes the cursor back to the start of the line.
// Steps and expected texts must be equal in number, so a step that writes nothing still needs its
// "".
void ProgressPrinterTest::printer_data()
{
    QTest::addColumn<bool>("terminal");
    // One call a step, fields split by '|':
    //   start|index|count|name   progress|permille|speed|seconds left ('-': not known)
    //   end|encoded, failed or stopped|seconds|reason   skip|index|count|name|reason
    //   width|columns   queued|media seconds of the files not started (these two write nothing)
    // A step of a job other than the first names it: "start#2", "progress#2", "end#2".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected"); // what each step returns

    // Permille 50 is 5%, below the first tenth, so nothing is written. 100 opens the 10% tenth,
    // 150 is still in it, and 420 jumps to the fourth tenth, which is written as 40% and not 42%.
    // 1000 writes nothing, as the end line follows. Speeds get two decimals.
    QTest::newRow("log: one file") << false
                                   << texts({"start|1|3|talk.mp4", "progress|50|-|-", "progress|100|2|45",
                                             "progress|150|2|40", "progress|420|2.5|20", "progress|1000|3|0",
                                             "end|encoded|65|"})
                                   << texts({"[1/3] talk.mp4: started\n", "",
                                             "[1/3] talk.mp4: 10%, 2.00x, 00:00:45 left\n", "",
                                             "[1/3] talk.mp4: 40%, 2.50x, 00:00:20 left\n", "",
                                             "[1/3] talk.mp4: encoded in 00:01:05\n"});
    // 250 lies in a lower tenth than the 30% already written and 399 is still in it, so both are
    // silent. 400 opens the next tenth, and its repeat is silent again.
    QTest::newRow("log: a tenth is written once, going back writes nothing")
        << false
        << texts({"start|1|1|a", "progress|300|-|-", "progress|250|-|-", "progress|399|-|-",
                  "progress|400|-|-", "progress|400|-|-"})
        << texts({"[1/1] a: started\n", "[1/1] a: 30%\n", "", "", "[1/1] a: 40%\n", ""});
    // 999 is still in the ninth tenth. 1000 would be a tenth one, but "100%" is left to the end
    // line.
    QTest::newRow("log: ninety is the last tenth, the end has its own line")
        << false << texts({"start|1|1|a", "progress|900|-|-", "progress|999|-|-", "progress|1000|-|-"})
        << texts({"[1/1] a: started\n", "[1/1] a: 90%\n", "", ""});
    // Progress outside 0 to 1000 writes no line: -50 gives no negative percentage and 5000 no
    // "500%".
    QTest::newRow("log: values beyond the ends")
        << false << texts({"start|1|1|a", "progress|-50|-|-", "progress|5000|-|-"})
        << texts({"[1/1] a: started\n", "", ""});
    // Both files use job number 1, so a new start has to forget the 50% of the file before;
    // otherwise the 10% of b would count as going back and stay silent. The last step also shows a
    // known time without a speed: the time alone follows the percentage.
    QTest::newRow("log: the next file counts its tenths anew")
        << false
        << texts({"start|1|2|a", "progress|500|-|-", "end|encoded|1|", "start|2|2|b", "progress|100|-|3"})
        << texts({"[1/2] a: started\n", "[1/2] a: 50%\n", "[1/2] a: encoded in 00:00:01\n",
                  "[2/2] b: started\n", "[2/2] b: 10%, 00:00:03 left\n"});
    // A reason may hold semicolons and brackets but no '|', because the runner splits the steps
    // there.
    QTest::newRow("log: failure with its reason")
        << false << texts({"start|4|9|a b", "end|failed|3|ffmpeg failed (exit code 1); see its log"})
        << texts({"[4/9] a b: started\n",
                  "[4/9] a b: failed after 00:00:03: ffmpeg failed (exit code 1); see its log\n"});
    // The step still ends in '|', which gives an empty reason; the line then stops after the time,
    // with no colon hanging behind it.
    QTest::newRow("log: failure without a reason")
        << false << texts({"start|1|1|a", "end|failed|0|"})
        << texts({"[1/1] a: started\n", "[1/1] a: failed after 00:00:00\n"});
    // The third outcome has its own word, and the time is given with "after" as for a failure.
    QTest::newRow("log: stopped, neither encoded nor failed")
        << false << texts({"start|2|3|a", "progress|500|-|-", "end|stopped|7|"})
        << texts({"[2/3] a: started\n", "[2/3] a: 50%\n", "[2/3] a: stopped after 00:00:07\n"});
    // A skipped file needs no start before it: the step brings its own place and name, and no job
    // number.
    QTest::newRow("log: skipped") << false << texts({"skip|2|5|talk.mp4|its output exists"})
                                  << texts({"[2/5] talk.mp4: skipped: its output exists\n"});
    // The new line, the carriage return and the escape character become one '?' each, while "[2J"
    // stays as ordinary text. Name and reason are both treated so, since either could split a log
    // line in two.
    QTest::newRow("log: control characters in names and reasons")
        << false << texts({"start|1|1|a\nb\rc\x1b[2J", "end|failed|0|line\nbreak"})
        << texts({"[1/1] a?b?c?[2J: started\n", "[1/1] a?b?c?[2J: failed after 00:00:00: line?break\n"});
    // Letters outside ASCII are no control characters and pass unchanged.
    QTest::newRow("log: Persian name")
        << false << texts({"start|1|1|سخنرانی.mp4"}) << texts({"[1/1] سخنرانی.mp4: started\n"});

    // [1/2] talk.mp4 is 14 characters; the first progress line is 43.
    QTest::newRow("terminal: one line rewritten")
        << true
        << texts({"start|1|2|talk.mp4", "progress|123|1.25|30", "progress|123|1.25|30", "progress|124|-|-",
                  "progress|1000|-|-", "end|encoded|5|"})
        << texts({"\r[1/2] talk.mp4", "\r[1/2] talk.mp4: 12.3%, 1.25x, 00:00:30 left", "",
                  "\r[1/2] talk.mp4: 12.4%{22 spaces}", "\r[1/2] talk.mp4: 100.0%",
                  "\r[1/2] talk.mp4: encoded in 00:00:05\n"});
    // Ctrl+Z: the status line says the run is paused, and goes back to the plain one after.
    QTest::newRow("terminal: paused")
        << true << texts({"start|1|2|talk.mp4", "progress|123|1.25|30", "pause|on", "pause|off"})
        << texts({"\r[1/2] talk.mp4", "\r[1/2] talk.mp4: 12.3%, 1.25x, 00:00:30 left",
                  "\rpaused: [1/2] talk.mp4: 12.3%, 1.25x, 00:00:30 left",
                  "\r[1/2] talk.mp4: 12.3%, 1.25x, 00:00:30 left{8 spaces}"});
    // With the 8 characters of "paused: " in front, the 14-character line would take 22 columns of
    // 20, so the last two characters of the name, "p4", are cut off.
    QTest::newRow("terminal: paused within the width")
        << true << texts({"width|20", "start|1|2|talk.mp4", "pause|on"})
        << texts({"", "\r[1/2] talk.mp4", "\rpaused: [1/2] talk.m"});
    // A log has no line to rewrite, so pausing and resuming are plain lines of their own, without
    // the file's place or name.
    QTest::newRow("log: paused") << false << texts({"start|1|2|talk.mp4", "pause|on", "pause|off"})
                                 << texts({"[1/2] talk.mp4: started\n", "paused\n", "resumed\n"});
    // The failed line is 37 characters and the one under it 43, so 6 blanks cover what would stay
    // visible of the old text. They stand before the new line, while the cursor is still on the
    // line to be covered.
    QTest::newRow("terminal: end shorter than the line it replaces")
        << true << texts({"start|1|2|talk.mp4", "progress|123|1.25|30", "end|failed|5|"})
        << texts({"\r[1/2] talk.mp4", "\r[1/2] talk.mp4: 12.3%, 1.25x, 00:00:30 left",
                  "\r[1/2] talk.mp4: failed after 00:00:05{6 spaces}\n"});
    // "stopped" is one letter longer than "failed", so the line is 38 characters and 5 blanks are
    // enough.
    QTest::newRow("terminal: a stop ends the line")
        << true << texts({"start|1|1|talk.mp4", "progress|123|1.25|30", "end|stopped|5|"})
        << texts({"\r[1/1] talk.mp4", "\r[1/1] talk.mp4: 12.3%, 1.25x, 00:00:30 left",
                  "\r[1/1] talk.mp4: stopped after 00:00:05{5 spaces}\n"});
    // The new line at the end of the first file resets the remembered length: "[2/2] b" is far
    // shorter than the line before it, yet gets no blanks. 10 permille is shown as 1.0%, since a
    // terminal gets one decimal instead of tenths.
    QTest::newRow("terminal: the next file starts on a clean line")
        << true << texts({"start|1|2|a long name", "progress|10|-|-", "end|encoded|1|", "start|2|2|b"})
        << texts({"\r[1/2] a long name", "\r[1/2] a long name: 1.0%",
                  "\r[1/2] a long name: encoded in 00:00:01\n", "\r[2/2] b"});
    // The cursor still stands behind "[1/2] a", so the skip begins with a new line instead of
    // overwriting it. The start after it has nothing to cover and needs no blanks.
    QTest::newRow("terminal: a skip goes below a line still shown")
        << true << texts({"start|1|2|a", "skip|2|2|b|its output exists", "start|2|2|c"})
        << texts({"\r[1/2] a", "\n[2/2] b: skipped: its output exists\n", "\r[2/2] c"});
    // The end has already closed its line, so here a leading new line would leave an empty row on
    // the screen.
    QTest::newRow("terminal: a skip after an ended file")
        << true << texts({"start|1|2|a", "end|encoded|1|", "skip|2|2|b|its output exists"})
        << texts({"\r[1/2] a", "\r[1/2] a: encoded in 00:00:01\n", "[2/2] b: skipped: its output exists\n"});
    // The written tenth is remembered for each job: the 10% of job 2 does not silence the 10% of
    // job 1, but its own 150 is silent. Ending job 2 leaves job 1 open, which can still fail under
    // its own name after job 3 has started.
    QTest::newRow("log: two jobs at once, each with its own lines")
        << false
        << texts({"start|1|3|a.mp4", "start#2|2|3|b.mp4", "progress#2|100|2|10", "progress|100|-|-",
                  "progress#2|150|2|9", "end#2|encoded|5|", "start#3|3|3|c.mp4", "end|failed|6|why"})
        << texts({"[1/3] a.mp4: started\n", "[2/3] b.mp4: started\n",
                  "[2/3] b.mp4: 10%, 2.00x, 00:00:10 left\n", "[1/3] a.mp4: 10%\n", "",
                  "[2/3] b.mp4: encoded in 00:00:05\n", "[3/3] c.mp4: started\n",
                  "[1/3] a.mp4: failed after 00:00:06: why\n"});
    // The batch's time left: (60 s x 3.1 + 30 s x 2.9 + 100 s not started) / (3.1 + 2.9) = 62 s. Each end
    // line takes the status line's place and a new one follows it; one job left has the line of one.
    QTest::newRow("terminal: one status line for two jobs")
        << true
        << texts({"start|3|10|a.mp4", "start#2|4|10|b.mp4", "progress|420|3.1|60", "queued|100",
                  "progress#2|100|2.9|30", "end|encoded|9|", "end#2|stopped|3|"})
        << texts(
               {"\r[3/10] a.mp4", "\r[3-4/10] a.mp4 0% | b.mp4 0%", "\r[3-4/10] a.mp4 42% 3.1x | b.mp4 0%",
                "", "\r[3-4/10] a.mp4 42% 3.1x | b.mp4 10% 2.9x | 00:01:02 left",
                "\r[3/10] a.mp4: encoded in 00:00:09{23 spaces}\n\r[4/10] b.mp4: 10.0%, 2.90x, 00:00:30 left",
                "\r[4/10] b.mp4: stopped after 00:00:03{5 spaces}\n"});
    // Names share what room the rest leaves: 29 of 30 columns, 17 of them taken by places and figures.
    QTest::newRow("terminal: cut to the width")
        << true << texts({"width|30", "start|1|2|a-very-long-name.mp4", "start#2|2|2|another-long-name.mp4"})
        << texts({"", "\r[1/2] a-very-long-name.mp4", "\r[1-2/2] a-ver~ 0% | anoth~ 0%"});
    // The terminal form replaces control characters too. A real new line would move the cursor
    // down, and the next carriage return would then rewrite only the lower half.
    QTest::newRow("terminal: a new line in a name cannot break the line")
        << true << texts({"start|1|1|a\nb", "progress|500|-|-"})
        << texts({"\r[1/1] a?b", "\r[1/1] a?b: 50.0%"});
}

void ProgressPrinterTest::printer()
{
    QFETCH(bool, terminal);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    // The loop reads both lists with one index, so a row with a missing text has to fail here,
    // before at() runs past the end.
    QCOMPARE(steps.size(), expected.size());

    // One printer serves the whole row, because the tenths, the line length and the width carry
    // over from step to step.
    ProgressPrinter printer(terminal);
    for (int i = 0; i < steps.size(); ++i) {
        // The split keeps empty fields, so "end|encoded|65|" gives four of them and f.at(3) is an
        // empty reason. Without the closing '|' that access would run past the end.
        const QStringList f = steps.at(i).split(QLatin1Char('|'));
        const QStringList named = f.at(0).split(QLatin1Char('#'));
        const QString step = named.at(0);
        // "progress#2" gives the name "progress" and job 2; a step without '#' belongs to job 1.
        const quint64 job = named.size() > 1 ? named.at(1).toULongLong() : 1;
        // The width and queued steps leave this null, which compares equal to the "" in the table.
        QString text;
        if (step == QLatin1String("start"))
            text = printer.start(job, f.at(1).toInt(), f.at(2).toInt(), f.at(3));
        else if (step == QLatin1String("progress"))
            text = printer.progress(job, f.at(1).toInt(), optionalSpeed(f.at(2)), optionalSeconds(f.at(3)));
        else if (step == QLatin1String("width"))
            printer.setWidth(f.at(1).toInt());
        else if (step == QLatin1String("queued"))
            printer.setQueuedSeconds(f.at(1).toLongLong());
        else if (step == QLatin1String("end"))
            text = printer.end(job,
                               f.at(1) == QLatin1String("encoded")   ? FileOutcome::Encoded
                               : f.at(1) == QLatin1String("stopped") ? FileOutcome::Stopped
                                                                     : FileOutcome::Failed,
                               f.at(2).toLongLong(), f.at(3));
        else if (step == QLatin1String("pause"))
            text = printer.paused(f.at(1) == QLatin1String("on"));
        else if (step == QLatin1String("skip"))
            text = printer.skipped(f.at(1).toInt(), f.at(2).toInt(), f.at(3), f.at(4));
        else
            QFAIL("unknown step");
        // The message names the step, as a row may have many. The three texts are filled in by one
        // arg() call, so a percent sign inside them, as in "12.3%", is not taken for a place to
        // fill.
        QVERIFY2(text == expected.at(i), qPrintable(QStringLiteral("step %1: %2\n   got: %3\nwanted: %4")
                                                        .arg(i)
                                                        .arg(steps.at(i), text, expected.at(i))));
    }
}

// The job, its place and its 65 seconds are the same for each row, so the rows differ only in the
// outcome and reason chosen for the end. The failures keep one form: "failed after", the time, a
// colon and the reason.
void ProgressPrinterTest::jobEnds_data()
{
    // How the run said the job ended, and the line that ends the file in a log.
    QTest::addColumn<EncodeRun::JobEnd>("end");
    QTest::addColumn<QString>("line");

    using End = EncodeRun::JobEnd;
    QTest::newRow("succeeded") << End::Succeeded << QStringLiteral("[2/3] talk.mp4: encoded in 00:01:05\n");
    QTest::newRow("stopped") << End::Stopped << QStringLiteral("[2/3] talk.mp4: stopped after 00:01:05\n");
    QTest::newRow("ffmpeg failed")
        << End::EncoderFailed
        << QStringLiteral(
               "[2/3] talk.mp4: failed after 00:01:05: ffmpeg failed; see the log beside the output\n");
    QTest::newRow("output incomplete")
        << End::OutputIncomplete
        << QStringLiteral("[2/3] talk.mp4: failed after 00:01:05: the output is "
                          "incomplete; see the log beside the output\n");
    QTest::newRow("output folder unavailable")
        << End::OutputFolderUnavailable
        << QStringLiteral(
               "[2/3] talk.mp4: failed after 00:01:05: the output folder is gone or cannot be written\n");
    QTest::newRow("ffmpeg not run")
        << End::ProcessError
        << QStringLiteral("[2/3] talk.mp4: failed after 00:01:05: ffmpeg could not be run\n");
    QTest::newRow("ffmpeg killed")
        << End::EncoderCrashed
        << QStringLiteral("[2/3] talk.mp4: failed after 00:01:05: ffmpeg ended unexpectedly (killed or "
                          "crashed); see the log\n");
    QTest::newRow("disk full")
        << End::DiskFull
        << QStringLiteral("[2/3] talk.mp4: failed after 00:01:05: the output folder's disk is full\n");
    QTest::newRow("loudness not measured")
        << End::LoudnessUnmeasured
        << QStringLiteral(
               "[2/3] talk.mp4: failed after 00:01:05: the sound's loudness could not be measured; "
               "see the log beside the output\n");
}

void ProgressPrinterTest::jobEnds()
{
    QFETCH(EncodeRun::JobEnd, end);
    QFETCH(QString, line);

    ProgressPrinter printer(false);
    // The returned start line is not looked at, but the call is needed: end() gets only the job
    // number, and takes "[2/3] talk.mp4" from what start() was told. Number 7 differs from the
    // place 2, so a mix-up of the two would show.
    printer.start(7, 2, 3, QStringLiteral("talk.mp4"));
    const JobOutcome outcome = jobOutcome(end);
    QCOMPARE(printer.end(7, outcome.outcome, 65, outcome.reason), line);
}

void ProgressPrinterTest::summary_data()
{
    QTest::addColumn<int>("encoded");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("rejected");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<int>("stopped");
    // The rows cast their seconds with qint64() because Qt Test checks a value's type against its
    // column, and a plain int would be refused at run time.
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");

    // The total is the sum of the counts, 3 + 1 + 2 + 4 + 0 = 10, and 754 seconds are 12 minutes
    // and 34 seconds.
    QTest::newRow("mixed") << 3 << 1 << 2 << 4 << 0 << qint64(754)
                           << "3 encoded, 1 failed, 2 rejected, 4 skipped of 10 files in 00:12:34\n";
    // One file in total takes the singular "file"; zero takes the plural, as the next row shows.
    QTest::newRow("one file") << 1 << 0 << 0 << 0 << 0 << qint64(5)
                              << "1 encoded, 0 failed, 0 rejected, 0 skipped of 1 file in 00:00:05\n";
    QTest::newRow("nothing") << 0 << 0 << 0 << 0 << 0 << qint64(0)
                             << "0 encoded, 0 failed, 0 rejected, 0 skipped of 0 files in 00:00:00\n";
    QTest::newRow("only rejected") << 0 << 0 << 2 << 0 << 0 << qint64(1)
                                   << "0 encoded, 0 failed, 2 rejected, 0 skipped of 2 files in 00:00:01\n";
    // Hours are not folded into days: 90061 = 25 x 3600 + 61, so the text is 25:01:01.
    QTest::newRow("longer than a day")
        << 40 << 0 << 0 << 0 << 0 << qint64(90061)
        << "40 encoded, 0 failed, 0 rejected, 0 skipped of 40 files in 25:01:01\n";
    // Stopped files are named only when there are some, after the skipped ones, and they count in
    // the total: 1 + 1 + 3 = 5.
    QTest::newRow("stopped")
        << 1 << 0 << 1 << 0 << 3 << qint64(9)
        << "1 encoded, 0 failed, 1 rejected, 0 skipped, 3 stopped of 5 files in 00:00:09\n";
}

void ProgressPrinterTest::summary()
{
    QFETCH(int, encoded);
    QFETCH(int, failed);
    QFETCH(int, rejected);
    QFETCH(int, skipped);
    QFETCH(int, stopped);
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    // The fields are set by name, so the order of the table's columns need not follow that of the
    // struct.
    RunCounts counts;
    counts.encoded = encoded;
    counts.failed = failed;
    counts.rejected = rejected;
    counts.skipped = skipped;
    counts.stopped = stopped;
    QCOMPARE(summaryText(counts, seconds), expected);
}

void ProgressPrinterTest::elapsed_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("under a minute") << qint64(59) << "00:00:59";
    QTest::newRow("an hour") << qint64(3600) << "01:00:00";
    QTest::newRow("last second of a day") << qint64(86399) << "23:59:59";
    // The hours field has at least two digits but grows when needed: 360000 / 3600 = 100.
    QTest::newRow("a hundred hours") << qint64(360000) << "100:00:00";
    // A time below zero is shown as zero, without a minus sign in any field.
    QTest::newRow("negative") << qint64(-5) << "00:00:00";
}

void ProgressPrinterTest::elapsed()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    QCOMPARE(clockText(seconds), expected);
}

void ProgressPrinterTest::printable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "talk.mp4"
                           << "talk.mp4";
    QTest::newRow("line breaks and tab") << "a\nb\rc\td"
                                         << "a?b?c?d";
    // The escape character alone is replaced. Without it the rest is plain text that no longer
    // changes the colour.
    QTest::newRow("escape sequence") << "\x1b[31mred"
                                     << "?[31mred";
    // The blank after \x7f ends the hex escape in the source; "\x7fb" would be read as one longer
    // number. It therefore appears in the expected text as well.
    QTest::newRow("delete and a C1 control") << QStringLiteral("a\x7f b\u0085c") << "a? b?c";
    // The zero-width non-joiner is part of Persian spelling, not a control.
    QTest::newRow("Persian with a non-joiner")
        << QStringLiteral("می\u200cروم") << QStringLiteral("می\u200cروم");
}

void ProgressPrinterTest::printable()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(printableText(text), expected);
}

// No note gives an empty text. With both, the shorter output comes first and "; " joins the two.
void ProgressPrinterTest::notes_data()
{
    QTest::addColumn<bool>("shorter");
    QTest::addColumn<bool>("colour");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << false << false << QString();
    QTest::newRow("shorter") << true << false << QStringLiteral("the output is shorter than the input");
    QTest::newRow("colours kept")
        << false << true
        << QStringLiteral("the HDR colours were kept as they are: this ffmpeg has no zscale filter");
    QTest::newRow("both") << true << true
                          << QStringLiteral(
                                 "the output is shorter than the input; the HDR colours were kept as "
                                 "they are: this ffmpeg has no zscale filter");
}

void ProgressPrinterTest::notes()
{
    QFETCH(bool, shorter);
    QFETCH(bool, colour);
    QFETCH(QString, text);
    JobNotes notes;
    notes.outputShorter = shorter;
    notes.colourNotMapped = colour;
    QCOMPARE(jobNoteText(notes), text);
}

// This main starts a core application without a window system, so the tests need no display.
QTEST_GUILESS_MAIN(ProgressPrinterTest)
#include "tst_progressprinter.moc"
