// Run-time class records and the registry of creatable classes.
#include "app/model/CObject.h"

#include <map>
#include <string>

#include "app/model/ModelClasses.h"

const CObjectClass CObject::classInfo{"CObject", nullptr, nullptr};

const CObjectClass &CObject::GetClass() const { return classInfo; }

bool CObjectClass::IsDerivedFrom(const CObjectClass &other) const {
    for (const CObjectClass *c = this; c; c = c->base)
        if (c == &other) return true;
    return false;
}

namespace {
// Function-local so that registrations from static initialisers of any
// translation unit find it constructed.
std::map<std::string, const CObjectClass *, std::less<>> &Registry() {
    static std::map<std::string, const CObjectClass *, std::less<>> registry;
    return registry;
}
} // namespace

void CObject::RegisterClass(const CObjectClass &cls) {
    if (cls.name) Registry().emplace(cls.name, &cls);
}

const CObjectClass *CObject::FindClass(std::string_view name) {
    // The model classes live in a static library: register them here so
    // that creation by name works even when no code refers to a class.
    RegisterModelClasses();
    auto &reg = Registry();
    auto it = reg.find(name);
    return it == reg.end() ? nullptr : it->second;
}

std::unique_ptr<CObject> CObject::CreateObject(std::string_view name) {
    const CObjectClass *cls = FindClass(name);
    if (!cls || !cls->create) return nullptr;
    return std::unique_ptr<CObject>(cls->create());
}
