#pragma once

#include "core/settings/encodesettings.h"

#include <QWidget>

class SettingsStore;
class QFormLayout;
class QCheckBox;

// The settings column: its controls show the stored settings and write every change to the store at once.
// What it holds is what the controls show.
class SettingsPanel : public QWidget
{
public:
    explicit SettingsPanel(SettingsStore *store, QWidget *parent = nullptr);

    const EncodeSettings &settings() const { return current; }
    // Shows `settings` in the controls, which store them as a user's change would.
    void setSettings(const EncodeSettings &settings);

private:
    void addOption(QFormLayout *form, QCheckBox *box, bool EncodeSettings::*member);
    void addSlider(QFormLayout *form, const QString &name, int EncodeSettings::*member, const QString &label,
                   const QString &tooltip);

    SettingsStore *store;
    EncodeSettings current;
};
