/*
 * Turns a list of arguments into a checked set of run options, and writes the help, version and
 * usage-error texts that go with it. Two tables, one of on/off switches and one of numeric
 * options, drive both the parser and the help, so a row added to either is recognised, stored and
 * listed without further code. CliDefaults, which loadDefaults fills from the settings file, is
 * the parser's starting point and the source of the defaults the help prints. The parser reads the
 * arguments in one pass, returns at the first error or at a request for help or version, and
 * checks the output folder and the inputs once the pass is over.
 */
#include "cli/clioptions.h"

#include "core/encoding/jobcount.h"
#include "core/settings/settingfields.h"
#include "core/settings/settingsstore.h"
#include "core/version.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// One switch with two spellings. Because target returns a reference, the same row serves to write
// the value while parsing and to read it for the help.
struct FlagOption
{
    const char *on;
    const char *off;
    bool &(*target)(CliOptions &);
    const char *help;
};

// A setting's on and off forms, from the settings' table.
template <bool EncodeSettings::*member> FlagOption settingFlagOption(const char *help)
{
    const SettingField &field = settingField(member);
    // The member is a template argument, not a captured variable: a lambda without captures
    // converts to the plain function pointer that target is, and one with a capture would not
    // compile here.
    return {field.cliOption, field.cliOffOption, [](CliOptions &o) -> bool & { return o.encode.*member; },
            help};
}

// The help lists the switches in this order. --idle is spelled out by hand because it lives in
// CliOptions itself, not in EncodeSettings, which is all settingFlagOption can point into.
const FlagOption flagOptions[] = {
    settingFlagOption<&EncodeSettings::testMode>("encode only the first minute, to try the settings"),
    settingFlagOption<&EncodeSettings::mono>("mix the sound down to one channel"),
    {"--idle", "--no-idle", [](CliOptions &o) -> bool & { return o.idle; },
     "run ffmpeg at the lowest priority"},
    settingFlagOption<&EncodeSettings::loudness>(
        "measure each file's sound in one more quick pass and bring it to the --lufs loudness (EBU R128), "
        "peaks kept below -1.5 dBTP; --volume-boost is then not used"),
};

// One option that takes a whole number. The range and step are in the unit the user types, which
// for the picture side differs from what the member stores.
struct ValueOption
{
    const char *name;
    int minimum;
    int maximum;
    int step; // the value must be a multiple of it
    // The settings hold the resolution list's index, the user gives the side it stands for.
    bool side;
    // Null in the range that readJobs builds, so code handed an arbitrary ValueOption must not
    // follow it; readValue does not.
    int EncodeSettings::*member;
    const char *help;
};

// The name and range of a setting's option, as the settings' table and so the window's controls have them.
ValueOption settingValueOption(int EncodeSettings::*member, const char *help)
{
    const SettingField &field = settingField(member);
    return {field.cliOption, field.minimum, field.maximum, 1, false, member, help};
}

// Lowest and highest swap places here: the greatest index stands for the smallest side, so it
// gives the minimum. The step is the gap between the first two sides, which describes the whole
// list only while its sides are evenly spaced and multiples of that gap.
ValueOption sideOption(const char *help)
{
    const SettingField &field = settingField(&EncodeSettings::resolutionIndex);
    // The list runs from the largest side down.
    return {field.cliOption,
            maxPictureSide(field.maximum),
            maxPictureSide(field.minimum),
            maxPictureSide(0) - maxPictureSide(1),
            true,
            &EncodeSettings::resolutionIndex,
            help};
}

// Each %1 is replaced by the option's range when the help is built, so a help text here needs
// exactly that one placeholder.
const ValueOption valueOptions[] = {
    settingValueOption(&EncodeSettings::volumeBoost, "raise the volume by N percent, %1"),
    settingValueOption(&EncodeSettings::audioQuality, "sound quality, %1; lower gives smaller files"),
    settingValueOption(&EncodeSettings::videoQuality, "picture quality, %1; lower gives smaller files"),
    sideOption("largest side of the picture in pixels, %1"),
    settingValueOption(&EncodeSettings::frameRate, "highest frames per second, %1"),
    settingValueOption(&EncodeSettings::lufs, "loudness that --loudness brings the sound to, %1"),
};

// Gives null for a name that is not in the table, which the parser also uses as its test for
// whether the option is numeric. The pointer leads into the static table and stays valid.
const ValueOption *findValueOption(const QString &name)
{
    for (const ValueOption &option : valueOptions) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

bool isFlagOption(const QString &name)
{
    return std::any_of(std::begin(flagOptions), std::end(flagOptions), [&name](const FlagOption &flag) {
        return name == QLatin1String(flag.on) || name == QLatin1String(flag.off);
    });
}

// The default in the user's unit: a stored resolution index is turned back into its side, the
// reverse of what the parser does on storing.
int currentValue(const CliDefaults &defaults, const ValueOption &option)
{
    EncodeSettings encode = defaults.encode;
    const int value = encode.*option.member;
    return option.side ? maxPictureSide(value) : value;
}

// target works on a CliOptions, so the defaults are first copied into a scratch one. Just encode
// and idle are carried over; a switch aimed at another field would show that field's initial value
// instead of the user's default.
bool currentFlag(const CliDefaults &defaults, const FlagOption &flag)
{
    CliOptions options;
    options.encode = defaults.encode;
    options.idle = defaults.idle;
    return flag.target(options);
}

// The wording completes both "needs a value: ..." and "takes ..., not ...", so it has to stay a
// noun phrase.
QString accepted(const ValueOption &option)
{
    if (option.step != 1)
        return QStringLiteral("a multiple of %1 from %2 to %3")
            .arg(option.step)
            .arg(option.minimum)
            .arg(option.maximum);
    return QStringLiteral("a whole number from %1 to %2").arg(option.minimum).arg(option.maximum);
}

// Digits only, with an optional sign: "1e2", " 5" and "0x10" are not numbers here even where QString would
// read them. A number too long for an int is out of range all the same.
bool readValue(const QString &text, const ValueOption &option, int *value)
{
    int digits = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-')))
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        ++digits;
    }
    // Catches an empty text and a lone sign, which pass the loop without a digit.
    if (digits == 0)
        return false;
    bool ok = false;
    *value = text.toInt(&ok, 10);
    // ok is false when the number overflows an int. The result may have been written to *value
    // even when this returns false, so callers must look at the return value first.
    return ok && *value >= option.minimum && *value <= option.maximum && *value % option.step == 0;
}

// Starts from a fresh result, so options parsed before the error are not passed on with it.
CliParseResult usage(const QString &error)
{
    CliParseResult result;
    result.action = CliParseResult::Action::Usage;
    result.error = error;
    return result;
}

QString quoted(const QString &text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

const char *const jobsOption = "--jobs";

QString acceptedJobs() { return QStringLiteral("a whole number from 1 to %1 or 'auto'").arg(maxJobs); }

// "auto" is 0; digits only otherwise, as for the other numbers.
bool readJobs(const QString &text, int *jobs)
{
    if (text == QLatin1String("auto")) {
        *jobs = 0;
        return true;
    }
    const ValueOption range{jobsOption, 1, maxJobs, 1, false, nullptr, ""};
    return readValue(text, range, jobs);
}

} // namespace

QString cliProgramName() { return QStringLiteral("zorvencoder-cli"); }

CliParseResult parseCommandLine(const QStringList &arguments, const CliDefaults &defaults)
{
    CliParseResult result;
    CliOptions &options = result.options;
    // The defaults go in first, so an option that is not given keeps its default and one that is
    // given overwrites it.
    options.encode = defaults.encode;
    options.idle = defaults.idle;
    options.jobs = defaults.jobs;
    bool haveOutput = false;
    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // A lone dash is a name like any other, as getopt treats it.
        if (optionsEnded || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-'))) {
            options.inputs << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }

        QString name = argument;
        QString value;
        bool valueGiven = false;
        if (argument.startsWith(QLatin1String("--"))) {
            // Splitting at the first equals sign leaves later ones in the value: "--output=a=b"
            // gives the name "--output" and the value "a=b".
            const int equals = argument.indexOf(QLatin1Char('='));
            if (equals >= 0) {
                name = argument.left(equals);
                value = argument.mid(equals + 1);
                valueGiven = true;
            }
        } else if (argument.startsWith(QLatin1String("-o")) && argument.size() > 2) {
            // The folder may be joined to the short option: "-oout" becomes "-o" with the value
            // "out". An equals sign is not special here, so "-o=out" names the folder "=out".
            name = QStringLiteral("-o");
            value = argument.mid(2);
            valueGiven = true;
        }
        const ValueOption *valueOption = findValueOption(name);
        const bool isOutput = name == QLatin1String("-o") || name == QLatin1String("--output");
        const bool isJobs = name == QLatin1String(jobsOption);
        const bool takesValue = isOutput || isJobs || valueOption;
        const bool known = takesValue || isFlagOption(name) || name == QLatin1String("--help") ||
                           name == QLatin1String("--version") || name == QLatin1String("--skip-existing") ||
                           name == QLatin1String("--print-commands") || name == QLatin1String("-0");
        // Checked before the value is looked at, so that a misspelt option is reported as unknown
        // and does not swallow the argument after it.
        if (!known)
            return usage(QStringLiteral("unknown option %1").arg(quoted(name)));
        if (valueGiven && !takesValue)
            return usage(QStringLiteral("option %1 takes no value").arg(quoted(name)));
        if (takesValue && !valueGiven) {
            if (i + 1 >= arguments.size())
                return usage(QStringLiteral("option %1 needs a value: %2")
                                 .arg(quoted(name), valueOption ? accepted(*valueOption)
                                                    : isJobs    ? acceptedJobs()
                                                                : QStringLiteral("a folder")));
            // The next argument is the value whatever it looks like, so "-o --help" names a folder
            // called "--help" and "--lufs -14" can pass a negative number. Advancing i keeps the
            // loop from reading it again as an option or an input.
            value = arguments.at(++i);
        }

        // Returning from inside the loop skips the checks below it, so help and version need
        // neither an output folder nor inputs.
        if (name == QLatin1String("--help")) {
            result.action = CliParseResult::Action::Help;
            return result;
        }
        if (name == QLatin1String("--version")) {
            result.action = CliParseResult::Action::Version;
            return result;
        }
        if (isOutput) {
            options.outputFolder = value;
            haveOutput = true;
        } else if (isJobs) {
            if (!readJobs(value, &options.jobs))
                return usage(QStringLiteral("option %1 takes %2, not %3")
                                 .arg(quoted(name), acceptedJobs(), quoted(value)));
        } else if (valueOption) {
            int number = 0;
            if (!readValue(value, *valueOption, &number))
                return usage(QStringLiteral("option %1 takes %2, not %3")
                                 .arg(quoted(name), accepted(*valueOption), quoted(value)));
            // readValue has already held the number to the option's range and step, so the side
            // looked up here is one that the option accepts.
            options.encode.*valueOption->member = valueOption->side ? resolutionIndexOfSide(number) : number;
        } else if (name == QLatin1String("--skip-existing")) {
            options.skipExisting = true;
        } else if (name == QLatin1String("--print-commands")) {
            options.printCommands = true;
        } else if (name == QLatin1String("-0")) {
            options.nulTerminated = true;
        } else {
            // Whatever reaches this branch is a known switch, as other names were handled or
            // refused above. Comparing with the on form gives the value: "--idle" stores true,
            // "--no-idle" stores false.
            for (const FlagOption &flag : flagOptions) {
                if (name == QLatin1String(flag.on) || name == QLatin1String(flag.off))
                    flag.target(options) = name == QLatin1String(flag.on);
            }
        }
    }

    // From here on the checks concern the command line as a whole. They wait for the end of the
    // loop because options and inputs may come in any order, as with -0 ahead of --print-commands.
    if (!haveOutput)
        return usage(QStringLiteral("no output folder: give one with -o FOLDER"));
    const QFileInfo output(options.outputFolder);
    if (!output.exists())
        return usage(QStringLiteral("output folder %1 does not exist").arg(quoted(options.outputFolder)));
    if (!output.isDir())
        return usage(QStringLiteral("output %1 is not a folder").arg(quoted(options.outputFolder)));
    // A relative folder is resolved against the current directory now, so a later change of
    // directory does not move the output.
    options.outputFolder = QDir::cleanPath(output.absoluteFilePath());
    if (options.inputs.isEmpty())
        return usage(QStringLiteral("no input files or folders"));
    if (options.nulTerminated && !options.printCommands)
        return usage(QStringLiteral("option '-0' only applies with --print-commands"));
    // A result starts out as Usage; it becomes a run only after every check has passed.
    result.action = CliParseResult::Action::Run;
    return result;
}

CliDefaults loadDefaults(const QString &iniPath)
{
    CliDefaults defaults;
    // A folder of that name counts as no settings file too, and the built-in values stand.
    if (!QFileInfo(iniPath).isFile())
        return defaults;
    // Read as the window reads it, values out of range brought to the ends its controls show; nothing is
    // written back.
    const SettingsStore settings(iniPath);
    defaults.encode = settings.encodeSettings();
    defaults.idle = settings.idle();
    defaults.jobs = settings.jobs();
    return defaults;
}

QString helpText(const CliDefaults &defaults)
{
    QString text =
        QStringLiteral("Usage: %1 [options] -o OUTPUT_FOLDER FILE_OR_FOLDER...\n"
                       "Encodes audio and video files to MP4 (H.264 baseline, AAC) with ffmpeg,\n"
                       "several at once, started in the order given. A folder stands for the media\n"
                       "files in it. The defaults are those of the window, kept in ZorvEncoder.ini\n"
                       "beside the program; options change them for this run only.\n"
                       "\n"
                       "Encoding settings:\n")
            .arg(cliProgramName());
    // Options on the left, their text wrapped into the column on the right, within 80 characters.
    const int indent = 24;
    const int width = 79;
    // The left part takes two spaces, 21 padded characters and one more space, 24 in all. "-o,
    // --output FOLDER" has 19 characters and gets two of padding; anything over 21 goes on a line
    // of its own.
    const auto line = [&text](const QString &left, const QString &right) {
        // An option too wide for its column has its text start on the line below.
        QString row = QStringLiteral("  ") + left.leftJustified(indent - 3) + QLatin1Char(' ');
        if (left.size() > indent - 3)
            row = QStringLiteral("  ") + left + QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
        const QStringList words = right.split(QLatin1Char(' '));
        int used = 0;
        for (const QString &word : words) {
            // The 1 is the space before the word. With 50 characters used, a word of 4 still fits
            // (24 + 50 + 1 + 4 = 79) and one of 5 wraps. A word wider than the column is not
            // split, and the test on used keeps it from leaving an empty line before it.
            if (used > 0 && indent + used + 1 + word.size() > width) {
                row += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
                used = 0;
            }
            if (used > 0) {
                row += QLatin1Char(' ');
                ++used;
            }
            row += word;
            used += word.size();
        }
        text += row + QLatin1Char('\n');
    };
    for (const FlagOption &flag : flagOptions)
        line(QLatin1String(flag.on) + QStringLiteral(", ") + QLatin1String(flag.off),
             QLatin1String(flag.help) +
                 QStringLiteral(" (default: %1)")
                     .arg(QLatin1String(currentFlag(defaults, flag) ? flag.on : flag.off)));
    // The range is filled in before the default is appended, so each arg call meets only its own
    // %1.
    for (const ValueOption &option : valueOptions) {
        QString range = QStringLiteral("%1 to %2").arg(option.minimum).arg(option.maximum);
        if (option.step != 1)
            range += QStringLiteral(" in steps of %1").arg(option.step);
        line(QLatin1String(option.name) + QStringLiteral(" N"),
             QString::fromLatin1(option.help).arg(range) +
                 QStringLiteral(" (default: %1)").arg(currentValue(defaults, option)));
    }
    text += QStringLiteral("\nRun:\n");
    line(QStringLiteral("-o, --output FOLDER"),
         QStringLiteral("where the outputs and their logs go; the folder must exist"));
    line(QStringLiteral("--jobs N"),
         QStringLiteral("encode N files at once, 1 to %1, or auto: one per processor, fewer when memory is "
                        "short (default: %2)")
             .arg(maxJobs)
             .arg(defaults.jobs == 0 ? QStringLiteral("auto") : QString::number(defaults.jobs)));
    line(QStringLiteral("--skip-existing"), QStringLiteral("leave out files whose output already exists"));
    line(QStringLiteral("--print-commands"),
         QStringLiteral("print one shell command per file instead of encoding, for GNU parallel or "
                        "any other POSIX shell"));
    line(QStringLiteral("-0"),
         QStringLiteral("end each printed command with a NUL byte instead of a new line"));
    line(QStringLiteral("--help"), QStringLiteral("show this help and stop"));
    line(QStringLiteral("--version"), QStringLiteral("show the version and stop"));
    line(QStringLiteral("--"), QStringLiteral("take every later argument as a file or folder, even one that "
                                              "starts with -"));
    text += QStringLiteral("\nA value may also be given as --option=VALUE.\n");
    return text;
}

QString versionText()
{
    return cliProgramName() + QLatin1Char(' ') + QLatin1String(ZORV_VERSION) + QLatin1Char('\n');
}

QString usageErrorText(const QString &error)
{
    // Both texts go into one arg call, which replaces the places in a single pass: a "%1" the user
    // typed, quoted inside the error, is printed as it is. Chained calls would replace it.
    return QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(cliProgramName(), error);
}
