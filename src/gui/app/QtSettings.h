#pragma once
// The user's settings in QSettings("Morvia", "Morvia"): an INI file under
// ~/.config/Morvia/ with the same sections and names as the core expects.

#include "core/state/Settings.h"

#include <QSettings>

namespace morvia {

class QtSettings : public Settings
{
public:
    QtSettings()
        : m_settings(QStringLiteral("Morvia"), QStringLiteral("Morvia"))
    {
    }

    std::string value(const std::string& section, const std::string& name) const override
    {
        return m_settings.value(key(section, name)).toString().toStdString();
    }
    void setValue(const std::string& section, const std::string& name, const std::string& value) override
    {
        m_settings.setValue(key(section, name), QString::fromStdString(value));
        m_settings.sync();
    }

    QSettings& qsettings() { return m_settings; }

private:
    static QString key(const std::string& section, const std::string& name)
    {
        return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(name);
    }

    mutable QSettings m_settings;
};

} // namespace morvia
