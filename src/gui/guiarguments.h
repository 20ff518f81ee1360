#pragma once

#include <QString>
#include <QStringList>

// What the window's program is asked for on its command line: to open with the files and folders named, or
// only to print its help or version, as the command-line program does.
struct GuiArguments
{
    enum class Action
    {
        Open,
        Help,
        Version
    };
    Action action = Action::Open;
    QStringList paths;
};

// The arguments after the program's name, Qt's own options already taken out. --help and --version win
// over any path; after "--" everything is a path, so that a file named "--help" can still be opened.
GuiArguments parseGuiArguments(const QStringList &arguments);

// "ZorvEncoder <version>" and a new line.
QString guiVersionText(const QString &version);
// The usage, what the program does with its arguments, its keys and where its settings are.
QString guiHelpText(const QString &settingsFile);
