#include "app/model/CANopenDeviceProfile.h"
#include "app/model/CANopenTypes.h"

FERRULE_IMPLEMENT_CLASS(CCANopenDeviceProfile, CObject)

// The line is HTML (the export and the information sheet show it): the
// parts are escaped, and the link becomes an anchor only with a harmless
// scheme (a description file is not trusted to run script in a browser).
std::string CCANopenDeviceProfile::CitationText() const {
    std::string line;
    if (!m_Author.empty()) line += HtmlEscaped(m_Author) + ": ";
    if (!m_Title.empty()) line += "<em>" + HtmlEscaped(m_Title) + "</em>";
    if (!m_Version.empty())
        line += line.empty() ? HtmlEscaped(m_Version) : "; Version " + HtmlEscaped(m_Version);
    for (const std::string *part : {&m_Date, &m_Publisher, &m_OrderCode}) {
        if (part->empty()) continue;
        if (!line.empty()) line += "; ";
        line += HtmlEscaped(*part);
    }
    if (!m_Link.empty()) {
        if (!line.empty()) line += "; ";
        const std::string link = HtmlEscaped(m_Link);
        if (HtmlLinkAllowed(m_Link)) line += "URL <a href=\"" + link + "\">" + link + "</a>";
        else line += "URL " + link;
    } else if (!line.empty()) {
        line += ".";
    }
    return line;
}
