#pragma once

#include "core/encoding/encodercommand.h"

#include <QString>
#include <QStringList>

// The settings a run of the command-line program starts from: the settings file's, as the window would show
// them, or the built-in ones.
struct CliDefaults
{
    EncodeSettings encode;
    bool idle = false;
    int jobs = 0; // 0: automatic
};

// What the command line asks for, once parsed and checked.
struct CliOptions
{
    EncodeSettings encode;
    bool idle = false;
    QString outputFolder; // absolute and clean; it exists and is a folder
    QStringList inputs;   // files and folders exactly as given, in their order
    bool skipExisting = false;
    bool printCommands = false;
    bool nulTerminated = false; // -0: printed commands end with a NUL byte instead of a new line
    int jobs = 0;               // files encoded at once, 1 to maxJobs; 0: automatic (jobCountFor)
};

struct CliParseResult
{
    enum class Action
    {
        Run,     // `options` holds the run
        Help,    // print helpText() and stop
        Version, // print versionText() and stop
        Usage,   // print usageErrorText(error) and fail
    };
    Action action = Action::Usage;
    CliOptions options;
    QString error; // one line naming the option and what it accepts; set for Action::Usage only
};

// The program's name as its messages call it.
QString cliProgramName();

// `arguments` without the program's own name. Options may come anywhere before `--`; every argument after it
// is an input. The last of an option and its opposite wins. --help and --version take effect where they
// stand: an error before them is reported, anything after them is not looked at. The output folder must
// exist; nothing is created.
CliParseResult parseCommandLine(const QStringList &arguments, const CliDefaults &defaults);

// The settings file's values (ZorvEncoder.ini, section "conf") when the file exists, else the built-in ones.
// Stored numbers out of range are brought to the nearest end, as the window's controls show them; a stored
// text that is not a number counts as 0 first. The file is only read.
CliDefaults loadDefaults(const QString &iniPath);

// Every option with its range and its default as `defaults` has it. Ends with a new line.
QString helpText(const CliDefaults &defaults);
// "zorvencoder-cli <version>" and a new line.
QString versionText();
// What a usage error prints: the message and where to find help, each on its own line.
QString usageErrorText(const QString &error);
