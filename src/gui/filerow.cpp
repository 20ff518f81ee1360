#include "gui/filerow.h"

#include "core/filelist/filelist.h"
#include "core/texts.h"

#include "gui/appearance.h"

#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One icon for every row: each QIcon made from a file keeps its own engine and its own rendered pixmaps.
const QIcon &deleteIcon()
{
    static const QIcon icon(QStringLiteral(":/img/del.svg"));
    return icon;
}

// A label whose text is shown as it is. Paths and messages carry no markup, and a label left to guess
// scans its text each time it is set.
QLabel *plainLabel(const QString &text = QString())
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString greyLine(const QString &label, const QString &figures)
{
    return QStringLiteral("<div style='color:#888'><b>") + label + QStringLiteral(":</b> ") +
           figures.toHtmlEscaped() + QStringLiteral("</div>");
}

} // namespace

QStringList infoLines(const FileEntry &entry)
{
    QStringList lines;
    if (entry.video)
        lines << greyLine(QStringLiteral("Video"), videoFiguresText(*entry.video));
    if (entry.audio)
        lines << greyLine(QStringLiteral("Audio"), audioFiguresText(*entry.audio));
    return lines;
}

QStringList infoLinesText(const FileEntry &entry)
{
    QStringList lines;
    if (entry.video)
        lines << QStringLiteral("Video: ") + videoFiguresText(*entry.video);
    if (entry.audio)
        lines << QStringLiteral("Audio: ") + audioFiguresText(*entry.audio);
    return lines;
}

QString notesText(const JobNotes &notes)
{
    QStringList lines;
    if (notes.outputShorter)
        lines << Texts::shorterOutput();
    if (notes.colourNotMapped)
        lines << Texts::colourNotMapped();
    if (notes.loudnessSilent)
        lines << Texts::silentNote();
    if (notes.loudnessLimited)
        lines << Texts::limitedGainNote();
    return lines.join(QLatin1Char('\n'));
}

FileRow::FileRow(const FileEntry &entry, std::function<void(quint64)> onDelete) : id(entry.id)
{
    auto *rowLayout = new QVBoxLayout(this);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);

    header = new QWidget;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(4);
    auto *deleteButton = new QPushButton;
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    deleteButton->setFixedSize(12, 12);
    deleteButton->setFlat(true);
    deleteButton->setIcon(deleteIcon());
    deleteButton->setIconSize(QSize(8, 8));
    deleteButton->setCursor(Qt::PointingHandCursor);
    // The keyboard's Delete acts on the list's current entry: a button in every row would make the Tab
    // chain as long as the list.
    deleteButton->setFocusPolicy(Qt::NoFocus);
    deleteButton->setAccessibleName(Texts::deleteFile());
    connect(deleteButton, &QAbstractButton::clicked, this,
            [this, onDelete = std::move(onDelete)] { onDelete(id); });
    headerLayout->addWidget(deleteButton);

    nameLabel = plainLabel();
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    headerLayout->addWidget(nameLabel);
    headerLayout->addStretch(1);
    durationLabel = plainLabel();
    durationLabel->setObjectName(QStringLiteral("durationLabel"));
    headerLayout->addWidget(durationLabel);
    rowLayout->addWidget(header);

    info = new QWidget;
    info->setObjectName(QStringLiteral("infoLines"));
    infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(0);
    rowLayout->addWidget(info);
    rowLayout->addSpacing(6);

    progressBar = new QProgressBar;
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setMaximum(1000);
    progressBar->setMaximumHeight(8);
    progressBar->setTextVisible(false);
    rowLayout->addWidget(progressBar);

    // Persian with Latin figures in it, so it keeps its own direction in the left-to-right list.
    speedLabel = plainLabel();
    speedLabel->setObjectName(QStringLiteral("speedLabel"));
    speedLabel->setLayoutDirection(Qt::RightToLeft);
    speedLabel->hide();
    rowLayout->addWidget(speedLabel);
    rowLayout->addSpacing(4);

    errorLabel = plainLabel();
    errorLabel->setObjectName(QStringLiteral("errorLabel"));
    errorLabel->setProperty("note", false);
    errorLabel->hide();
    rowLayout->addWidget(errorLabel);

    show(entry);
}

FileRow::~FileRow() = default;

void FileRow::show(const FileEntry &entry)
{
    // A label given the text it already shows returns at once, so the row sets every text each time.
    id = entry.id;
    nameLabel->setText(QDir::toNativeSeparators(entry.absolutePath));
    durationLabel->setText(entry.durationText);
    const QStringList shownLines = infoLines(entry);
    const int lines = shownLines.size();
    for (int i = 0; i < lines; ++i) {
        if (i == infoLabels.size()) {
            infoLabels << new QLabel;
            infoLayout->addWidget(infoLabels.last());
            // A row that has been styled styles its new line now, so that its size is known at once.
            if (testAttribute(Qt::WA_WState_Polished))
                infoLabels.last()->ensurePolished();
        }
        infoLabels[i]->setText(shownLines[i]);
        infoLabels[i]->setVisible(true);
    }
    for (int i = lines; i < infoLabels.size(); ++i)
        infoLabels[i]->setVisible(false);
    progressBar->setValue(entry.progress);
    const QString status = jobStatusText(entry);
    if (status.isEmpty()) {
        speedLabel->hide();
    } else {
        speedLabel->setText(status);
        speedLabel->show();
    }
    // An error in red, else the remarks in grey.
    const bool isNote = entry.message.isEmpty();
    const QString message = isNote ? notesText(entry.notes) : entry.message;
    if (message.isEmpty()) {
        errorLabel->hide();
    } else {
        errorLabel->setText(message);
        // The window's sheet gives a remark its grey.
        setLookProperty(errorLabel, "note", isNote);
        errorLabel->show();
    }
}

void FileRow::refreshSizeHints()
{
    // A label's new text has marked its own layout as out of date, but the row's layout still keeps the
    // sizes of the parts that hold those labels.
    header->updateGeometry();
    info->updateGeometry();
}
