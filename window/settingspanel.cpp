/*
 * Builds a column of form controls, each tied to one key in the settings store and, apart from the
 * idle box, to one field of Window. Stored values flow from window->settings into the field and
 * then into the control; once connected, a user's change flows back to both. The window's settings
 * object must therefore exist before the panel is built. The order of loading, range setting and
 * connecting decides whether building the panel triggers the change handlers.
 */
#include "window/settingspanel.h"

#include "app/settingskeys.h"
#include "app/texts.h"
#include "app/toolprocess.h"
#include "window/warningrule.h"
#include "window/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFormLayout>
#include <QLabel>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QToolTip>

namespace {

QCheckBox *makeCheckBox(const QString &name, const QString &text, const QString &tooltip)
{
    // Created without a parent; adding it to the form later hands it to the panel, which then
    // deletes it.
    auto *box = new QCheckBox(text);
    box->setObjectName(name);
    box->setToolTip(tooltip);
    return box;
}

QLabel *makeRowLabel(const QString &text, const QString &tooltip)
{
    auto *label = new QLabel(text);
    label->setToolTip(tooltip);
    return label;
}

// A check box bound to a bool member: the stored value is applied before the connection, so building
// the panel writes nothing.
void addOption(Window *window, QFormLayout *form, QCheckBox *box, const QString &key, bool fallback,
               bool Window::*member)
{
    window->*member = window->settings->value(key, fallback).toBool();
    box->setChecked(window->*member);
    // Passing window as the context object ends the connection when the window is destroyed, so
    // the lambda cannot run with a dangling pointer.
    QObject::connect(box, &QCheckBox::stateChanged, window, [window, box, key, member] {
        window->*member = box->isChecked();
        window->settings->setValue(key, window->*member);
    });
    form->addRow(box);
}

// Works like addOption for an int field with a range from 0 to maximum.
void addSlider(Window *window, QFormLayout *form, const QString &name, int maximum, const QString &key,
               int fallback, int Window::*member, const QString &label, const QString &tooltip)
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(name);
    slider->setLayoutDirection(Qt::LeftToRight);
    // The range has to come before the value: a new slider spans 0 to 99, so a stored 150 for a
    // slider reaching 200 would be cut to 99.
    slider->setRange(0, maximum);
    window->*member = window->settings->value(key, fallback).toInt();
    slider->setValue(window->*member);
    // Connecting after setValue keeps the number tooltip from popping up while the panel is built.
    // During a drag the handler runs for each new value, so the field follows the handle.
    QObject::connect(slider, &QAbstractSlider::valueChanged, window, [window, key, member](int value) {
        QToolTip::showText(QCursor::pos(), QString::number(value), window);
        window->*member = value;
        window->settings->setValue(key, value);
    });
    form->addRow(makeRowLabel(label, tooltip), slider);
}

} // namespace

// The panel is returned without a parent, so the caller must place it in a layout or otherwise own
// it.
QWidget *buildSettingsPanel(Window *window)
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("settingsPanel"));
    panel->setFixedWidth(240);
    auto *form = new QFormLayout(panel);
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(20);
    form->setVerticalSpacing(10);
    form->addRow(new QLabel(Texts::settingsHeading()));

    // The idle box is connected before its stored value is applied: a stored tick must also switch the
    // priority at start-up.
    auto *idle = makeCheckBox(QStringLiteral("idleCheck"), Texts::idleOption(), Texts::idleTooltip());
    QObject::connect(idle, &QCheckBox::stateChanged, window, [window, idle] {
        window->settings->setValue(Keys::idle(), idle->isChecked());
        Priority::setIdle(idle->isChecked());
    });
    // A new box is unticked, so a stored false changes nothing, emits no signal and leaves the
    // priority alone. A stored true emits stateChanged, which writes true back and calls
    // Priority::setIdle(true).
    idle->setChecked(window->settings->value(Keys::idle(), false).toBool());
    form->addRow(idle);

    addOption(window, form,
              makeCheckBox(QStringLiteral("testCheck"), Texts::testOption(), Texts::testTooltip()),
              Keys::test(), false, &Window::testMode);
    addOption(window, form,
              makeCheckBox(QStringLiteral("monoCheck"), Texts::monoOption(), Texts::monoTooltip()),
              Keys::mono(), true, &Window::mono);

    // Without a stored key the boost starts at 0 on a scale to 200, while the two quality sliders
    // below start at 14 of 20.
    addSlider(window, form, QStringLiteral("volumeSlider"), 200, Keys::volumeBoost(), 0, &Window::volumeBoost,
              Texts::volumeLabel(), Texts::volumeTooltip());
    addSlider(window, form, QStringLiteral("audioSlider"), 20, Keys::audioQuality(), 14,
              &Window::audioQuality, Texts::audioQualityLabel(), Texts::audioQualityTooltip());
    addSlider(window, form, QStringLiteral("videoSlider"), 20, Keys::videoQuality(), 14,
              &Window::videoQuality, Texts::videoQualityLabel(), Texts::videoQualityTooltip());

    auto *warning = new QLabel(Texts::warningNote());
    warning->setObjectName(QStringLiteral("warningNote"));
    warning->setWordWrap(true);
    // Reads the window's fields, not the controls, so a handler must store its new value before
    // calling this. Both handlers keep a copy of the lambda, which stays valid after this function
    // returns because it holds only pointers.
    const auto applyWarning = [window, warning] {
        warning->setVisible(resolutionWarning(window->resolutionIndex, window->frameRate));
    };

    auto *resolution = new QComboBox;
    resolution->setObjectName(QStringLiteral("resolutionList"));
    resolution->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    resolution->setLayoutDirection(Qt::LeftToRight);
    resolution->setFocusPolicy(Qt::NoFocus);
    // Filling an empty list selects entry 0 and emits currentIndexChanged. The handler is not
    // connected yet, so that 0 does not overwrite the stored choice.
    resolution->addItems(resolutionEntries());
    // The position is stored, not the text: inserting or reordering entries changes what existing
    // settings files select. The default 14 is the fifteenth entry.
    window->resolutionIndex = window->settings->value(Keys::resolution(), 14).toInt();
    resolution->setCurrentIndex(window->resolutionIndex);
    QObject::connect(resolution, QOverload<int>::of(&QComboBox::currentIndexChanged), window,
                     [window, applyWarning](int index) {
                         window->resolutionIndex = index;
                         window->settings->setValue(Keys::resolution(), index);
                         applyWarning();
                     });
    form->addRow(makeRowLabel(Texts::resolutionLabel(), Texts::resolutionTooltip()), resolution);

    auto *rate = new QSpinBox;
    rate->setObjectName(QStringLiteral("frameRateBox"));
    rate->setLayoutDirection(Qt::LeftToRight);
    // Raising the minimum moves a new box from 0 to 10 and emits valueChanged, so this too must
    // precede the connection.
    rate->setRange(10, 24);
    window->frameRate = window->settings->value(Keys::frameRate(), 24).toInt();
    rate->setValue(window->frameRate);
    QObject::connect(rate, QOverload<int>::of(&QSpinBox::valueChanged), window,
                     [window, applyWarning](int value) {
                         window->frameRate = value;
                         window->settings->setValue(Keys::frameRate(), value);
                         applyWarning();
                     });
    form->addRow(makeRowLabel(Texts::frameRateLabel(), Texts::frameRateTooltip()), rate);

    // The label joins the form before its visibility is set, because showing a widget without a
    // parent would open it as a separate window. By now both fields the rule depends on are
    // loaded.
    form->addRow(warning);
    applyWarning();
    return panel;
}
