/*
 * Builds the widgets for one list entry once and from then on only refreshes them. The constructor
 * stacks the header, information lines, progress bar, speed and message, then fills them through
 * the same show that serves later updates. The row keeps the entry's id but not the entry, so each
 * update has to be handed the current one. Deleting is left to the callback, which gets that id;
 * the row does not remove itself.
 */
#include "filelist/filerow.h"

#include "filelist/filelist.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

FileRow::FileRow(const FileEntry &entry, std::function<void(quint64)> onDelete) : id(entry.id)
{
    auto *rowLayout = new QVBoxLayout(this);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);

    auto *header = new QWidget;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(4);
    auto *deleteButton = new QPushButton;
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    deleteButton->setFixedSize(12, 12);
    deleteButton->setFlat(true);
    deleteButton->setIcon(QIcon(QStringLiteral(":/img/del.svg")));
    deleteButton->setIconSize(QSize(8, 8));
    deleteButton->setCursor(Qt::PointingHandCursor);
    deleteButton->setStyleSheet(QStringLiteral("margin-top: 3px"));
    // The handler reads the id stored in the row, because the entry passed to the constructor is a
    // reference that may be gone by the time of a click.
    connect(deleteButton, &QAbstractButton::clicked, this,
            [this, onDelete = std::move(onDelete)] { onDelete(id); });
    headerLayout->addWidget(deleteButton);

    auto *nameLabel = new QLabel(entry.absolutePath);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    headerLayout->addWidget(nameLabel);
    headerLayout->addStretch(1);
    durationLabel = new QLabel;
    durationLabel->setObjectName(QStringLiteral("durationLabel"));
    headerLayout->addWidget(durationLabel);
    rowLayout->addWidget(header);

    auto *info = new QWidget;
    info->setObjectName(QStringLiteral("infoLines"));
    infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(0);
    rowLayout->addWidget(info);
    rowLayout->addSpacing(6);

    progressBar = new QProgressBar;
    progressBar->setObjectName(QStringLiteral("progressBar"));
    // Progress is counted in thousandths: 250 fills a quarter of the bar, and EncodeRun sets 1000
    // when ffmpeg succeeds.
    progressBar->setMaximum(1000);
    progressBar->setMaximumHeight(8);
    progressBar->setTextVisible(false);
    rowLayout->addWidget(progressBar);

    // Persian with Latin figures in it, so it keeps its own direction in the left-to-right list.
    speedLabel = new QLabel;
    speedLabel->setObjectName(QStringLiteral("speedLabel"));
    speedLabel->setLayoutDirection(Qt::RightToLeft);
    speedLabel->setStyleSheet(QStringLiteral("color: #888"));
    // A hidden label takes no room in the layout, so the row stays compact until there is a speed
    // to show.
    speedLabel->hide();
    rowLayout->addWidget(speedLabel);
    rowLayout->addSpacing(4);

    errorLabel = new QLabel;
    errorLabel->setObjectName(QStringLiteral("errorLabel"));
    errorLabel->hide();
    rowLayout->addWidget(errorLabel);

    // This overload only fills the widgets; making the row itself visible is the work of
    // QWidget::show, which takes no argument.
    show(entry);
}

// The child widgets and layouts belong to Qt's parent chain and are deleted with the row, so the
// raw pointers need no cleanup.
FileRow::~FileRow() = default;

void FileRow::show(const FileEntry &entry)
{
    if (durationLabel->text() != entry.durationText)
        durationLabel->setText(entry.durationText);
    // The probe reports once; its lines never change afterwards.
    if (!infoShown && !entry.infoLines.isEmpty()) {
        for (const QString &line : entry.infoLines)
            infoLayout->addWidget(new QLabel(line));
        // Set only after lines were added: a call made while the entry has none leaves the way
        // open for a later one.
        infoShown = true;
    }
    progressBar->setValue(entry.progress);
    if (entry.speedText.isEmpty()) {
        speedLabel->hide();
    } else {
        if (speedLabel->text() != entry.speedText)
            speedLabel->setText(entry.speedText);
        speedLabel->show();
    }
    if (entry.message.isEmpty()) {
        errorLabel->hide();
    } else {
        if (errorLabel->text() != entry.message)
            errorLabel->setText(entry.message);
        // Setting a sheet restyles the label, so only when the kind of message changes.
        const QString sheet = entry.messageIsNote ? QStringLiteral("color: #888")
                                                  : QStringLiteral("color: #900; font-weight: bold");
        if (errorLabel->styleSheet() != sheet)
            errorLabel->setStyleSheet(sheet);
        errorLabel->show();
    }
}
