#pragma once
// Settings in the INI file that the window's QSettings("Morvia", "Morvia")
// uses ($XDG_CONFIG_HOME/Morvia/Morvia.conf), for the headless modes that run
// without Qt. Lines it does not change are written back as they were.

#include "core/state/Settings.h"

#include <string>
#include <vector>

namespace morvia {

class IniFileSettings : public Settings
{
public:
    explicit IniFileSettings(std::string path);
    static std::string defaultPath();

    std::string value(const std::string& section, const std::string& name) const override;
    void setValue(const std::string& section, const std::string& name, const std::string& value) override;

private:
    void load();
    bool save() const;

    std::string m_path;
    std::vector<std::string> m_lines;
};

} // namespace morvia
