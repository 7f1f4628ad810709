// Root object class of the application's class library.
//
// Every model class (and the readers and online classes built on it) derives
// from CObject.  A class carries a run-time class record with its name and
// its base; classes registered with FERRULE_IMPLEMENT_CLASS can be created
// empty by their name:
//
//     std::unique_ptr<CObject> o = CObject::CreateObject("CCANopenObject");
//
// Declare a class with FERRULE_DECLARE_CLASS(CName) inside its body and
// define it with FERRULE_IMPLEMENT_CLASS(CName, CBase) in one source file.
// The class must be default-constructible to be created by name.
#ifndef FERRULE_APP_MODEL_COBJECT_H
#define FERRULE_APP_MODEL_COBJECT_H

#include <memory>
#include <string_view>

class CObject;

// Run-time class record: one static instance per class.
struct CObjectClass {
    const char *name;         // class name, e.g. "CCANopenObject"
    const CObjectClass *base; // base class record; null for CObject
    CObject *(*create)();     // creates an empty instance; null if none

    // True when this class is `other` or derives from it.
    bool IsDerivedFrom(const CObjectClass &other) const;
};

class CObject {
public:
    CObject() = default;
    virtual ~CObject() = default;

    static const CObjectClass classInfo;
    virtual const CObjectClass &GetClass() const;

    const char *GetClassName() const { return GetClass().name; }
    bool IsKindOf(const CObjectClass &cls) const { return GetClass().IsDerivedFrom(cls); }

    // Registry of classes by name (exact, case-sensitive comparison).
    // Registering a name twice keeps the first record.
    static void RegisterClass(const CObjectClass &cls);
    static const CObjectClass *FindClass(std::string_view name);
    // A new empty object of the named class; null for an unknown name.
    static std::unique_ptr<CObject> CreateObject(std::string_view name);
};

// Inside the class body (leaves the access at public).
#define FERRULE_DECLARE_CLASS(cls)                                      \
public:                                                                 \
    static const CObjectClass classInfo;                                \
    const CObjectClass &GetClass() const override { return classInfo; } \
    static CObject *CreateEmpty();

// In exactly one source file.
#define FERRULE_IMPLEMENT_CLASS(cls, basecls)                                        \
    CObject *cls::CreateEmpty() { return new cls; }                                  \
    const CObjectClass cls::classInfo{#cls, &basecls::classInfo, &cls::CreateEmpty}; \
    [[maybe_unused]] static const bool ferrule_registered_##cls =                    \
        (CObject::RegisterClass(cls::classInfo), true);

// Accessors of a model field m_Name: Get/Set for a plain value, and also
// Append for a text field (texts are byte strings carried unchanged).
#define FERRULE_VALUE_PROPERTY(Type, Name)      \
    Type Get##Name() const { return m_##Name; } \
    void Set##Name(Type v) { m_##Name = v; }
#define FERRULE_TEXT_PROPERTY(Name)                            \
    const std::string &Get##Name() const { return m_##Name; }  \
    void Set##Name(std::string_view v) { m_##Name.assign(v); } \
    void Append##Name(std::string_view v) { m_##Name.append(v); }
// A text field kept in the class's rarely used part m_extra (GetExtra()
// makes it, NoExtra() is the empty one): reading an absent one gives "",
// and setting an empty one makes nothing.
#define FERRULE_EXTRA_TEXT_PROPERTY(Name)                                                     \
    const std::string &Get##Name() const { return m_extra ? m_extra->Name : NoExtra().Name; } \
    void Set##Name(std::string_view v) {                                                      \
        if (m_extra || !v.empty()) GetExtra().Name.assign(v);                                 \
    }                                                                                         \
    void Append##Name(std::string_view v) {                                                   \
        if (!v.empty()) GetExtra().Name.append(v);                                            \
    }

#endif
