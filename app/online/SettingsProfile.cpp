// The profile over QSettings.  The only file of the online layer that uses
// Qt (QtCore: no display needed).
#include "app/online/SettingsProfile.h"

#include <QSettings>
#include <QString>
#include <QVariant>

namespace {

// Joins the two with a slash, which QSettings reads as group and key. The sizes are passed because
// a string_view need not end in a NUL.
QString Path(std::string_view section, std::string_view key) {
    return QString::fromUtf8(section.data(), qsizetype(section.size())) + QLatin1Char('/') +
           QString::fromUtf8(key.data(), qsizetype(key.size()));
}

} // namespace

CSettingsProfile::CSettingsProfile()
    : m_Settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Quenby"), QStringLiteral("ferrule"))) {
}

CSettingsProfile::CSettingsProfile(const std::string &path)
    : m_Settings(std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat)) {}

// Defined here, where QSettings is a complete type: the header only declares it, and unique_ptr
// cannot delete an incomplete type.
CSettingsProfile::~CSettingsProfile() = default;

std::string CSettingsProfile::GetProfileString(std::string_view section, std::string_view key,
                                               std::string_view fallback) const {
    const QVariant v = m_Settings->value(Path(section, key));
    // Only a missing key gives the fallback; a stored empty text comes back empty.
    if (!v.isValid()) return std::string(fallback);
    return v.toString().toStdString();
}

int64_t CSettingsProfile::GetProfileInt(std::string_view section, std::string_view key,
                                        int64_t fallback) const {
    const QVariant v = m_Settings->value(Path(section, key));
    if (!v.isValid()) return fallback;
    bool ok = false;
    // Goes through text because an INI file hands numbers back as strings. " 42 " gives 42;
    // "12abc", an empty text or a number beyond 64 bits gives the fallback.
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    return ok ? int64_t(n) : fallback;
}

void CSettingsProfile::WriteProfileString(std::string_view section, std::string_view key,
                                          std::string_view value) {
    m_Settings->setValue(Path(section, key),
                         QString::fromUtf8(value.data(), qsizetype(value.size())));
}

void CSettingsProfile::WriteProfileInt(std::string_view section, std::string_view key,
                                       int64_t value) {
    // The cast picks a QVariant constructor: there is none for long, which int64_t is on 64-bit
    // Linux.
    m_Settings->setValue(Path(section, key), qlonglong(value));
}

void CSettingsProfile::RemoveProfileKey(std::string_view section, std::string_view key) {
    m_Settings->remove(Path(section, key));
}

// The write methods report nothing, so a failed write shows up here. The sync also takes in
// changes that other processes made to the file.
bool CSettingsProfile::Sync() {
    m_Settings->sync();
    return m_Settings->status() == QSettings::NoError;
}

std::string CSettingsProfile::FileName() const { return m_Settings->fileName().toStdString(); }
