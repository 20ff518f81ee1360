#include "core/tools/tools.h"

#include "core/settings/settingskeys.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

QString settingsFileIn(const QString &programDir, bool packaged)
{
    const QString name = QStringLiteral("/ZorvEncoder.ini");
    if (!packaged) {
        // Only creating a file tells: permission bits say nothing about Windows' access lists, and root
        // passes them anyway where a read-only mount stops it. The probe is removed when it goes out of
        // scope.
        QTemporaryFile probe(programDir + QStringLiteral("/ZorvEncoder-XXXXXX.tmp"));
        if (probe.open())
            return programDir + name;
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + name;
}

QString installedMarkerName() { return QStringLiteral("/ZorvEncoder.installed"); }

QString settingsFilePath()
{
#ifdef ZORV_PACKAGED
    constexpr bool built = true;
#else
    constexpr bool built = false;
#endif
    static const QString path = [] {
        const QString dir = QCoreApplication::applicationDirPath();
        return settingsFileIn(dir, built || QFile::exists(dir + installedMarkerName()));
    }();
    return path;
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

QString locate(const QString &name, const QString &dir, const QString &suffix)
{
    const QString beside = dir + QLatin1Char('/') + name + suffix;
    if (QFile::exists(beside))
        return beside;
#ifdef Q_OS_WIN
    // The Windows copy is always handed out together with its tools; one found on the PATH could be any
    // build of any age.
    return QString();
#else
    return QStandardPaths::findExecutable(name + suffix);
#endif
}

QString programPath(const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QString found = locate(name, dir, executableSuffix());
    return found.isEmpty() ? dir + QLatin1Char('/') + name : found;
}

bool present(const QString &dir, const QString &suffix)
{
    return !locate(QStringLiteral("ffprobe"), dir, suffix).isEmpty() &&
           !locate(QStringLiteral("ffmpeg"), dir, suffix).isEmpty();
}

bool filterListed(const QByteArray &filtersOutput, const QString &name)
{
    // " .SC zscale            V->V       Apply resizing, ...": the flags, the name, what it takes and gives.
    const QByteArray wanted = name.toLatin1();
    for (const QByteArray &line : filtersOutput.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 3 && words.at(1) == wanted && words.at(2).contains("->"))
            return true;
    }
    return false;
}

bool canToneMap(const QString &program)
{
    // A program replaced meanwhile, by another build in the same place, is asked again.
    const QFileInfo file(program);
    const QString key = program + QLatin1Char('\n') + QString::number(file.size()) + QLatin1Char('\n') +
                        QString::number(file.lastModified().toMSecsSinceEpoch());
    static QHash<QString, bool> known;
    const auto found = known.constFind(key);
    if (found != known.constEnd())
        return *found;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::SeparateChannels);
    ffmpeg.start(program, {QStringLiteral("-hide_banner"), QStringLiteral("-filters")}, QIODevice::ReadOnly);
    bool can = false;
    if (ffmpeg.waitForFinished(10000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
        ffmpeg.exitCode() == 0) {
        const QByteArray list = ffmpeg.readAllStandardOutput();
        can = filterListed(list, QStringLiteral("zscale")) && filterListed(list, QStringLiteral("tonemap"));
    } else {
        ffmpeg.kill();
        ffmpeg.waitForFinished();
    }
    known.insert(key, can);
    return can;
}

QString versionFrom(const QByteArray &output)
{
    // "ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg developers"
    const QByteArray firstLine = output.left(output.indexOf('\n')).trimmed();
    const QList<QByteArray> words = firstLine.split(' ');
    if (words.size() < 3 || words[1] != "version" || (words[0] != "ffmpeg" && words[0] != "ffprobe"))
        return QString();
    return QString::fromUtf8(words[2]);
}

} // namespace Tools
