#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QVBoxLayout;
struct FileEntry;

// One row of the file list on screen: a view of one entry of the list, with its delete button.
class FileRow : public QWidget
{
public:
    FileRow(const FileEntry &entry, std::function<void(quint64)> onDelete);
    ~FileRow() override;

    quint64 entryId() const { return id; }
    // Brings the row in line with its entry.
    void show(const FileEntry &entry);
    using QWidget::show;

    // The rules that give the rows' parts their looks, for the widget that holds the rows.
    static QString rowsStyleSheet();

private:
    const quint64 id;
    QLabel *durationLabel = nullptr;
    QVBoxLayout *infoLayout = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *speedLabel = nullptr;
    QLabel *errorLabel = nullptr;
    bool infoShown = false;
    bool noteShown = false;
};
