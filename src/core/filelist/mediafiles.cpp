/*
 * Turns the paths a user gives into the files to list and the ones to turn away. takePaths()
 * either keeps chosen paths as they are or has expandMediaPaths() replace each folder with the
 * media files below it, found by a FolderWalk and then sorted by name. The sets of visited folders
 * and listed files span one whole expansion, so overlapping folders do not list a path twice.
 * Names that Qt cannot hold as text travel separately as raw bytes, to be reported rather than
 * lost.
 */
#include "core/filelist/mediafiles.h"

#include "core/system/platform.h"
#include "core/system/utf8.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QVector>

#include <algorithm>

namespace {

// The included list has one macro call per format; here each expands to its extension as a string
// with a trailing comma, and the MIME types are dropped. The list is built on the first call and
// shared afterwards.
const QStringList &extensions()
{
    static const QStringList list{
#define ZORV_MEDIA_FORMAT(extension, mimeTypes) QStringLiteral(extension),
#include "core/filelist/mediaformats.def"
#undef ZORV_MEDIA_FORMAT
    };
    return list;
}

// Platform::fileNamesIgnoreCase() in Qt's terms.
constexpr Qt::CaseSensitivity fileNameCase =
    Platform::fileNamesIgnoreCase() ? Qt::CaseInsensitive : Qt::CaseSensitive;

// The form in which paths go into sets: a hash lookup cannot be told to ignore case, so the case
// is folded beforehand. Use it for comparing, not for opening or showing a file.
QString pathKey(const QString &path) { return Platform::fileNamesIgnoreCase() ? path.toCaseFolded() : path; }

bool isWithin(const QString &folder, const QString &root)
{
    if (root.isEmpty())
        return false;
    if (folder.compare(root, fileNameCase) == 0)
        return true;
    // The slash keeps "/out" from claiming "/output/a". A root that ends with one, such as "/",
    // must not get a second, or nothing would match.
    return folder.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'), fileNameCase);
}

bool isHidden(const QFileInfo &entry)
{
    // isHidden() alone would do on Unix; the dot rule also holds on Windows, where isHidden() reads the
    // attribute only.
    return entry.fileName().startsWith(QLatin1Char('.')) || entry.isHidden();
}

// Names that Qt cannot hold in `folder`, as bytes: listing the folder through Qt passes over them.
QList<QByteArray> unnamedIn(const QString &folder)
{
    QList<QByteArray> names;
    for (const std::string &name : Platform::undecodableFileNames(QFile::encodeName(folder).constData())) {
        const QByteArray bytes = QByteArray::fromStdString(name);
        // Under a locale whose encoding takes every byte, Qt holds the name after all.
        if (QFile::encodeName(QFile::decodeName(bytes)) != bytes)
            names << bytes;
    }
    return names;
}

// Joined as bytes, because turning the name into a QString would lose what makes it different.
QByteArray joinedPath(const QString &folder, const QByteArray &name)
{
    QByteArray path = QFile::encodeName(folder);
    if (!path.endsWith('/'))
        path += '/';
    return path + name;
}

// A media file met on the walk: `names` holds the folder names and file name below the given
// folder and is what sorting compares; `path` is what the caller gets.
struct Found
{
    QStringList names; // inside the folder that was given
    QString path;
};

// A folder still to be walked, with the names that lead to it, so that files behind a link sort
// under the link's own name.
struct Pending
{
    QString folder;
    QStringList names;
};

// Walks one given folder. `skip` and `visited` are held by reference and must outlive the walker;
// `skip` has to be canonical, as it is compared with canonical folders. `unnamed` and `skipped`
// may be null when the caller does not want them.
class FolderWalk
{
public:
    FolderWalk(const QString &skip, QSet<QString> &visited, QList<QByteArray> *unnamed, QStringList *skipped)
        : skip(skip), visited(visited), unnamed(unnamed), skipped(skipped)
    {}

    QVector<Found> run(const QString &folder)
    {
        // Folders reached through a link wait until every real folder has been seen, so a folder that is both
        // inside the tree and linked to appears under its own path, and a link back up the tree leads
        // nowhere.
        QVector<Pending> links{{folder, {}}};
        // walk() appends to `links` while this loop runs, so the size is read again each time and
        // the entry is copied out: growing the vector could leave a reference dangling.
        for (int i = 0; i < links.size(); ++i) {
            const Pending next = links.at(i);
            walk(next.folder, next.names, links);
        }
        return found;
    }

private:
    void walk(const QString &folder, const QStringList &names, QVector<Pending> &links)
    {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        // Tested before `visited`, so that a skipped folder is reported under each path that leads
        // to it, and once per path.
        if (!canonical.isEmpty() && isWithin(canonical, skip)) {
            if (skipped && !skipped->contains(QDir::cleanPath(folder)))
                *skipped << QDir::cleanPath(folder);
            return;
        }
        if (canonical.isEmpty() || visited.contains(pathKey(canonical)))
            return;
        // Marked before going down, so that a folder reached again, whether through a link or as
        // another given path, ends at the check above. An empty canonical path means that the
        // folder does not exist.
        visited.insert(pathKey(canonical));

        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            if (isHidden(entry))
                continue;
            const QStringList entryNames = names + QStringList{entry.fileName()};
            // isDir() follows links, so a linked folder comes here and is put off. A linked file
            // is taken at once under its own path.
            if (entry.isDir()) {
                if (entry.isSymLink())
                    links.append({entry.filePath(), entryNames});
                else
                    walk(entry.filePath(), entryNames, links);
            } else if (isMediaFile(entry.fileName())) {
                found.append({entryNames, QDir::cleanPath(entry.filePath())});
            }
        }
        if (unnamed) {
            for (const QByteArray &name : unnamedIn(folder)) {
                if (isMediaFile(QFile::decodeName(name)))
                    *unnamed << joinedPath(QDir::cleanPath(folder), name);
            }
        }
    }

    const QString &skip;
    QSet<QString> &visited;
    QList<QByteArray> *unnamed;
    QStringList *skipped;
    QVector<Found> found;
};

void sortNaturally(QVector<Found> &files)
{
    // Persian rules whatever the system's locale: the program's users name files in Persian, and Qt compares
    // as plain text, numbers and all, under the C locale that a bare environment reports.
    QCollator collator(QLocale(QLocale::Persian, QLocale::Iran));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(files.begin(), files.end(), [&collator](const Found &a, const Found &b) {
        // Compared level by level, so a folder's files stay together: "part 2/9.mp4" comes before
        // "part 10/1.mp4", as 2 and 10 already decide. When one list of names begins the other,
        // the shorter goes first.
        const int common = std::min(a.names.size(), b.names.size());
        for (int i = 0; i < common; ++i) {
            if (const int order = collator.compare(a.names.at(i), b.names.at(i)))
                return order < 0;
            // Names the collator holds equal ("a.mp4" and "A.mp4") still get a fixed order.
            if (const int order = a.names.at(i).compare(b.names.at(i)))
                return order < 0;
        }
        return a.names.size() < b.names.size();
    });
}

} // namespace

QStringList mediaExtensions() { return extensions(); }

bool isMediaFile(const QString &path)
{
    for (const QString &extension : extensions()) {
        // The length test keeps the index of the dot at 0 or above. For "clip.mp4" and the
        // extension "mp4" the dot is looked for at 8 - 3 - 1 = 4; a file named just "mp4" does not
        // match.
        if (path.size() > extension.size() &&
            path.at(path.size() - extension.size() - 1) == QLatin1Char('.') &&
            path.endsWith(extension, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString mediaFileDialogFilter()
{
    QStringList patterns;
    for (const QString &extension : extensions())
        patterns << QStringLiteral("*.") + extension;
    // Qt's filter syntax: patterns stand in brackets with spaces between them, and ";;" starts the
    // next filter.
    return QStringLiteral("Media (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(");;All files (*)");
}

QList<QByteArray> unnamedFilesAt(const QString &path)
{
    QList<QByteArray> found;
    if (path.isEmpty())
        return found;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();
    for (const QByteArray &raw : unnamedIn(folder)) {
        // Decoding can give two different raw names the same text, hence a list rather than a
        // single file.
        if (QFile::decodeName(raw) == name)
            found << joinedPath(QDir::cleanPath(folder), raw);
    }
    return found;
}

QString escapedPath(const QByteArray &bytes)
{
    QString text;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (int i = 0; i < bytes.size();) {
        const uchar c = data[i];
        const int length =
            static_cast<int>(Utf8::sequenceLength(data + i, static_cast<size_t>(bytes.size() - i)));
        // Length 0 means that no valid sequence starts here: the byte is written as an escape,
        // 0xff as \xff, and reading goes on at the next byte. Valid sequences are copied whole.
        if (length == 0) {
            text += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
            ++i;
        } else {
            text += QString::fromUtf8(bytes.constData() + i, length);
            i += length;
        }
    }
    return text;
}

// The result follows the order of `paths`, with sorting inside each folder only. A file named
// directly is taken whatever its extension, even when hidden or inside the skipped folder; those
// rules apply to what a walk finds.
QStringList expandMediaPaths(const QStringList &paths, const QString &skipFolder, QStringList *missing,
                             QList<QByteArray> *unnamed, QStringList *skipped)
{
    // Compared as the file system resolves them, so that a link to the output folder or a spelling with
    // "./" still names it.
    const QString skip = skipFolder.isEmpty() ? QString() : QFileInfo(skipFolder).canonicalFilePath();
    QSet<QString> visited;
    QSet<QString> listed;
    QSet<QString> absent;
    QStringList result;
    const auto add = [&](const QString &path) {
        // The first spelling given is the one that stays. Links are not resolved, so a file and a
        // link to it are two entries.
        const QString key = pathKey(path);
        if (listed.contains(key))
            return;
        listed.insert(key);
        result << path;
    };

    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.exists()) {
            // Named once, however often it was given.
            const QString key =
                path.isEmpty() ? QString() : pathKey(QDir::cleanPath(info.absoluteFilePath()));
            // There all the same, under a name that Qt has spelled otherwise.
            const QList<QByteArray> undecodable = unnamed ? unnamedFilesAt(path) : QList<QByteArray>();
            if (!undecodable.isEmpty()) {
                if (!absent.contains(key)) {
                    for (const QByteArray &file : undecodable) {
                        if (!unnamed->contains(file))
                            *unnamed << file;
                    }
                }
                absent.insert(key);
                continue;
            }
            if (missing && !absent.contains(key))
                *missing << path;
            absent.insert(key);
            continue;
        }
        const QString absolute = QDir::cleanPath(info.absoluteFilePath());
        if (!info.isDir()) {
            add(absolute);
            continue;
        }
        QVector<Found> files = FolderWalk(skip, visited, unnamed, skipped).run(absolute);
        sortNaturally(files);
        for (const Found &file : files)
            add(file.path);
    }
    return result;
}

PathIntake takePaths(const QStringList &paths, PathSource source, const QString &skipFolder)
{
    PathIntake intake;
    QStringList missing;
    QList<QByteArray> unnamed;
    QStringList found;
    // Chosen paths are neither expanded nor checked for duplicates, and one that does not exist
    // still becomes a row unless undecodable names match it.
    if (source == PathSource::Chosen) {
        for (const QString &path : paths) {
            const QList<QByteArray> spelled =
                QFileInfo::exists(path) ? QList<QByteArray>() : unnamedFilesAt(path);
            if (spelled.isEmpty())
                found << path;
            unnamed << spelled;
        }
    } else {
        found = expandMediaPaths(paths, skipFolder, &missing, &unnamed, &intake.skippedFolders);
    }
    for (const QString &path : found)
        intake.rows.push_back({path, isSpecialFile(path)});
    for (const QString &path : missing)
        intake.rejected.push_back({PathIntake::Rejected::Why::Missing, path, QByteArray()});
    // These carry bytes and an empty path, the missing ones above a path and no bytes, so the
    // reason tells which field to read.
    for (const QByteArray &bytes : unnamed)
        intake.rejected.push_back({PathIntake::Rejected::Why::Unnamed, QString(), bytes});
    return intake;
}

// True for what exists but is neither a regular file nor a folder, such as a device or a named
// pipe. A missing path gives false.
bool isSpecialFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile() && !info.isDir();
}
