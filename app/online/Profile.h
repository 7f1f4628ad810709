// The per-user profile of the application: named values in sections, texts
// and integers.  CSettingsProfile (SettingsProfile.h) keeps them in the
// user's settings file; CMemoryProfile keeps them in memory (tests, and a
// program that must not touch the user's file).
#ifndef FERRULE_APP_ONLINE_PROFILE_H
#define FERRULE_APP_ONLINE_PROFILE_H

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

class CProfile {
public:
    virtual ~CProfile() = default;

    // The stored text, or `fallback` when the key is missing.
    virtual std::string GetProfileString(std::string_view section, std::string_view key,
                                         std::string_view fallback) const = 0;
    // The stored integer, or `fallback` when the key is missing or does not
    // read as an integer.
    virtual int64_t GetProfileInt(std::string_view section, std::string_view key,
                                  int64_t fallback) const = 0;
    virtual void WriteProfileString(std::string_view section, std::string_view key,
                                    std::string_view value) = 0;
    virtual void WriteProfileInt(std::string_view section, std::string_view key, int64_t value) = 0;
    // Removes a key (nothing when it is missing).
    virtual void RemoveProfileKey(std::string_view section, std::string_view key) = 0;

    // Writes what was changed to the store now; false when the store could
    // not take it (the program tells the user).  Where the store is, for
    // that message.
    virtual bool Flush() { return true; }
    virtual std::string Location() const { return {}; }
};

// In memory.  Each value keeps the kind it was written with, so that tests
// can check that a text was stored as text and a number as a number.
class CMemoryProfile : public CProfile {
public:
    enum class Kind {
        Missing,
        Text,
        Integer
    };

    std::string GetProfileString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const override;
    int64_t GetProfileInt(std::string_view section, std::string_view key,
                          int64_t fallback) const override;
    void WriteProfileString(std::string_view section, std::string_view key,
                            std::string_view value) override;
    void WriteProfileInt(std::string_view section, std::string_view key, int64_t value) override;
    void RemoveProfileKey(std::string_view section, std::string_view key) override;

    Kind KindOf(std::string_view section, std::string_view key) const;
    size_t Count() const { return m_Values.size(); }

private:
    struct Value {
        Kind kind;
        std::string text;
        int64_t number;
    };
    std::map<std::pair<std::string, std::string>, Value> m_Values;
};

#endif
