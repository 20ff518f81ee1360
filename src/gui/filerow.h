#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QVBoxLayout;
struct FileEntry;
struct JobNotes;

// What a row says of a file's streams, one line each (the video first, then the audio): as the row shows
// them, in grey rich text, and as a screen reader reads them.
QStringList infoLines(const FileEntry &entry);
QStringList infoLinesText(const FileEntry &entry);
// The grey remark under a job that succeeded; empty when there is none.
QString notesText(const JobNotes &notes);

// One row of the file list on screen: a view of one entry of the list, with its delete button. The list
// keeps only the rows in sight; a row that scrolls out of sight is given to another entry.
class FileRow : public QWidget
{
public:
    FileRow(const FileEntry &entry, std::function<void(quint64)> onDelete);
    ~FileRow() override;

    quint64 entryId() const { return id; }
    // Brings the row in line with its entry, which may be another entry than the one it showed.
    void show(const FileEntry &entry);
    using QWidget::show;
    // Makes the row's size hints follow what it shows at once, rather than on the event loop's next pass,
    // when its inner layouts would learn of their labels' new texts.
    void refreshSizeHints();

private:
    quint64 id;
    QWidget *header = nullptr;
    QWidget *info = nullptr;
    QLabel *nameLabel = nullptr;
    QLabel *durationLabel = nullptr;
    QVBoxLayout *infoLayout = nullptr;
    // One label for each info line the row has shown; those past the entry's lines are hidden.
    QList<QLabel *> infoLabels;
    QProgressBar *progressBar = nullptr;
    QLabel *speedLabel = nullptr;
    QLabel *errorLabel = nullptr;
};
