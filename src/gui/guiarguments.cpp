/*
 * Sorts the window program's command line into one action and a list of paths, and builds the
 * texts for help and version, which it returns rather than prints.
 */
#include "gui/guiarguments.h"

// The first argument is read like the rest, so the program's own name must not be in the list.
GuiArguments parseGuiArguments(const QStringList &arguments)
{
    GuiArguments parsed;
    bool options = true;
    for (const QString &argument : arguments) {
        // Only the first -- is dropped; a second one is taken as a path.
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (options && (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
            // Returning at once lets help win over a --version or paths already read.
            return GuiArguments{GuiArguments::Action::Help, {}};
        }
        // The loop goes on, so a later --help still wins. An unknown option such as --foo ends up
        // among the paths.
        if (options && argument == QLatin1String("--version"))
            parsed.action = GuiArguments::Action::Version;
        else
            parsed.paths << argument;
    }
    if (parsed.action != GuiArguments::Action::Open)
        parsed.paths.clear();
    return parsed;
}

QString guiVersionText(const QString &version)
{
    return QStringLiteral("ZorvEncoder ") + version + QLatin1Char('\n');
}

QString guiHelpText(const QString &settingsFile)
{
    // arg() fills %1, so another % followed by a digit in this text would be taken as a place
    // marker too.
    return QStringLiteral("Usage: ZorvEncoder [FILE_OR_FOLDER...]\n"
                          "Opens the window that encodes audio and video files to MP4 (H.264 baseline, AAC)\n"
                          "with ffmpeg. The files named, and the media files in the folders named, are\n"
                          "added to its list; with a window of this copy already open, they go to that\n"
                          "window instead. zorvencoder-cli encodes from a terminal.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help     print this help and exit\n"
                          "      --version  print the version and exit\n"
                          "      --         the arguments after it are files, even when they start with -\n"
                          "\n"
                          "Keys in the window:\n"
                          "  Ctrl+O  add files         F5      start or stop the run\n"
                          "  F1      about             Ctrl+Q  close the window\n"
                          "\n"
                          "Settings: %1\n")
        .arg(settingsFile);
}
