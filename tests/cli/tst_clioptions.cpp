/*
 * Checks how the command-line program reads its arguments and settings file, and the texts it
 * prints. The table-driven tests write a row's settings to a fresh file, load the defaults from
 * it, and pass these to the parser or the help text. Parsed settings are flattened into one line
 * of key=value fields and compared with an expected line built from the built-in values plus the
 * row's changes. Placeholders such as @out stand for paths in a temporary folder that initTestCase
 * has to fill first. Further tests compare the help with the parser and with the manual page.
 */
#include "cli/clioptions.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Contents with embedded NUL bytes, taken whole.
template <int N> QByteArray bytes(const char (&text)[N]) { return QByteArray(text, N - 1); }

QString flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

// Every encoding setting in one line, so that a row states all of them and a stray change to any shows.
QString describe(const EncodeSettings &e, bool idle)
{
    // Each single arg() fills the lowest marker still open, so the calls must stay in the order of
    // the markers. The field names before the equals signs are the keys that builtInWith() looks
    // for.
    return QStringLiteral("test=%1 mono=%2 idle=%3 boost=%4 audio=%5 video=%6 index=%7 rate=%8 loud=%9")
               .arg(flag(e.testMode), flag(e.mono), flag(idle))
               .arg(e.volumeBoost)
               .arg(e.audioQuality)
               .arg(e.videoQuality)
               .arg(e.resolutionIndex)
               .arg(e.frameRate)
               .arg(flag(e.loudness)) +
           QStringLiteral(" lufs=%1").arg(e.lufs);
}

QString describe(const CliOptions &o)
{
    // The inputs are joined with a bar, so three files read as a|b|c. All four values are given to
    // one arg() call, which never looks for markers inside a text it has just inserted, so a
    // percent sign in a file name does no harm. The output folder and the job count are not part
    // of this line; parse() and jobs() check those.
    return describe(o.encode, o.idle) + QStringLiteral(" skip=%1 print=%2 nul=%3 inputs=%4")
                                            .arg(flag(o.skipExisting), flag(o.printCommands),
                                                 flag(o.nulTerminated), o.inputs.join(QLatin1Char('|')));
}

// The expected result when neither the settings file nor the command line changes anything. The
// index counts steps of 64 down from 1920, so 14 means a longest side of 1920 - 14 * 64 = 1024,
// the default that the help rows expect.
const QString builtIn =
    QStringLiteral("test=0 mono=1 idle=0 boost=0 audio=14 video=14 index=14 rate=24 loud=0 lufs=-16");

// The built-in settings with the given changes, for rows that differ from them in one or two places.
QString builtInWith(const char *changes)
{
    // Splitting at single spaces and joining the same way keeps the order of the fields, which the
    // comparison with describe() depends on.
    QStringList fields = builtIn.split(QLatin1Char(' '));
    const QStringList changed = QString::fromUtf8(changes).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &change : changed) {
        // The key is kept with its equals sign, so a field is matched by its whole name. For the
        // change lufs=-20 the key is lufs= and the field lufs=-16 is replaced. A change whose key
        // is in no field alters nothing, so keys must be spelled as describe() writes them.
        const QString key = change.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
        for (QString &field : fields) {
            if (field.startsWith(key))
                field = change;
        }
    }
    return fields.join(QLatin1Char(' '));
}

// Builds the line that describe() gives for a whole set of options, so the order here, settings,
// flags, then inputs, has to follow that function. The flags default to all off, as only a few
// rows turn one on.
QString run(const char *changes, const char *inputs, const char *flags = "skip=0 print=0 nul=0")
{
    return builtInWith(changes) + QLatin1Char(' ') + QString::fromUtf8(flags) + QStringLiteral(" inputs=") +
           QString::fromUtf8(inputs);
}

} // namespace

// Qt Test runs the private slots as tests, initTestCase() first. A slot ending in _data is not a
// test itself: it fills the table for the slot of the same name, which then runs once for each
// row. Helpers therefore stay outside the slots section.
class CliOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void manPageIsTrue();

    void parse_data();
    void parse();
    void defaults_data();
    void defaults();
    void defaultsOnlyRead();
    void help_data();
    void help();
    void helpOptionsAreAccepted();
    void version();
    void usageError();
    void jobs_data();
    void jobs();

private:
    QString expand(QString text) const;
    QString writeIni(const QByteArray &contents);

    // Lives as long as the test object and removes the folder with everything in it when
    // destroyed.
    QTemporaryDir dir;
    // Number of the last settings file named by writeIni(); it only grows, so no path is used
    // twice.
    int iniFiles = 0;
};

// Creates what the placeholders stand for. It has to succeed before any row is run, since the
// parser checks that the output folder exists and is a folder.
void CliOptionsTest::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("out")));
    QFile file(dir.filePath(QStringLiteral("plain")));
    // Opening for writing is enough to create the file; it stays empty and is closed at the end of
    // the function.
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// @out: an existing folder; @missing: a path that does not exist; @file: an existing file, not a folder.
QString CliOptionsTest::expand(QString text) const
{
    // The text is taken by value, so the caller's string is left as it was. The folder named gone
    // is not created by any test, which is what makes @missing a path that does not exist.
    return text.replace(QLatin1String("@out"), dir.filePath(QStringLiteral("out")))
        .replace(QLatin1String("@missing"), dir.filePath(QStringLiteral("gone")))
        .replace(QLatin1String("@file"), dir.filePath(QStringLiteral("plain")));
}

// A null text: no settings file at all. Each call has a file of its own: QSettings keeps what it read of a
// file for the whole process and reads it again only when its size or time changed, which two rows written
// within the same millisecond may not show.
QString CliOptionsTest::writeIni(const QByteArray &contents)
{
    const QString path = dir.filePath(QStringLiteral("ZorvEncoder-%1.ini").arg(++iniFiles));
    // Null and empty differ here: QByteArray() writes no file and returns a path where nothing is,
    // while QByteArray("") creates a file of no bytes.
    if (!contents.isNull()) {
        QFile file(path);
        // An empty path tells the caller that writing failed. The callers check for it with
        // QVERIFY, so a full disk fails the test instead of looking like a missing settings file.
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            return QString();
    }
    return path;
}

// Each row gives the settings file, the arguments, the action the parser must choose and the text
// to compare. For a run the text is the line of settings, for a usage error the message; help and
// version leave it empty.
void CliOptionsTest::parse_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("expected"); // describe() of the options, or the usage error

    // The table holds the actions as plain int, and parse() casts the parser's result in the same
    // way before comparing.
    const int runs = static_cast<int>(CliParseResult::Action::Run);
    const int usage = static_cast<int>(CliParseResult::Action::Usage);
    const int help = static_cast<int>(CliParseResult::Action::Help);
    const int version = static_cast<int>(CliParseResult::Action::Version);
    const QByteArray none;
    // Splits at every space and keeps empty parts, so an argument that is empty or contains a
    // space cannot be written this way. Rows that need one build their list themselves, as
    // badValue does.
    const auto args = [](const char *line) {
        return QString::fromUtf8(line).split(QLatin1Char(' '));
    };

    QTest::newRow("built-in defaults") << none << args("-o @out a.mp4") << runs << run("", "a.mp4");

    // Each setting, its opposite, and the last of the two winning.
    QTest::newRow("--test") << none << args("--test -o @out a") << runs << run("test=1", "a");
    // The expected line has no change at all: the later switch has to bring the setting back to
    // its built-in value, not merely be accepted.
    QTest::newRow("--no-test after --test")
        << none << args("--test --no-test -o @out a") << runs << run("", "a");
    QTest::newRow("--test after --no-test")
        << none << args("--no-test --test -o @out a") << runs << run("test=1", "a");
    QTest::newRow("--stereo") << none << args("--stereo -o @out a") << runs << run("mono=0", "a");
    QTest::newRow("--mono after --stereo")
        << none << args("--stereo --mono -o @out a") << runs << run("", "a");
    QTest::newRow("--idle") << none << args("--idle -o @out a") << runs << run("idle=1", "a");
    QTest::newRow("--no-idle after --idle")
        << none << args("--idle --no-idle -o @out a") << runs << run("", "a");
    QTest::newRow("--volume-boost") << none << args("--volume-boost 200 -o @out a") << runs
                                    << run("boost=200", "a");
    QTest::newRow("--volume-boost=") << none << args("--volume-boost=35 -o @out a") << runs
                                     << run("boost=35", "a");
    // Zero has to count as a value that was given. If it were taken as not set, the 90 before it
    // would remain.
    QTest::newRow("--volume-boost 0 after 90")
        << none << args("--volume-boost 90 --volume-boost=0 -o @out a") << runs << run("boost=0", "a");
    QTest::newRow("plus sign") << none << args("--volume-boost +150 -o @out a") << runs
                               << run("boost=150", "a");
    // The zeros in front do not make the number octal or invalid; 007 is 7.
    QTest::newRow("leading zeros") << none << args("--volume-boost 007 -o @out a") << runs
                                   << run("boost=7", "a");
    QTest::newRow("--audio-quality 0")
        << none << args("--audio-quality 0 -o @out a") << runs << run("audio=0", "a");
    QTest::newRow("--audio-quality=20")
        << none << args("--audio-quality=20 -o @out a") << runs << run("audio=20", "a");
    QTest::newRow("--video-quality 3")
        << none << args("--video-quality 3 -o @out a") << runs << run("video=3", "a");
    QTest::newRow("--video-quality=20")
        << none << args("--video-quality=20 -o @out a") << runs << run("video=20", "a");
    // The option takes pixels but the setting stores an index: (1920 - 640) / 64 = 20, the
    // smallest picture and the highest index.
    QTest::newRow("--max-side 640") << none << args("--max-side 640 -o @out a") << runs
                                    << run("index=20", "a");
    QTest::newRow("--max-side 1920") << none << args("--max-side 1920 -o @out a") << runs
                                     << run("index=0", "a");
    // (1920 - 1280) / 64 = 10, halfway along the range of the index.
    QTest::newRow("--max-side=1280") << none << args("--max-side=1280 -o @out a") << runs
                                     << run("index=10", "a");
    QTest::newRow("--frame-rate 10") << none << args("--frame-rate 10 -o @out a") << runs
                                     << run("rate=10", "a");
    QTest::newRow("--frame-rate=15") << none << args("--frame-rate=15 -o @out a") << runs
                                     << run("rate=15", "a");
    // Every setting differs from its built-in value except the loudness pair, so a value stored in
    // the wrong field would show. The side of 1856 is one step below 1920, hence index 1.
    QTest::newRow("all at once")
        << none
        << args("--test --stereo --idle --volume-boost 5 --audio-quality 6 --video-quality 7 --max-side 1856 "
                "--frame-rate 11 -o @out a")
        << runs << run("test=1 mono=0 idle=1 boost=5 audio=6 video=7 index=1 rate=11", "a");

    QTest::newRow("--loudness") << none << args("--loudness -o @out a") << runs << run("loud=1", "a");
    QTest::newRow("--no-loudness after --loudness")
        << none << args("--loudness --no-loudness -o @out a") << runs << run("", "a");
    // The value starts with a dash and must still be taken as the number for --lufs, not as an
    // option of its own.
    QTest::newRow("--lufs") << none << args("--loudness --lufs -20 -o @out a") << runs
                            << run("loud=1 lufs=-20", "a");
    // Covers both ends in one row: a refused -24 would make the whole line a usage error, and the
    // later -10 is the one that counts.
    QTest::newRow("--lufs=, ends of the range")
        << none << args("--lufs=-24 --lufs=-10 -o @out a") << runs << run("lufs=-10", "a");
    // Turning loudness off leaves the stored target alone, so -18 is still expected although the
    // switch is off.
    QTest::newRow("settings file loudness, turned off")
        << QByteArray("[conf]\nloud=true\nlufs=-18\n") << args("--no-loudness -o @out a") << runs
        << run("lufs=-18", "a");

    QTest::newRow("--skip-existing") << none << args("--skip-existing -o @out a") << runs
                                     << run("", "a", "skip=1 print=0 nul=0");
    QTest::newRow("--print-commands")
        << none << args("--print-commands -o @out a") << runs << run("", "a", "skip=0 print=1 nul=0");
    QTest::newRow("-0") << none << args("-0 --print-commands -o @out a") << runs
                        << run("", "a", "skip=0 print=1 nul=1");

    // Where the output folder and the inputs may stand.
    QTest::newRow("--output") << none << args("--output @out a") << runs << run("", "a");
    QTest::newRow("--output=") << none << args("--output=@out a") << runs << run("", "a");
    QTest::newRow("-o joined") << none << args("-o@out a") << runs << run("", "a");
    // The folder in the first -o does not exist, yet no error is expected: only the folder that
    // wins is checked.
    QTest::newRow("last -o wins") << none << args("-o @missing -o @out a") << runs << run("", "a");
    QTest::newRow("options after the files")
        << none << args("a b -o @out --test c") << runs << run("test=1", "a|b|c");
    // Behind the double dash the word is a file name, so the expected line keeps test=0 and lists
    // --test as an input.
    QTest::newRow("-- then a file named --test")
        << none << args("-o @out -- --test") << runs << run("", "--test");
    // Only the first double dash ends the options. What follows is taken as it stands, including
    // -o and a second double dash, so this gives four inputs.
    QTest::newRow("-- then -o and a second --")
        << none << args("-o @out -- -o x -- y") << runs << run("", "-o|x|--|y");
    QTest::newRow("lone dash is a file") << none << args("-o @out -") << runs << run("", "-");
    QTest::newRow("equals sign in a file name")
        << none << args("-o @out a=b.mp4") << runs << run("", "a=b.mp4");
    QTest::newRow("Persian names") << none << args("-o @out سخنرانی.mp4 پوشه/") << runs
                                   << run("", "سخنرانی.mp4|پوشه/");

    // The settings file gives the starting values, the command line changes them.
    const QByteArray stored = "[conf]\ntest=true\nmono=false\nidle=true\nauda=50\nvrez=2\nrate=12\n";
    // The file's keys have names of their own: auda is the boost, vrez the index of the side.
    // Qualities, which this file does not mention, stay at the built-in 14.
    QTest::newRow("settings file") << stored << args("-o @out a") << runs
                                   << run("test=1 mono=0 idle=1 boost=50 index=2 rate=12", "a");
    // Each switch is given in the form opposite to the stored one, so only the index and the rate,
    // which the command line leaves alone, still differ from the built-in line.
    QTest::newRow("settings file, turned off")
        << stored << args("--no-test --mono --no-idle --volume-boost 0 -o @out a") << runs
        << run("index=2 rate=12", "a");
    QTest::newRow("settings file, replaced values")
        << stored << args("--max-side 640 --frame-rate 24 -o @out a") << runs
        << run("test=1 mono=0 idle=1 boost=50 index=20 rate=24", "a");
    // A stored value outside its range is moved to the nearest end, 99 to 20 and 3 to 10. The same
    // numbers on the command line would be usage errors.
    QTest::newRow("settings file out of range") << QByteArray("[conf]\nvidq=99\nrate=3\n")
                                                << args("-o @out a") << runs << run("video=20 rate=10", "a");

    // Help and version stop the parse where they stand.
    QTest::newRow("--help") << none << args("--help") << help << QString();
    // There is no output folder here, which would otherwise be an error; the help request has to
    // come before that check.
    QTest::newRow("--help with other options") << none << args("--test a --help") << help << QString();
    // The bad rate behind --help must never be looked at. Two rows further on the order is
    // reversed, and there the error comes first.
    QTest::newRow("--help before a bad value") << none << args("--help --frame-rate 99") << help << QString();
    QTest::newRow("--version") << none << args("--version") << version << QString();
    QTest::newRow("--help after a bad value")
        << none << args("--frame-rate 99 --help") << usage
        << "option '--frame-rate' takes a whole number from 10 to 24, not '99'";
    QTest::newRow("--help with a value")
        << none << args("--help=all") << usage << "option '--help' takes no value";

    // Usage errors.
    QTest::newRow("unknown option") << none << args("--fast -o @out a") << usage << "unknown option '--fast'";
    QTest::newRow("unknown short option") << none << args("-x -o @out a") << usage << "unknown option '-x'";
    QTest::newRow("letter case counts")
        << none << args("--Test -o @out a") << usage << "unknown option '--Test'";
    // The message names the option without its value, so the part from the equals sign on must be
    // cut off before the name is reported.
    QTest::newRow("unknown option with a value")
        << none << args("--speed=fast -o @out a") << usage << "unknown option '--speed'";
    QTest::newRow("value for a switch")
        << none << args("--test=yes -o @out a") << usage << "option '--test' takes no value";
    QTest::newRow("value for an off form")
        << none << args("--no-idle=1 -o @out a") << usage << "option '--no-idle' takes no value";

    // Adds a row for an option followed by a value it must refuse. The value goes into the list as
    // an argument of its own, so an empty text or one with a space reaches the parser intact, and
    // the message must quote it unchanged.
    const auto badValue = [&](const char *name, const char *option, const char *text, const char *range) {
        const QString value = QString::fromUtf8(text);
        QTest::newRow(name) << none << (QStringList{QString::fromUtf8(option), value} + args("-o @out a"))
                            << usage
                            << QStringLiteral("option '%1' takes %2, not '%3'")
                                   .arg(QString::fromUtf8(option), QString::fromUtf8(range), value);
    };
    // These phrases stand in the middle of the expected message, so they must match the parser's
    // wording to the letter.
    const char *percent = "a whole number from 0 to 200";
    const char *quality = "a whole number from 0 to 20";
    const char *side = "a multiple of 64 from 640 to 1920";
    const char *rate = "a whole number from 10 to 24";
    badValue("boost above", "--volume-boost", "201", percent);
    badValue("boost below", "--volume-boost", "-1", percent);
    badValue("boost text", "--volume-boost", "abc", percent);
    badValue("boost empty", "--volume-boost", "", percent);
    // Only plain decimal digits count, so neither an exponent nor, in the next row, a hexadecimal
    // prefix is accepted, although both would give a number in the range.
    badValue("boost exponent", "--volume-boost", "1e2", percent);
    badValue("boost hexadecimal", "--volume-boost", "0x10", percent);
    badValue("boost leading space", "--volume-boost", " 5", percent);
    badValue("boost trailing space", "--volume-boost", "5 ", percent);
    // Too large for a 32-bit int: it must be refused as text, not wrapped round or cut to a value
    // that might fall within the range.
    badValue("boost beyond int", "--volume-boost", "99999999999", percent);
    badValue("boost sign only", "--volume-boost", "-", percent);
    badValue("boost Persian digits", "--volume-boost", "۵۰", percent);
    // The word after an option that needs a value is taken as that value whatever it looks like,
    // so the message quotes --test instead of saying that the value is missing.
    badValue("boost is the next option", "--volume-boost", "--test", percent);
    badValue("audio above", "--audio-quality", "21", quality);
    badValue("audio below", "--audio-quality", "-1", quality);
    badValue("video above", "--video-quality", "21", quality);
    badValue("video fraction", "--video-quality", "7.5", quality);
    // Within the limits, but 1000 = 15 * 64 + 40, so it is not on a step. The next two rows are
    // multiples of 64, 9 * 64 and 31 * 64, that lie outside the limits.
    badValue("side not a multiple of 64", "--max-side", "1000", side);
    badValue("side below", "--max-side", "576", side);
    badValue("side above", "--max-side", "1984", side);
    // 14 is a valid index in the settings file, but the command line speaks in pixels only.
    badValue("side as an index", "--max-side", "14", side);
    badValue("side text", "--max-side", "hd", side);
    badValue("rate below", "--frame-rate", "9", rate);
    badValue("rate above", "--frame-rate", "25", rate);
    badValue("rate with a unit", "--frame-rate", "24fps", rate);
    const char *lufs = "a whole number from -24 to -10";
    badValue("lufs too quiet", "--lufs", "-25", lufs);
    badValue("lufs too loud", "--lufs", "-9", lufs);
    // A positive 16 is not quietly read as -16.
    badValue("lufs without its sign", "--lufs", "16", lufs);
    badValue("lufs fraction", "--lufs", "-16.5", lufs);
    badValue("lufs with a unit", "--lufs", "-16LUFS", lufs);
    // With an equals sign the value is there but empty, so the message says what the option takes.
    // A value missing at the end of the line, as in the next row, has a different message.
    QTest::newRow("empty value after =")
        << none << args("--audio-quality= -o @out a") << usage
        << QStringLiteral("option '--audio-quality' takes %1, not ''").arg(QString::fromUtf8(quality));
    QTest::newRow("value missing at the end")
        << none << args("-o @out a --frame-rate") << usage
        << QStringLiteral("option '--frame-rate' needs a value: %1").arg(QString::fromUtf8(rate));
    QTest::newRow("folder missing at the end")
        << none << args("a -o") << usage << "option '-o' needs a value: a folder";
    QTest::newRow("no -o") << none << args("a b") << usage << "no output folder: give one with -o FOLDER";
    // The double dash turns -o and the folder into two input names, so there are inputs but no
    // output folder.
    QTest::newRow("no -o, after --") << none << args("-- -o @out") << usage
                                     << "no output folder: give one with -o FOLDER";
    QTest::newRow("no files") << none << args("-o @out") << usage << "no input files or folders";
    QTest::newRow("no files after --") << none << args("-o @out --") << usage << "no input files or folders";
    // Both the folder and the inputs are missing here, and the folder is reported first. The list
    // is made directly because splitting an empty text would give one empty argument, not none.
    QTest::newRow("nothing at all") << none << QStringList() << usage
                                    << "no output folder: give one with -o FOLDER";
    // The placeholder in the message is expanded by parse() as well, so the real path is compared.
    QTest::newRow("output folder does not exist")
        << none << args("-o @missing a") << usage << "output folder '@missing' does not exist";
    QTest::newRow("output folder empty")
        << none << args("--output= a") << usage << "output folder '' does not exist";
    QTest::newRow("output is a file")
        << none << args("-o @file a") << usage << "output '@file' is not a folder";
    QTest::newRow("-0 without --print-commands")
        << none << args("-0 -o @out a") << usage << "option '-0' only applies with --print-commands";
}

// Runs one row through the same two steps for all actions, loading the defaults and then parsing,
// and after that checks only what the action makes meaningful.
void CliOptionsTest::parse()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, expected);

    const QString iniPath = writeIni(ini);
    QVERIFY(!iniPath.isEmpty());
    for (QString &argument : arguments)
        argument = expand(argument);

    // The defaults are the parser's starting values, which is how a row with a settings file shows
    // which of the two sources wins.
    const CliParseResult result = parseCommandLine(arguments, loadDefaults(iniPath));
    QCOMPARE(static_cast<int>(result.action), action);
    if (result.action == CliParseResult::Action::Usage) {
        QCOMPARE(result.error, expand(expected));
    } else {
        // A result other than a usage error must not carry a message; if it does, the message is
        // printed with the failure.
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        if (result.action == CliParseResult::Action::Run) {
            QCOMPARE(describe(result.options), expected);
            // The line of settings does not contain the output folder, so it is compared here.
            // Every row that runs uses @out, also the one that names a missing folder first.
            QCOMPARE(result.options.outputFolder, expand(QStringLiteral("@out")));
        }
    }
}

// These rows look at the settings file alone, with no arguments that could cover up a wrong
// default.
void CliOptionsTest::defaults_data()
{
    QTest::addColumn<QByteArray>("ini"); // null: no settings file
    QTest::addColumn<QString>("expected");

    QTest::newRow("no settings file") << QByteArray() << builtIn;
    // Not the same case as the row above: here the file exists and has no bytes, there it does not
    // exist.
    QTest::newRow("empty settings file") << QByteArray("") << builtIn;
    QTest::newRow("every value in range")
        << QByteArray(
               "[conf]\ntest=true\nmono=false\nidle=true\nauda=50\naudq=3\nvidq=19\nvrez=20\nrate=12\n")
        << "test=1 mono=0 idle=1 boost=50 audio=3 video=19 index=20 rate=12 loud=0 lufs=-16";
    QTest::newRow("loudness and its target")
        << QByteArray("[conf]\nloud=true\nlufs=-23\n") << builtInWith("loud=1 lufs=-23");
    // The word yes turns loudness on, while -99 is moved to the quiet end of the range, -24.
    QTest::newRow("loudness target out of range")
        << QByteArray("[conf]\nloud=yes\nlufs=-99\n") << builtInWith("loud=1 lufs=-24");
    QTest::newRow("ends of the ranges") << QByteArray("[conf]\nauda=200\naudq=0\nvidq=20\nvrez=0\nrate=10\n")
                                        << builtInWith("boost=200 audio=0 video=20 index=0 rate=10");

    // Out of range: the nearest end, as the window's controls show it.
    QTest::newRow("above") << QByteArray("[conf]\nauda=500\naudq=99\nvidq=30\nvrez=40\nrate=60\n")
                           << builtInWith("boost=200 audio=20 video=20 index=20 rate=24");
    // Each value lies below its range and is raised to the lowest allowed: 0 for the boost, the
    // qualities and the index, 10 for the rate.
    QTest::newRow("below") << QByteArray("[conf]\nauda=-1\naudq=-3\nvidq=-5\nvrez=-1\nrate=5\n")
                           << builtInWith("boost=0 audio=0 video=0 index=0 rate=10");
    // What is not a number takes the key's default, never its lowest value.
    QTest::newRow("texts") << QByteArray("[conf]\nvidq=abc\nvrez=high\nrate=fast\nauda=loud\n") << builtIn;
    // true, 1, yes and on are yes; false, 0, no and off are no (any letter case); anything else, an empty
    // text too, takes the key's default.
    QTest::newRow("test yes") << QByteArray("[conf]\ntest=yes\n") << builtInWith("test=1");
    QTest::newRow("test 1") << QByteArray("[conf]\ntest=1\n") << builtInWith("test=1");
    // The built-in value of idle is off already, so this row shows that no is accepted without
    // turning it on. The mono rows below, whose default is on, show that a false value really
    // switches off.
    QTest::newRow("idle no") << QByteArray("[conf]\nidle=no\n") << builtIn;
    QTest::newRow("mono 0") << QByteArray("[conf]\nmono=0\n") << builtInWith("mono=0");
    QTest::newRow("mono FALSE") << QByteArray("[conf]\nmono=FALSE\n") << builtInWith("mono=0");
    // An empty value must not count as false: mono stays on, as it is by default.
    QTest::newRow("mono empty") << QByteArray("[conf]\nmono=\n") << builtIn;
    // Keys outside the conf section are not the program's; junk gives the defaults.
    QTest::newRow("no conf section") << QByteArray("vidq=3\ntest=true\n") << builtIn;
    // The key is spelled correctly but stands under another section, so it must have no effect.
    QTest::newRow("other section") << QByteArray("[General]\ntest=true\n") << builtIn;
    // The first byte is NUL, so a QByteArray made from the plain literal would be empty and test
    // nothing. bytes() passes the length along and keeps the whole text.
    QTest::newRow("binary junk") << bytes("\x00\xff\xfe\x01[\x02\n=\x7f\x80]\r\n\x00\x00\x1b[31m") << builtIn;
    QTest::newRow("junk in the section")
        << bytes("[conf]\nvidq=\xff\xfe\x00\x01\nrate=\x80\x81\n") << builtIn;
    // The carriage return must not become part of a value: a rate read as 15 with a stray
    // character would not be a number and would fall back to 24.
    QTest::newRow("Windows line ends")
        << QByteArray("[conf]\r\ntest=true\r\nrate=15\r\n") << builtInWith("test=1 rate=15");
}

// Uses the form of describe() that takes the encoding settings and the idle flag separately, since
// defaults have no inputs or run flags to show.
void CliOptionsTest::defaults()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, expected);
    const QString path = writeIni(ini);
    QVERIFY(!path.isEmpty());
    const CliDefaults defaults = loadDefaults(path);
    QCOMPARE(describe(defaults.encode, defaults.idle), expected);
}

// Loading must leave the user's file exactly as it was, and must not create one where there is
// none.
void CliOptionsTest::defaultsOnlyRead()
{
    // Values the window would correct on its next write, and text it would not keep: all must stay.
    const QByteArray contents = "; kept as typed\n[conf]\nvidq = 99\nrate=fast\n\n[other]\nx=1\n";
    const QString path = writeIni(contents);
    QVERIFY(!path.isEmpty());
    // The result is not used: the call is made only for what it might do to the file.
    loadDefaults(path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compares every byte, so a changed space, a lost comment or a reordered section would show,
    // not only a changed value.
    QCOMPARE(file.readAll(), contents);

    const QString absent = dir.filePath(QStringLiteral("absent.ini"));
    loadDefaults(absent);
    // QSettings can write a file for a path that had none, so the path is checked again after
    // loading.
    QVERIFY(!QFileInfo::exists(absent));

    // A folder where the file should be is no settings file.
    const QString folder = dir.filePath(QStringLiteral("out"));
    // The path exists but cannot be read as a file; the built-in values are expected, with no
    // error.
    const CliDefaults fromFolder = loadDefaults(folder);
    QCOMPARE(describe(fromFolder.encode, fromFolder.idle), builtIn);
}

// Each option is checked with the built-in defaults and with stored ones, since the help shows the
// value that would be used now, not a fixed one. The switches have no range, so that column is
// left empty for them.
void CliOptionsTest::help_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("option"); // the start of its line
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("shown"); // the default the line must end with

    const QByteArray none;
    const QByteArray stored =
        "[conf]\ntest=true\nmono=false\nidle=true\nauda=50\naudq=3\nvidq=19\nvrez=2\nrate=12\n";
    // The space or semicolon at the end closes the number: 0 to 20; cannot match inside 0 to 200.
    const QString percent = QStringLiteral(", 0 to 200 ");
    const QString quality = QStringLiteral(", 0 to 20;");
    const QString side = QStringLiteral(", 640 to 1920 in steps of 64 ");
    const QString rate = QStringLiteral(", 10 to 24 ");

    QTest::newRow("test, built in") << none << "--test, --no-test" << QString() << "--no-test";
    QTest::newRow("test, stored") << stored << "--test, --no-test" << QString() << "--test";
    QTest::newRow("mono, built in") << none << "--mono, --stereo" << QString() << "--mono";
    QTest::newRow("mono, stored") << stored << "--mono, --stereo" << QString() << "--stereo";
    QTest::newRow("idle, built in") << none << "--idle, --no-idle" << QString() << "--no-idle";
    QTest::newRow("idle, stored") << stored << "--idle, --no-idle" << QString() << "--idle";
    QTest::newRow("boost, built in") << none << "--volume-boost N" << percent << "0";
    QTest::newRow("boost, stored") << stored << "--volume-boost N" << percent << "50";
    QTest::newRow("audio, built in") << none << "--audio-quality N" << quality << "14";
    QTest::newRow("audio, stored") << stored << "--audio-quality N" << quality << "3";
    QTest::newRow("video, built in") << none << "--video-quality N" << quality << "14";
    QTest::newRow("video, stored") << stored << "--video-quality N" << quality << "19";
    QTest::newRow("side, built in") << none << "--max-side N" << side << "1024";
    // The help shows pixels where the file holds an index: 1920 - 2 * 64 = 1792.
    QTest::newRow("side, stored") << stored << "--max-side N" << side << "1792";
    // The index is first limited to 20 and then turned into pixels, 1920 - 20 * 64 = 640. Without
    // the limit, 77 would give a negative side.
    QTest::newRow("side, stored out of range")
        << QByteArray("[conf]\nvrez=77\n") << "--max-side N" << side << "640";
    QTest::newRow("rate, built in") << none << "--frame-rate N" << rate << "24";
    QTest::newRow("rate, stored") << stored << "--frame-rate N" << rate << "12";
    QTest::newRow("loudness, built in")
        << none << "--loudness, --no-loudness" << QString() << "--no-loudness";
    QTest::newRow("loudness, stored")
        << QByteArray("[conf]\nloud=true\n") << "--loudness, --no-loudness" << QString() << "--loudness";
    const QString lufs = QStringLiteral(", -24 to -10 ");
    QTest::newRow("lufs, built in") << none << "--lufs N" << lufs << "-16";
    QTest::newRow("lufs, stored") << QByteArray("[conf]\nlufs=-20\n") << "--lufs N" << lufs << "-20";
    const QString jobs = QStringLiteral(", 1 to 64, or auto");
    // Automatic is kept as the number 0, but the help has to show the word the option accepts,
    // since --jobs 0 is refused.
    QTest::newRow("jobs, built in") << none << "--jobs N" << jobs << "auto";
    QTest::newRow("jobs, stored") << QByteArray("[conf]\njobs=3\n") << "--jobs N" << jobs << "3";
    QTest::newRow("jobs, stored out of range")
        << QByteArray("[conf]\njobs=99\n") << "--jobs N" << jobs << "64";
}

// Finds the one entry for the row's option, joins its wrapped lines into a single text and checks
// the range and the default in it.
void CliOptionsTest::help()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, option);
    QFETCH(QString, range);
    QFETCH(QString, shown);
    const QString path = writeIni(ini);
    QVERIFY(!path.isEmpty());

    const QString text = helpText(loadDefaults(path));
    QVERIFY(text.endsWith(QLatin1Char('\n')));
    // An option's text goes on over the lines below it that start with the text column's indent.
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList found;
    for (int i = 0; i < lines.size(); ++i) {
        // Keeps the help within 79 characters a line, so that it does not wrap in a terminal of 80
        // columns.
        QVERIFY2(lines.at(i).size() < 80, qPrintable(lines.at(i)));
        // An option wider than its column stands alone on its line.
        const QString trimmed = lines.at(i).trimmed();
        // The option must be the whole line or be followed by a space, so a mention of it in the
        // middle of another option's text is not taken for its entry.
        if (trimmed != option && !trimmed.startsWith(option + QLatin1Char(' ')))
            continue;
        QString entry = lines.at(i);
        // The inner loop moves i itself, so the outer one goes on after the last line joined. The
        // lines are joined with one space each, which lets a range or default that was wrapped be
        // found as one phrase.
        while (i + 1 < lines.size() && lines.at(i + 1).startsWith(QString(24, QLatin1Char(' '))))
            entry += QLatin1Char(' ') + lines.at(++i).trimmed();
        found << entry;
    }
    // None would mean that the option is missing from the help, and two that it is described
    // twice.
    QCOMPARE(found.size(), 1);
    // The default has to close the entry, after all the wrapped lines.
    QVERIFY2(found.first().endsWith(QStringLiteral("(default: %1)").arg(shown)), qPrintable(found.first()));
    QVERIFY2(found.first().contains(range), qPrintable(found.first()));
}

// Checks the help against the parser in both directions: each option found in the text is parsed
// once, and a fixed list of names must be among those found.
void CliOptionsTest::helpOptionsAreAccepted()
{
    // Every option the help names is one the parser takes, with a value where the help shows one.
    const QString text = helpText(CliDefaults());
    // Matches two spaces, one or more names parted by a comma, an optional N or FOLDER, and then a
    // gap of two spaces or the end of the line. For a line starting with --test, --no-test the
    // first group holds both names and the second is empty.
    static const QRegularExpression optionLine(
        QStringLiteral("^  (-\\S*(?:, -\\S*)*)(?: (N|FOLDER))?(?: {2,}|$)"));
    QStringList named;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = optionLine.match(line);
        if (!match.hasMatch())
            continue;
        const QStringList names = match.captured(1).split(QStringLiteral(", "));
        for (const QString &name : names) {
            named << name;
            // From here a command line is built that is valid apart from the option under test, so
            // a usage error can only be about that option.
            QStringList arguments{name};
            // One number serves all the numeric options but two: 20 lies in 0 to 200, 0 to 20, 10
            // to 24 and 1 to 64. The side needs a multiple of 64 and the loudness target a
            // negative number.
            if (match.captured(2) == QLatin1String("N"))
                arguments << (name == QLatin1String("--max-side") ? QStringLiteral("640")
                              : name == QLatin1String("--lufs")   ? QStringLiteral("-20")
                                                                  : QStringLiteral("20"));
            else if (match.captured(2) == QLatin1String("FOLDER"))
                arguments << expand(QStringLiteral("@out"));
            // On its own -0 is a usage error, as it only applies to printed commands.
            if (name == QLatin1String("-0"))
                arguments << QStringLiteral("--print-commands");
            // The double dash is taken out here and put back behind the output folder; in front of
            // it, -o and the folder would be read as input files.
            if (name == QLatin1String("--"))
                arguments.clear();
            // The output folder is added only when the option under test has not given it already.
            if (name != QLatin1String("-o") && name != QLatin1String("--output"))
                arguments << QStringLiteral("-o") << expand(QStringLiteral("@out"));
            if (name == QLatin1String("--"))
                arguments << name;
            arguments << QStringLiteral("a");
            const CliParseResult result = parseCommandLine(arguments, CliDefaults());
            // Any action but a usage error will do, because --help and --version rightly end in
            // actions of their own instead of a run.
            QVERIFY2(result.action != CliParseResult::Action::Usage,
                     qPrintable(arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") + result.error));
        }
    }
    // Guards against an expression that matches too little: the loop above would pass without
    // testing anything if no line matched. A new option should be added here as well.
    const QStringList all{QStringLiteral("--test"),
                          QStringLiteral("--no-test"),
                          QStringLiteral("--mono"),
                          QStringLiteral("--stereo"),
                          QStringLiteral("--idle"),
                          QStringLiteral("--no-idle"),
                          QStringLiteral("--volume-boost"),
                          QStringLiteral("--audio-quality"),
                          QStringLiteral("--video-quality"),
                          QStringLiteral("--max-side"),
                          QStringLiteral("--frame-rate"),
                          QStringLiteral("--loudness"),
                          QStringLiteral("--no-loudness"),
                          QStringLiteral("--lufs"),
                          QStringLiteral("--jobs"),
                          QStringLiteral("-o"),
                          QStringLiteral("--output"),
                          QStringLiteral("--skip-existing"),
                          QStringLiteral("--print-commands"),
                          QStringLiteral("-0"),
                          QStringLiteral("--help"),
                          QStringLiteral("--version"),
                          QStringLiteral("--")};
    for (const QString &name : all)
        QVERIFY2(named.contains(name), qPrintable(name + QStringLiteral(" is missing from the help")));
}

// Four numbers and a line end are required, but not their values, so a new release does not break
// the test.
void CliOptionsTest::version()
{
    static const QRegularExpression shape(
        QStringLiteral("^zorvencoder-cli [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\\n$"));
    QVERIFY2(shape.match(versionText()).hasMatch(), qPrintable(versionText()));
}

// The parser's messages are bare sentences, as the rows of parse_data() show. The program's name
// in front, the hint to use --help and the line ends are added by this function.
void CliOptionsTest::usageError()
{
    QCOMPARE(usageErrorText(QStringLiteral("no input files or folders")),
             QStringLiteral("zorvencoder-cli: no input files or folders\n"
                            "Try 'zorvencoder-cli --help' for more information.\n"));
}

// The number of jobs is not in the line that describe() writes, so it has a table of its own.
void CliOptionsTest::jobs_data()
{
    QTest::addColumn<QByteArray>("ini"); // null: no settings file
    // One text instead of a list: jobs() splits it at the spaces, as no row here needs an argument
    // with a space in it.
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("jobs"); // 0: automatic; -1: a usage error
    QTest::addColumn<QString>("error");

    const QByteArray none;
    const QString range = QStringLiteral("a whole number from 1 to 64 or 'auto'");
    // Builds the message for a refused value, quoting the value as it was typed.
    const auto bad = [&](const char *value) {
        return QStringLiteral("option '--jobs' takes %1, not '%2'").arg(range, QString::fromUtf8(value));
    };
    QTest::newRow("automatic by default") << none << "-o @out a" << 0 << QString();
    QTest::newRow("settings file") << QByteArray("[conf]\njobs=3\n") << "-o @out a" << 3 << QString();
    // In the settings file 0 is a valid value meaning automatic. On the command line the word auto
    // does that, and --jobs 0 below is an error.
    QTest::newRow("settings file, 0 is automatic")
        << QByteArray("[conf]\njobs=0\n") << "-o @out a" << 0 << QString();
    QTest::newRow("settings file, above")
        << QByteArray("[conf]\njobs=500\n") << "-o @out a" << 64 << QString();
    // A negative number is raised to the lowest real count, 1, and not to 0, which would mean
    // automatic.
    QTest::newRow("settings file, below") << QByteArray("[conf]\njobs=-4\n") << "-o @out a" << 1 << QString();
    // A text is no number, so it gives the default, automatic, as with the other settings.
    QTest::newRow("settings file, a text")
        << QByteArray("[conf]\njobs=many\n") << "-o @out a" << 0 << QString();
    QTest::newRow("--jobs 1") << none << "--jobs 1 -o @out a" << 1 << QString();
    QTest::newRow("--jobs=64") << none << "--jobs=64 -o @out a" << 64 << QString();
    // The command line wins over the settings file, for this run only.
    QTest::newRow("--jobs over the settings file")
        << QByteArray("[conf]\njobs=3\n") << "--jobs 2 -o @out a" << 2 << QString();
    // The stored 3 has to be replaced by 0. If 0 were read as not given, the 3 would come through.
    QTest::newRow("--jobs auto over the settings file")
        << QByteArray("[conf]\njobs=3\n") << "--jobs auto -o @out a" << 0 << QString();
    QTest::newRow("--jobs 0") << none << "--jobs 0 -o @out a" << -1 << bad("0");
    QTest::newRow("--jobs 65") << none << "--jobs 65 -o @out a" << -1 << bad("65");
    QTest::newRow("--jobs -1") << none << "--jobs -1 -o @out a" << -1 << bad("-1");
    // The word is accepted in lower case only.
    QTest::newRow("--jobs AUTO") << none << "--jobs AUTO -o @out a" << -1 << bad("AUTO");
    QTest::newRow("--jobs 2.5") << none << "--jobs 2.5 -o @out a" << -1 << bad("2.5");
    // Here the message says that a value is needed, as with the other options, while the range is
    // worded the same as for a refused value.
    QTest::newRow("--jobs at the end")
        << none << "-o @out a --jobs" << -1 << QStringLiteral("option '--jobs' needs a value: %1").arg(range);
}

void CliOptionsTest::jobs()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, arguments);
    QFETCH(int, jobs);
    QFETCH(QString, error);

    const QString iniPath = writeIni(ini);
    QVERIFY(!iniPath.isEmpty());
    QStringList words = arguments.split(QLatin1Char(' '));
    for (QString &word : words)
        word = expand(word);
    const CliParseResult result = parseCommandLine(words, loadDefaults(iniPath));
    // A negative count in the row stands for a usage error, so the action and the exact message
    // are compared; the parser itself has no such count.
    if (jobs < 0) {
        QCOMPARE(static_cast<int>(result.action), static_cast<int>(CliParseResult::Action::Usage));
        QCOMPARE(result.error, error);
    } else {
        // Checked before the count, so that an unexpected usage error is shown with its message
        // and not as a wrong number.
        QVERIFY2(result.action == CliParseResult::Action::Run, qPrintable(result.error));
        QCOMPARE(result.options.jobs, jobs);
    }
}

// The manual page drifted from the program once (no --jobs, "one after the other", no 129): every option the
// help prints is in it, and so are the exit codes and the several files at once.
void CliOptionsTest::manPageIsTrue()
{
    // The pages are read from the source tree, which a Windows build's tests cannot reach.
    if (TestSupport::manPageText(QStringLiteral("zorvencoder-cli")).isEmpty() && TestSupport::underWine())
        QSKIP("the source tree is out of reach");
    // The options are taken from the help text, not from a list, so an option newly added to the
    // help is looked for in the page without a change here. A page that cannot be read outside
    // Wine is not skipped and fails the checks below.
    const QStringList missing =
        TestSupport::optionsMissingFromManPage(helpText(CliDefaults()), QStringLiteral("zorvencoder-cli"));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    const QString page = TestSupport::manPageText(QStringLiteral("zorvencoder-cli"));
    // The page is simplified first, which turns line breaks and runs of spaces into one space, so
    // a phrase is found even where the page wraps it.
    for (const char *fact : {"several at once", "129 after", "130 after", "143 after", "2 for a usage error"})
        QVERIFY2(page.simplified().contains(QLatin1String(fact)), fact);
    QVERIFY(!page.contains(QStringLiteral("one after the other")));
}

// Makes a main function with a QCoreApplication, so the tests need no display. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(CliOptionsTest)
#include "tst_clioptions.moc"
