/*
 * Builds the settings and tool paths from the executable's folder, and checks a given folder for
 * both tools. The application object must exist first, since Qt needs it to find that folder.
 */
#include "app/tools.h"

#include "app/settingskeys.h"

#include <QCoreApplication>
#include <QFile>

QString settingsFilePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ZorvEncoder.ini");
}

namespace Tools {

QString executableSuffix()
{
#ifdef Q_OS_WIN
    return QStringLiteral(".exe");
#else
    return QString();
#endif
}

QString programPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

bool present(const QString &dir, const QString &suffix)
{
    return QFile::exists(dir + QStringLiteral("/ffprobe") + suffix) &&
           QFile::exists(dir + QStringLiteral("/ffmpeg") + suffix);
}

} // namespace Tools
