#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QFileSystemWatcher;
class QLockFile;
class QTimer;

// One window per settings file. A copy of the window program started with files while another copy's
// window is open (Explorer's "Open with" starts one copy per file) hands the files to that window and ends,
// so that files opened together make one list. The copies meet in a folder of the user's own, named after
// the settings file, so that copies in different folders (portable copies, tests side by side) stay apart:
// the window holds a lock file there, and each later copy leaves a message beside it, which the window reads
// and removes. The lock names the process holding it, so a lock left by a copy that was killed is seen to be
// stale and taken over; it never stops a start. Only Qt Core is needed, which every build of the program has.
namespace Handoff {

// A message: the files of one copy, absolute, in their order. Paths hold no NUL on any system, so each ends
// with one.
QByteArray encode(const QStringList &paths);
// The longest path a message may name, in UTF-16 units: the longest any system takes (Windows' long paths).
constexpr int maxPathLength = 32767;
// The largest message read: tens of thousands of paths. A larger file is no copy's message.
constexpr qint64 maxMessageSize = 64LL << 20;

// The paths of a whole message; nothing for anything else (another program's file, a message cut short, a
// path no system could open, which would only cost the window its memory).
std::optional<QStringList> decode(const QByteArray &message);

// The meeting folder's name for a settings file, the same for every spelling of one path: where file names
// ignore letter case (Platform::fileNamesIgnoreCase()), `caseInsensitive` folds it.
QString folderName(const QString &settingsFile, bool caseInsensitive);
// The meeting folder of this system's copies with that settings file, in a folder only the user can write
// to (the temporary folder on Windows, XDG_RUNTIME_DIR elsewhere).
QString folderFor(const QString &settingsFile);

// A message's file name: sorted by name, messages come in the order they were sent.
QString messageName(qint64 msecsSinceEpoch, qint64 processId, int serial);
// The message files among `names`, in the order they were sent.
QStringList messagesInOrder(QStringList names);

} // namespace Handoff

// One copy's end of the meeting folder.
class HandoffPoint : public QObject
{
    Q_OBJECT

public:
    explicit HandoffPoint(const QString &folder, QObject *parent = nullptr);
    ~HandoffPoint() override;

    // Takes the window's lock, taking over one whose holder has died. True when this copy now holds it (or
    // already did): it is then the window, reports each message with `arrived` and removes it.
    bool claim();
    bool isWindow() const { return claimed; }

    // Leaves the paths for the window. False when the message could not be written.
    bool send(const QStringList &paths);
    // True once the window has taken the message sent last.
    bool delivered() const;
    // Takes back the message sent last if the window has not taken it yet; true when it did so.
    bool withdraw();

    // For a copy with files to hand over: sends them and waits until the window takes them (true), or
    // until this copy becomes the window itself because the other one ended meanwhile, or the window has not
    // taken them within `timeoutMs` (false: the files are this copy's to show).
    bool handOver(const QStringList &paths, int timeoutMs);

signals:
    // The files of one message, in their order.
    void arrived(const QStringList &paths);

private:
    void readMessages();

    QString dir;
    std::unique_ptr<QLockFile> lock;
    bool claimed = false;
    QString sent;
    // Children, so that they follow the point to another thread.
    QFileSystemWatcher *watcher;
    QTimer *sweep;
};
