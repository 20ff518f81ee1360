#include "core/system/handoff.h"

#include "core/system/platform.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {
const QByteArray magic = QByteArrayLiteral("ZorvEncoder files 1\n");
const QString suffix = QStringLiteral(".files");
// Counted over the whole process, so that two points of one process never pick one name in one millisecond.
QAtomicInt serials;
} // namespace

namespace Handoff {

QByteArray encode(const QStringList &paths)
{
    QByteArray message = magic;
    for (const QString &path : paths) {
        message += path.toUtf8();
        message += '\0';
    }
    return message;
}

std::optional<QStringList> decode(const QByteArray &message)
{
    if (!message.startsWith(magic))
        return std::nullopt;
    const QByteArray body = message.mid(magic.size());
    QStringList paths;
    if (body.isEmpty())
        return paths;
    // A message cut short lacks its last NUL: better nothing than a path that names the wrong file.
    if (!body.endsWith('\0'))
        return std::nullopt;
    const QList<QByteArray> parts = body.left(body.size() - 1).split('\0');
    for (const QByteArray &part : parts) {
        // A UTF-8 byte is at least a third of a UTF-16 unit: a longer part cannot fit, decoded or not.
        if (part.isEmpty() || part.size() > 3 * maxPathLength)
            return std::nullopt;
        QString path = QString::fromUtf8(part);
        if (path.size() > maxPathLength)
            return std::nullopt;
        paths << path;
    }
    return paths;
}

QString folderName(const QString &settingsFile, bool caseInsensitive)
{
    QString key = QDir::cleanPath(QFileInfo(settingsFile).absoluteFilePath());
    if (caseInsensitive)
        key = key.toCaseFolded();
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("ZorvEncoder-") + QString::fromLatin1(hash.left(16));
}

QString folderFor(const QString &settingsFile)
{
    const QString name = folderName(settingsFile, Platform::fileNamesIgnoreCase());
#ifdef Q_OS_WIN
    return QDir::tempPath() + QLatin1Char('/') + name;
#else
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1Char('/') + name;
#endif
}

QString messageName(qint64 msecsSinceEpoch, qint64 processId, int serial)
{
    return QStringLiteral("%1-%2-%3")
               .arg(msecsSinceEpoch, 16, 10, QLatin1Char('0'))
               .arg(processId, 10, 10, QLatin1Char('0'))
               .arg(serial, 4, 10, QLatin1Char('0')) +
           suffix;
}

QStringList messagesInOrder(QStringList names)
{
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString &name) { return !name.endsWith(suffix); }),
                names.end());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace Handoff

HandoffPoint::HandoffPoint(const QString &folder, QObject *parent)
    : QObject(parent), dir(folder),
      lock(std::make_unique<QLockFile>(folder + QStringLiteral("/window.lock"))),
      watcher(new QFileSystemWatcher(this)), sweep(new QTimer(this))
{
    // By default a lock older than half a minute counts as stale even while its holder lives; the window
    // holds it for hours.
    lock->setStaleLockTime(0);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &HandoffPoint::readMessages);
    // Some file systems never report a change; a slow sweep makes sure nothing waits for ever.
    sweep->setInterval(2000);
    connect(sweep, &QTimer::timeout, this, &HandoffPoint::readMessages);
}

HandoffPoint::~HandoffPoint()
{
    if (!claimed)
        return;
    lock->unlock();
    // The window leaves nothing behind; a copy that is still writing keeps the folder, being in it.
    QDir().rmdir(dir);
}

bool HandoffPoint::claim()
{
    if (claimed)
        return true;
    QDir().mkpath(dir);
    if (!lock->tryLock(0))
        return false;
    claimed = true;
    watcher->addPath(dir);
    sweep->start();
    // Messages may have come while no window held the lock.
    QTimer::singleShot(0, this, &HandoffPoint::readMessages);
    return true;
}

void HandoffPoint::readMessages()
{
    const QStringList names = Handoff::messagesInOrder(QDir(dir).entryList(QDir::Files));
    for (const QString &name : names) {
        QFile file(dir + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray message = file.read(Handoff::maxMessageSize + 1);
        file.close();
        // Taken off first, so that a message is never read twice, and its sender learns it has arrived.
        if (!file.remove())
            continue;
        if (message.size() > Handoff::maxMessageSize)
            continue;
        if (const auto paths = Handoff::decode(message))
            emit arrived(*paths);
    }
}

bool HandoffPoint::send(const QStringList &paths)
{
    QDir().mkpath(dir);
    const QString name =
        Handoff::messageName(QDateTime::currentMSecsSinceEpoch(), QCoreApplication::applicationPid(),
                             serials.fetchAndAddRelaxed(1));
    // Written aside and renamed into place, so that the window never reads half a message.
    QSaveFile file(dir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(Handoff::encode(paths)) < 0 || !file.commit())
        return false;
    sent = file.fileName();
    return true;
}

bool HandoffPoint::delivered() const { return !sent.isEmpty() && !QFile::exists(sent); }

bool HandoffPoint::withdraw()
{
    if (sent.isEmpty())
        return false;
    const bool taken = QFile::remove(sent);
    sent.clear();
    return taken;
}

bool HandoffPoint::handOver(const QStringList &paths, int timeoutMs)
{
    if (claim() || !send(paths))
        return false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (delivered())
            return true;
        // The window ended before it read the message: this copy is the window now, and shows its files
        // itself. If the message was taken after all, it went to the window that ended.
        if (claim() || waited.hasExpired(timeoutMs))
            return !withdraw();
        QThread::msleep(20);
    }
}
