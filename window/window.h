#pragma once

#include <QDir>
#include <QHash>
#include <QString>
#include <QWidget>
#include <memory>

class EncodeRun;
class FileList;
class FileRow;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SettingsPanel;
class SettingsStore;

// The one main window: the layout and looks of the program, wired to the file list, the run and the
// settings store, which do the work.
class Window : public QWidget
{
    Q_OBJECT

public:
    explicit Window(QWidget *parent = nullptr);
    ~Window() override;

    // Makes an existing folder the output folder; anything else is ignored.
    void setOutputFolder(const QString &path);
    QString outputFolder() const { return outputDir.absolutePath(); }

    // Files chosen in the add dialog: rows for those not listed yet, the dialog's folder remembered.
    // Returns the number of rows added.
    int appendFiles(const QStringList &paths);

    bool isRunning() const;

    SettingsStore *settingsStore() const { return settings.get(); }

private:
    void chooseOutputFolder();
    void addFiles();
    void startOrStop();
    // Switches the settings panel and the three buttons between their idle and running looks.
    void setRunning(bool running);
    void insertRows(int first, int last);
    void updateRows(int first, int last);
    void removeRows(int first, int last);

    std::unique_ptr<SettingsStore> settings;
    FileList *files = nullptr;
    EncodeRun *run = nullptr;
    QDir outputDir;
    SettingsPanel *settingsPanel = nullptr;
    QLabel *introLabel = nullptr;
    QVBoxLayout *fileListLayout = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *outputButton = nullptr;
    QPushButton *startButton = nullptr;
};
