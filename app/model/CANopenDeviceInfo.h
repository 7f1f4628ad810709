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

    const std::string &GetVendorName() const { return m_VendorName; }
    void SetVendorName(std::string_view v) { m_VendorName.assign(v); }
    void AppendVendorName(std::string_view v) { m_VendorName.append(v); }
    const std::string &GetProductName() const { return m_ProductName; }
    void SetProductName(std::string_view v) { m_ProductName.assign(v); }
    void AppendProductName(std::string_view v) { m_ProductName.append(v); }
    uint32_t GetVendorNumber() const { return m_VendorNumber; }
    void SetVendorNumber(uint32_t v) { m_VendorNumber = v; }
    uint32_t GetProductNumber() const { return m_ProductNumber; }
    void SetProductNumber(uint32_t v) { m_ProductNumber = v; }
    uint32_t GetRevisionNumber() const { return m_RevisionNumber; }
    void SetRevisionNumber(uint32_t v) { m_RevisionNumber = v; }
    const std::string &GetOrderCode() const { return m_OrderCode; }
    void SetOrderCode(std::string_view v) { m_OrderCode.assign(v); }
    void AppendOrderCode(std::string_view v) { m_OrderCode.append(v); }
    // Baud-rate flag by index 0..8; other indexes read false and set nothing.
    bool GetBaudRate(int index) const;
    void SetBaudRate(int index, bool supported);
    bool GetSimpleBootUpMaster() const { return m_SimpleBootUpMaster; }
    void SetSimpleBootUpMaster(bool v) { m_SimpleBootUpMaster = v; }
    bool GetSimpleBootUpSlave() const { return m_SimpleBootUpSlave; }
    void SetSimpleBootUpSlave(bool v) { m_SimpleBootUpSlave = v; }
    uint16_t GetNrOfRXPDO() const { return m_NrOfRXPDO; }
    void SetNrOfRXPDO(uint16_t v) { m_NrOfRXPDO = v; }
    uint16_t GetNrOfTXPDO() const { return m_NrOfTXPDO; }
    void SetNrOfTXPDO(uint16_t v) { m_NrOfTXPDO = v; }
    uint8_t GetGranularity() const { return m_Granularity; }
    void SetGranularity(uint8_t v) { m_Granularity = v; }
    bool GetDynamicChannelsSupported() const { return m_DynamicChannelsSupported; }
    void SetDynamicChannelsSupported(bool v) { m_DynamicChannelsSupported = v; }
    bool GetGroupMessaging() const { return m_GroupMessaging; }
    void SetGroupMessaging(bool v) { m_GroupMessaging = v; }
    bool GetLSS_Supported() const { return m_LSS_Supported; }
    void SetLSS_Supported(bool v) { m_LSS_Supported = v; }
    const std::string &GetLMT_ManufacturerName() const { return m_LMT_ManufacturerName; }
    void SetLMT_ManufacturerName(std::string_view v) { m_LMT_ManufacturerName.assign(v); }
    void AppendLMT_ManufacturerName(std::string_view v) { m_LMT_ManufacturerName.append(v); }
    const std::string &GetLMT_ProductName() const { return m_LMT_ProductName; }
    void SetLMT_ProductName(std::string_view v) { m_LMT_ProductName.assign(v); }
    void AppendLMT_ProductName(std::string_view v) { m_LMT_ProductName.append(v); }
    const std::string &GetVersion() const { return m_Version; }
    void SetVersion(std::string_view v) { m_Version.assign(v); }
    void AppendVersion(std::string_view v) { m_Version.append(v); }
    const std::string &GetDescription() const { return m_Description; }
    void SetDescription(std::string_view v) { m_Description.assign(v); }
    void AppendDescription(std::string_view v) { m_Description.append(v); }
    const std::string &GetComment() const { return m_Comment; }
    void SetComment(std::string_view v) { m_Comment.assign(v); }
    void AppendComment(std::string_view v) { m_Comment.append(v); }
    int GetState() const { return m_State; }
    void SetState(int v) { m_State = v; }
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
    void WriteEds(std::FILE *file) const;   // [DeviceInfo] section
    void WriteXml(std::FILE *file) const;   // Device element
    void WriteHtml(std::FILE *file) const;  // fragment; null file: nothing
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
