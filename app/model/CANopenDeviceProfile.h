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

    const std::string &GetNumber() const { return m_Number; }
    void SetNumber(std::string_view v) { m_Number.assign(v); }
    void AppendNumber(std::string_view v) { m_Number.append(v); }
    const std::string &GetTitle() const { return m_Title; }
    void SetTitle(std::string_view v) { m_Title.assign(v); }
    void AppendTitle(std::string_view v) { m_Title.append(v); }
    const std::string &GetVersion() const { return m_Version; }
    void SetVersion(std::string_view v) { m_Version.assign(v); }
    void AppendVersion(std::string_view v) { m_Version.append(v); }
    const std::string &GetAuthor() const { return m_Author; }
    void SetAuthor(std::string_view v) { m_Author.assign(v); }
    void AppendAuthor(std::string_view v) { m_Author.append(v); }
    const std::string &GetDate() const { return m_Date; }
    void SetDate(std::string_view v) { m_Date.assign(v); }
    void AppendDate(std::string_view v) { m_Date.append(v); }
    const std::string &GetPublisher() const { return m_Publisher; }
    void SetPublisher(std::string_view v) { m_Publisher.assign(v); }
    void AppendPublisher(std::string_view v) { m_Publisher.append(v); }
    const std::string &GetOrderCode() const { return m_OrderCode; }
    void SetOrderCode(std::string_view v) { m_OrderCode.assign(v); }
    void AppendOrderCode(std::string_view v) { m_OrderCode.append(v); }
    const std::string &GetLink() const { return m_Link; }
    void SetLink(std::string_view v) { m_Link.assign(v); }
    void AppendLink(std::string_view v) { m_Link.append(v); }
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
