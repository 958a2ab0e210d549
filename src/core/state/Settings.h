#pragma once
// A small key/value store for the user's settings (section, name -> text).
// The window implements it with QSettings("Morvia", "Morvia"); tests use
// MemorySettings.

#include <map>
#include <string>
#include <utility>

namespace morvia {

class Settings
{
public:
    virtual ~Settings() = default;
    // Missing values read as empty.
    virtual std::string value(const std::string& section, const std::string& name) const = 0;
    virtual void setValue(const std::string& section, const std::string& name, const std::string& value) = 0;
};

class MemorySettings : public Settings
{
public:
    std::string value(const std::string& section, const std::string& name) const override
    {
        auto it = m_values.find({section, name});
        return it == m_values.end() ? std::string() : it->second;
    }
    void setValue(const std::string& section, const std::string& name, const std::string& value) override
    {
        m_values[{section, name}] = value;
    }

private:
    std::map<std::pair<std::string, std::string>, std::string> m_values;
};

} // namespace morvia
