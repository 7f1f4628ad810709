// A document the device refers to (a profile, a manual): its number, title,
// version, author, date, publisher, order code and address.
#ifndef FERRULE_APP_MODEL_CANOPENDEVICEPROFILE_H
#define FERRULE_APP_MODEL_CANOPENDEVICEPROFILE_H

#include <cstdio>
#include <string>
#include <string_view>

#include "app/model/CObject.h"

class CCANopenDeviceProfile : public CObject {
    FERRULE_DECLARE_CLASS(CCANopenDeviceProfile)

public:
    CCANopenDeviceProfile() = default;
    explicit CCANopenDeviceProfile(std::string_view number) : m_Number(number) {}

    FERRULE_TEXT_PROPERTY(Number)
    FERRULE_TEXT_PROPERTY(Title)
    FERRULE_TEXT_PROPERTY(Version)
    FERRULE_TEXT_PROPERTY(Author)
    FERRULE_TEXT_PROPERTY(Date)
    FERRULE_TEXT_PROPERTY(Publisher)
    FERRULE_TEXT_PROPERTY(OrderCode)
    FERRULE_TEXT_PROPERTY(Link)
    // One citation line: "Author: <em>Title</em>; Version V; Date; Publisher;
    // OrderCode; URL <a href="Link">Link</a>" from the non-empty parts, or
    // ending in "." when there is no Link.  The Number is not part of it.
    std::string CitationText() const;

    // XML Document element, defined in app/files.
    void WriteXml(std::FILE *file) const;

private:
    std::string m_Number;
    std::string m_Title;
    std::string m_Version;
    std::string m_Author;
    std::string m_Date;
    std::string m_Publisher;
    std::string m_OrderCode;
    std::string m_Link;
};

#endif
