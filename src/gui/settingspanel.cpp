/*
 * Builds the settings form from the stored values and ties its controls to `current` and the
 * store. A pointer to an EncodeSettings member says which field a control edits, and settingField
 * gives its ini key and, for the sliders and the frame rate, its range. Apart from the idle box,
 * controls receive their stored value before their handler is connected. Later changes go through
 * the handlers into `current` and then the store. setSettings drives the same controls, found by
 * their object names, and Window reads settings() when a run starts.
 */
#include "gui/settingspanel.h"

#include "core/settings/settingfields.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"
#include "core/settings/warningrule.h"
#include "core/texts.h"
#include "core/tools/toolprocess.h"

#include "gui/accessibility.h"
#include "gui/markup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolTip>

#include <utility>

namespace {

// The box has no parent until addRow puts it into the panel's form. For the boxes setSettings
// changes, the object name is also the key it finds them by, so both strings must change together.
QCheckBox *makeCheckBox(const QString &name, const QString &text, const QString &tooltip)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(name);
    box->setToolTip(tooltip);
    // Only the keyboard focuses a box, so that a click leaves no focus mark behind.
    box->setFocusPolicy(Qt::TabFocus);
    return box;
}

// The label beside a control, tied to it: a screen reader names the control by the label's text and
// describes it by the label's tooltip.
QLabel *makeRowLabel(const QString &text, const QString &tooltip, QWidget *control)
{
    auto *label = new QLabel(text);
    label->setToolTip(tooltip);
    label->setBuddy(control);
    control->setAccessibleName(text);
    control->setAccessibleDescription(tooltip);
    return label;
}

} // namespace

// A check box bound to one setting: the stored value is applied before the connection, so building the
// panel writes nothing.
void SettingsPanel::addOption(QFormLayout *form, QCheckBox *box, bool EncodeSettings::*member)
{
    // Taken as a copy, since the handler below outlives this call.
    const QString key = settingField(member).iniKey();
    box->setChecked(current.*member);
    connect(box, &QCheckBox::stateChanged, this, [this, box, key, member] {
        current.*member = box->isChecked();
        store->setValue(key, current.*member);
    });
    form->addRow(box);
}

void SettingsPanel::addSlider(QFormLayout *form, const QString &name, int EncodeSettings::*member,
                              const QString &label, const QString &tooltip)
{
    const SettingField &field = settingField(member);
    const QString key = field.iniKey();
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(name);
    slider->setLayoutDirection(Qt::LeftToRight);
    // The range has to come before the value: setValue clamps to the range in force, which Qt
    // starts at 0 to 99, so a value of 120 set first would be cut to 99.
    slider->setRange(field.minimum, field.maximum);
    slider->setValue(current.*member);
    slider->setFocusPolicy(Qt::TabFocus);
    // Runs at each step of a drag, not only on release, so the store is written on each step too.
    connect(slider, &QAbstractSlider::valueChanged, this, [this, key, member](int value) {
        QToolTip::showText(QCursor::pos(), QString::number(value), window());
        current.*member = value;
        store->setValue(key, value);
    });
    form->addRow(makeRowLabel(label, tooltip, slider), slider);
}

SettingsPanel::SettingsPanel(SettingsStore *store, QWidget *parent)
    : QWidget(parent), store(store), current(store->encodeSettings())
{
    setObjectName(QStringLiteral("settingsPanel"));
    setFixedWidth(240);
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(20);
    form->setVerticalSpacing(10);
    auto *heading = new QLabel(Markup::settingsHeading());
    heading->setAccessibleName(plainText(Markup::settingsHeading()));
    form->addRow(heading);

    // The idle box is connected before its stored value is applied: a stored tick must also switch the
    // priority at start-up.
    auto *idle = makeCheckBox(QStringLiteral("idleCheck"), Texts::idleOption(), Texts::idleTooltip());
    connect(idle, &QCheckBox::stateChanged, this, [this, idle] {
        // Inside the constructor plain `store` is the parameter, which the lambda does not
        // capture; `this->store` is the member, which lives as long as the panel.
        this->store->setValue(Keys::idle(), idle->isChecked());
        Priority::setIdle(idle->isChecked());
    });
    // Only a change from the box's unticked start signals: a stored true runs the handler, which
    // writes it back and switches the priority, while a stored false runs nothing.
    idle->setChecked(store->idle());
    form->addRow(idle);

    addOption(form, makeCheckBox(QStringLiteral("testCheck"), Texts::testOption(), Texts::testTooltip()),
              &EncodeSettings::testMode);
    addOption(form, makeCheckBox(QStringLiteral("monoCheck"), Texts::monoOption(), Texts::monoTooltip()),
              &EncodeSettings::mono);

    addSlider(form, QStringLiteral("volumeSlider"), &EncodeSettings::volumeBoost, Texts::volumeLabel(),
              Texts::volumeTooltip());
    // Under the boost it replaces: while it is on the boost is not used, and its slider says so.
    auto *loudness = makeCheckBox(QStringLiteral("loudnessCheck"), Texts::loudnessOption(),
                                  Texts::loudnessTooltip().arg(current.lufs));
    addOption(form, loudness, &EncodeSettings::loudness);
    // Works only after addSlider has put the slider into the form, which makes it a child of the
    // panel that findChild can reach.
    auto *volume = findChild<QSlider *>(QStringLiteral("volumeSlider"));
    auto *volumeLabel = qobject_cast<QWidget *>(form->labelForField(volume));
    const auto applyLoudness = [loudness, volume, volumeLabel] {
        volume->setEnabled(!loudness->isChecked());
        volumeLabel->setEnabled(!loudness->isChecked());
    };
    connect(loudness, &QCheckBox::toggled, this, applyLoudness);
    // The toggled signal reports changes only, so the stored state has to be applied once by hand.
    applyLoudness();

    addSlider(form, QStringLiteral("audioSlider"), &EncodeSettings::audioQuality, Texts::audioQualityLabel(),
              Texts::audioQualityTooltip());
    addSlider(form, QStringLiteral("videoSlider"), &EncodeSettings::videoQuality, Texts::videoQualityLabel(),
              Texts::videoQualityTooltip());

    auto *warning = new QLabel(Markup::warningNote());
    warning->setObjectName(QStringLiteral("warningNote"));
    warning->setWordWrap(true);
    warning->setAccessibleName(plainText(Markup::warningNote()));
    // Reads `current`, not the controls, so a handler must update `current` before it calls this.
    // The label is made ahead of the two controls because their handlers copy this lambda, though
    // its row comes last.
    const auto applyWarning = [this, warning] {
        warning->setVisible(resolutionWarning(current.resolutionIndex, current.frameRate));
    };

    auto *resolution = new QComboBox;
    resolution->setObjectName(QStringLiteral("resolutionList"));
    resolution->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    resolution->setLayoutDirection(Qt::LeftToRight);
    resolution->setFocusPolicy(Qt::TabFocus);
    // Filling an empty combo box selects entry 0 and signals it. Connected any earlier, the
    // handler would overwrite the stored index with 0 before the next line could show it.
    resolution->addItems(resolutionEntries());
    resolution->setCurrentIndex(current.resolutionIndex);
    connect(resolution, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, applyWarning](int index) {
                current.resolutionIndex = index;
                this->store->setValue(settingField(&EncodeSettings::resolutionIndex).iniKey(), index);
                applyWarning();
            });
    form->addRow(makeRowLabel(Texts::resolutionLabel(), Texts::resolutionTooltip(), resolution), resolution);

    auto *rate = new QSpinBox;
    rate->setObjectName(QStringLiteral("frameRateBox"));
    rate->setLayoutDirection(Qt::LeftToRight);
    const SettingField &rateField = settingField(&EncodeSettings::frameRate);
    rate->setRange(rateField.minimum, rateField.maximum);
    rate->setValue(current.frameRate);
    connect(rate, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this, applyWarning, key = rateField.iniKey()](int value) {
                current.frameRate = value;
                this->store->setValue(key, value);
                applyWarning();
            });
    // The box keeps its click focus: it is typed into.
    form->addRow(makeRowLabel(Texts::frameRateLabel(), Texts::frameRateTooltip(), rate), rate);

    // The row comes before the first applyWarning: until the form adopts the label it has no
    // parent, and making it visible then would open it as a window of its own.
    form->addRow(warning);
    applyWarning();
}

// Where a control's value differs, its own handler updates `current` and the store; where it is
// the same, nothing signals and nothing needs writing. The idle box is left as it is.
void SettingsPanel::setSettings(const EncodeSettings &chosen)
{
    // The slider loop below stores these values itself, not what the slider accepted, so it must
    // work from the clamped copy for control and store to agree.
    const EncodeSettings s = chosen.clamped();
    findChild<QCheckBox *>(QStringLiteral("testCheck"))->setChecked(s.testMode);
    findChild<QCheckBox *>(QStringLiteral("monoCheck"))->setChecked(s.mono);
    auto *loudness = findChild<QCheckBox *>(QStringLiteral("loudnessCheck"));
    loudness->setChecked(s.loudness);
    // The target has no control: it is the file's, and follows what it is set to.
    if (s.lufs != current.lufs) {
        current.lufs = s.lufs;
        store->setValue(settingField(&EncodeSettings::lufs).iniKey(), s.lufs);
        loudness->setToolTip(Texts::loudnessTooltip().arg(s.lufs));
    }
    // A slider moved by hand shows its value by the pointer; set here, it shows nothing.
    const std::pair<const char *, int EncodeSettings::*> sliders[] = {
        {"volumeSlider", &EncodeSettings::volumeBoost},
        {"audioSlider", &EncodeSettings::audioQuality},
        {"videoSlider", &EncodeSettings::videoQuality},
    };
    for (const auto &[name, member] : sliders) {
        auto *slider = findChild<QSlider *>(QLatin1String(name));
        // The blocker silences the whole handler, not just its tooltip, so `current` and the store
        // are written here by hand. It ends with each pass of the loop, and the slider still
        // redraws.
        const QSignalBlocker blocker(slider);
        slider->setValue(s.*member);
        current.*member = s.*member;
        store->setValue(settingField(member).iniKey(), s.*member);
    }
    // If both values change, the first handler judges the warning by the new resolution and the
    // old frame rate; the second then judges it again with both new, so the note ends up right.
    findChild<QComboBox *>(QStringLiteral("resolutionList"))->setCurrentIndex(s.resolutionIndex);
    findChild<QSpinBox *>(QStringLiteral("frameRateBox"))->setValue(s.frameRate);
}
