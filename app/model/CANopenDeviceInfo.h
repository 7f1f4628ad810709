// Device information of a description: identity, supported baud rates,
// boot-up, PDO and layer-service capabilities, the referenced documents and
// text blocks around the device description.
#ifndef FERRULE_APP_MODEL_CANOPENDEVICEINFO_H
#define FERRULE_APP_MODEL_CANOPENDEVICEINFO_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/model/CANopenDeviceProfile.h"
#include "app/model/CANopenList.h"
#include "app/model/CANopenText.h"
#include "app/model/CObject.h"

class CCANopenDeviceInfo : public CObject {
    FERRULE_DECLARE_CLASS(CCANopenDeviceInfo)

public:
    // Number of baud-rate indexes: 0 = 1000, 1 = 800, 2 = 500, 3 = 250,
    // 4 = 125, 5 = 100, 6 = 50, 7 = 20, 8 = 10 kbit/s.
    static constexpr int BAUDRATE_COUNT = 9;

    CCANopenDeviceInfo() = default;

    FERRULE_TEXT_PROPERTY(VendorName)
    FERRULE_TEXT_PROPERTY(ProductName)
    FERRULE_VALUE_PROPERTY(uint32_t, VendorNumber)
    FERRULE_VALUE_PROPERTY(uint32_t, ProductNumber)
    FERRULE_VALUE_PROPERTY(uint32_t, RevisionNumber)
    FERRULE_TEXT_PROPERTY(OrderCode)
    // Baud-rate flag by index 0..8; other indexes read false and set nothing.
    bool GetBaudRate(int index) const;
    void SetBaudRate(int index, bool supported);
    FERRULE_VALUE_PROPERTY(bool, SimpleBootUpMaster)
    FERRULE_VALUE_PROPERTY(bool, SimpleBootUpSlave)
    FERRULE_VALUE_PROPERTY(uint16_t, NrOfRXPDO)
    FERRULE_VALUE_PROPERTY(uint16_t, NrOfTXPDO)
    FERRULE_VALUE_PROPERTY(uint8_t, Granularity)
    FERRULE_VALUE_PROPERTY(bool, DynamicChannelsSupported)
    FERRULE_VALUE_PROPERTY(bool, GroupMessaging)
    FERRULE_VALUE_PROPERTY(bool, LSS_Supported)
    FERRULE_TEXT_PROPERTY(LMT_ManufacturerName)
    FERRULE_TEXT_PROPERTY(LMT_ProductName)
    FERRULE_TEXT_PROPERTY(Version)
    FERRULE_TEXT_PROPERTY(Description)
    FERRULE_TEXT_PROPERTY(Comment)
    FERRULE_VALUE_PROPERTY(int, State)
    CCANopenList<CCANopenDeviceProfile> &Documents() { return m_Documents; }
    const CCANopenList<CCANopenDeviceProfile> &Documents() const { return m_Documents; }
    int DocumentCount() const { return m_Documents.GetCount(); }
    CCANopenDeviceProfile *DocumentAt(int pos) { return m_Documents.GetAt(pos); }
    const CCANopenDeviceProfile *DocumentAt(int pos) const { return m_Documents.GetAt(pos); }
    CCANopenDeviceProfile *AddDocument(std::unique_ptr<CCANopenDeviceProfile> doc) {
        return m_Documents.Add(std::move(doc));
    }
    // Text blocks before the device description and after the comment.
    CCANopenTextList &LeadingTexts() { return m_LeadingTexts; }
    const CCANopenTextList &LeadingTexts() const { return m_LeadingTexts; }
    CCANopenTextList &TrailingTexts() { return m_TrailingTexts; }
    const CCANopenTextList &TrailingTexts() const { return m_TrailingTexts; }

    // "1000", "800", ... "10" for the indexes 0..8, "" for any other.
    static std::string BaudRateText(int index);
    // Index of a rate text (exact, ignoring case), -1 for any other text.
    static int BaudRateFromText(std::string_view text);
    // "Yes" or "No".
    static std::string YesNoText(bool flag);
    // "True"/"Yes" (any case) and exactly "1" are true, all else false.
    static bool FlagFromText(std::string_view text);

    // Writers, defined in app/files.
    void WriteEds(std::FILE *file) const;  // [DeviceInfo] section
    void WriteXml(std::FILE *file) const;  // Device element
    void WriteHtml(std::FILE *file) const; // fragment; null file: nothing
    bool WriteHtmlPage(const std::string &path, const std::string &title,
                       const std::string &version, const std::string &source) const;

private:
    std::string m_VendorName;
    std::string m_ProductName;
    uint32_t m_VendorNumber = 0;
    uint32_t m_ProductNumber = 0;
    uint32_t m_RevisionNumber = 0;
    std::string m_OrderCode;
    bool m_BaudRates[BAUDRATE_COUNT] = {};
    bool m_SimpleBootUpMaster = false;
    bool m_SimpleBootUpSlave = false;
    uint16_t m_NrOfRXPDO = 0;
    uint16_t m_NrOfTXPDO = 0;
    uint8_t m_Granularity = 0;
    bool m_DynamicChannelsSupported = false;
    bool m_GroupMessaging = false;
    bool m_LSS_Supported = false;
    std::string m_LMT_ManufacturerName;
    std::string m_LMT_ProductName;
    std::string m_Version = "4.0";
    std::string m_Description;
    std::string m_Comment;
    int m_State = 0;
    CCANopenList<CCANopenDeviceProfile> m_Documents;
    CCANopenTextList m_LeadingTexts;
    CCANopenTextList m_TrailingTexts;
};

#endif
