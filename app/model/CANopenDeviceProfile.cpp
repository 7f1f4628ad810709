#include "app/model/CANopenDeviceProfile.h"

FERRULE_IMPLEMENT_CLASS(CCANopenDeviceProfile, CObject)

std::string CCANopenDeviceProfile::CitationText() const {
    std::string line;
    if (!m_Author.empty()) line += m_Author + ": ";
    if (!m_Title.empty()) line += "<em>" + m_Title + "</em>";
    if (!m_Version.empty()) line += line.empty() ? m_Version : "; Version " + m_Version;
    for (const std::string *part : {&m_Date, &m_Publisher, &m_OrderCode}) {
        if (part->empty()) continue;
        if (!line.empty()) line += "; ";
        line += *part;
    }
    if (!m_Link.empty()) {
        if (!line.empty()) line += "; ";
        line += "URL <a href=\"" + m_Link + "\">" + m_Link + "</a>";
    } else if (!line.empty()) {
        line += ".";
    }
    return line;
}
