#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A path as the platform unit takes it: UTF-8 on Windows, where the local 8-bit encoding cannot hold every
// name, and the file system's own encoding elsewhere.
inline QByteArray localPath(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}
