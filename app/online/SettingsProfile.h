// The per-user profile over QSettings (QtCore only): organisation "Quenby",
// application "ferrule", native format.  On Linux that is the INI file
// $XDG_CONFIG_HOME/Quenby/ferrule.conf (~/.config/Quenby/ferrule.conf), one
// [Section] per profile section.  Texts are stored as text, integers as
// integers.
#ifndef FERRULE_APP_ONLINE_SETTINGSPROFILE_H
#define FERRULE_APP_ONLINE_SETTINGSPROFILE_H

#include <memory>

#include "app/online/Profile.h"

class QSettings;

class CSettingsProfile : public CProfile {
public:
    // The user's profile.
    CSettingsProfile();
    // An INI file at `path` (tests, and an explicitly chosen profile).
    explicit CSettingsProfile(const std::string &path);
    ~CSettingsProfile() override;

    std::string GetProfileString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const override;
    int64_t GetProfileInt(std::string_view section, std::string_view key,
                          int64_t fallback) const override;
    void WriteProfileString(std::string_view section, std::string_view key,
                            std::string_view value) override;
    void WriteProfileInt(std::string_view section, std::string_view key, int64_t value) override;
    void RemoveProfileKey(std::string_view section, std::string_view key) override;

    // Writes pending changes to the file now (they are also written when
    // the object goes away); false when the file cannot be written.
    bool Sync();
    bool Flush() override { return Sync(); }
    std::string Location() const override { return FileName(); }
    // Path of the file.
    std::string FileName() const;

private:
    std::unique_ptr<QSettings> m_Settings;
};

#endif
