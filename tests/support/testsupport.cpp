#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <memory>

namespace TestSupport {

QString appDir() { return QCoreApplication::applicationDirPath(); }

void removeTool(const QString &name) { QFile::remove(appDir() + QLatin1Char('/') + name); }

QString systemTool(const QString &name)
{
    static QHash<QString, QString> found;
    auto it = found.find(name);
    if (it == found.end())
        it = found.insert(name, QStandardPaths::findExecutable(name));
    return *it;
}

ToolsOnPath::ToolsOnPath(const QStringList &names)
    : savedPath(qgetenv("PATH")), pathWasSet(qEnvironmentVariableIsSet("PATH"))
{
    if (!dir.isValid())
        qFatal("cannot make a folder for the PATH");
    // Resolved before PATH changes, so that later look-ups of the system's tools still find them.
    const QString tools[] = {QStringLiteral("ffprobe"), QStringLiteral("ffmpeg")};
    for (const QString &tool : tools)
        systemTool(tool);
    for (const QString &name : names) {
        if (!QFile::link(systemTool(name), dir.filePath(name)))
            qFatal("cannot link %s onto the test's PATH", qPrintable(name));
    }
    qputenv("PATH", QFile::encodeName(dir.path()));
}

ToolsOnPath::~ToolsOnPath()
{
    if (pathWasSet)
        qputenv("PATH", savedPath);
    else
        qunsetenv("PATH");
}

void useRealTool(const QString &name)
{
    removeTool(name);
    QFile::link(systemTool(name), appDir() + QLatin1Char('/') + name);
}

void useRealTools()
{
    useRealTool(QStringLiteral("ffprobe"));
    useRealTool(QStringLiteral("ffmpeg"));
}

void useFakeTool(const QString &name, const QByteArray &script)
{
    removeTool(name);
    QFile file(appDir() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write a fake tool beside the test");
    file.write("#!/bin/sh\n" + script + "\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

QString settingsPath() { return appDir() + QStringLiteral("/ZorvEncoder.ini"); }

void removeSettings() { QFile::remove(settingsPath()); }

void writeSettings(const QByteArray &contents)
{
    QFile file(settingsPath());
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the settings file beside the test");
    file.write(contents);
}

bool makeMedia(const QString &output, const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(systemTool(QStringLiteral("ffmpeg")),
                 QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                             QStringLiteral("error"), QStringLiteral("-y")} +
                     arguments + QStringList{output});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        qWarning("making %s failed: %s", qPrintable(output), ffmpeg.readAllStandardError().constData());
        return false;
    }
    return true;
}

QByteArray probeJson(const QString &file, const QStringList &extra)
{
    QProcess ffprobe;
    ffprobe.start(systemTool(QStringLiteral("ffprobe")),
                  QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                              QStringLiteral("json")} +
                      extra + QStringList{file});
    ffprobe.waitForFinished(60000);
    return ffprobe.readAllStandardOutput();
}

void whenIdle(const std::function<void()> &action) { QTimer::singleShot(0, action); }

} // namespace TestSupport
