#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// The file name endings the program takes, lower case and without the dot, in the order of
// filelist/mediaformats.def.
QStringList mediaExtensions();

// True when the path ends in '.' and one of those endings, in any letter case.
bool isMediaFile(const QString &path);

// The add dialog's filter, ready for QFileDialog::getOpenFileNames: the media files, then all files,
// joined by ";;".
QString mediaFileDialogFilter();

// Whether something other than a regular file or a folder lies at `path` (a device, a FIFO, a socket, where a
// link leads to one): reading it as media would never end, or never stop.
bool isSpecialFile(const QString &path);

// What a selection, a drop or the command line stands for, kept in its order. Paths use '/' separators.
//
// A file stays, as an absolute clean path, whatever its ending and wherever it lies: naming a file is the
// user's choice. A folder (hidden or not, through a link or not) stands for the media files inside it and its
// subfolders, leaving out hidden files and folders, `skipFolder` (the output folder) with everything under
// it, and folders already walked, which is where a link back up the tree would lead; a folder reached both
// directly and through a link is listed under its direct path. A folder's files come in the order of their
// paths inside it, compared name by name in natural order by the Persian alphabet with letter case ignored
// ("lecture 2" before "lecture 10"), so a subfolder's files stand where the subfolder's name falls among the
// folder's own files. A path that does not exist is dropped (and added to `missing` as given, when that is
// set), and a path that comes again keeps its first place, missing or not.
//
// A file whose name Qt cannot hold (bytes that are not valid UTF-8) can be neither listed nor opened by
// name: when `unnamed` is set, such a media file inside a walked folder, and such a file given by a path that
// names it as Qt has spelled it (with replacement characters), is added to it as the path's bytes instead,
// rather than being dropped or called missing.
//
// When `skipped` is set, the folders left out for being `skipFolder` or inside it (the output folder found in
// a folder that was given, or a folder given that lies in it) are added to it as clean absolute paths, so
// that a front end can say so.
QStringList expandMediaPaths(const QStringList &paths, const QString &skipFolder,
                             QStringList *missing = nullptr, QList<QByteArray> *unnamed = nullptr,
                             QStringList *skipped = nullptr);

// What the paths a user gives (chosen in the add dialog, dropped, named on either program's command line or
// handed over by another copy) become: the one way in for every front end.
struct PathIntake
{
    struct Row
    {
        QString path;          // absolute and clean (as the dialog gave it, for PathSource::Chosen)
        bool notAFile = false; // a device, a FIFO or a socket, which would be read for ever: to be refused
    };
    struct Rejected
    {
        enum class Why
        {
            Missing, // nothing by that name; `path` as it was given
            Unnamed, // a file whose name Qt cannot hold; `bytes` is its path
        };
        Why why = Why::Missing;
        QString path;
        QByteArray bytes;
    };
    std::vector<Row> rows; // the rows to add, in order
    // The names given that do not exist, in the order given, then the files whose names Qt cannot hold.
    std::vector<Rejected> rejected;
    // Folders left out for being the output folder or inside it (see expandMediaPaths()), clean and absolute.
    QStringList skippedFolders;
};
enum class PathSource
{
    // Dropped, named on a command line or handed over: expanded as expandMediaPaths() does, folders walked
    // with `skipFolder` left out, what does not exist rejected as missing.
    Named,
    // Chosen in the add dialog, which vouches for them: each taken as it is, unless nothing is there by that
    // name because Qt has spelled a name it cannot hold otherwise.
    Chosen,
};
PathIntake takePaths(const QStringList &paths, PathSource source, const QString &skipFolder = QString());

// The files that `path`, which does not exist by that name, stands for: those in its folder whose names Qt
// cannot hold and reads as the path's own name. Their paths, as bytes; none when there are none.
QList<QByteArray> unnamedFilesAt(const QString &path);

// A path's bytes as text for the user: valid UTF-8 as it reads, every other byte as \xNN ("caf\xe9.mp4").
QString escapedPath(const QByteArray &bytes);
