// The parameter view's data access: Read and Send through the document's
// node, by the entry's data type.
#include <QLineEdit>
#include <cstring>

#include "app/online/CANopenNode.h"
#include "app/ui/DisplayField.h"
#include "app/ui/FerruleView.h"
#include "app/ui/MasterGuard.h"
#include "app/ui/UiPrompt.h"
#include "app/ui/ValueText.h"

// "<what>\n\n<abort message>" after an SDO abort, else the node's error
// text and code.
QString CFerruleView::FailureText(const char *what, CCANopenNode *node) {
    // Error 4 takes the abort text and shows no number; every other code takes the error text with
    // the number after it, so code 7 ends in "Error(7)". Both come from the node's last error, so
    // this must run before another call to the node replaces it.
    if (node->GetLastError() == 4)
        return QString::fromUtf8(what) + QStringLiteral("\n\n") +
               QString::fromUtf8(node->GetAbortText(false));
    return QString::fromUtf8(what) + QStringLiteral("\n\n") +
           QString::fromUtf8(node->GetErrorText(false)) +
           QString::asprintf("\n\nError(%li)", long(node->GetLastError()));
}

namespace {

// The accent is a Unicode escape that FailureText decodes with fromUtf8; read as Latin-1 it would
// show as two characters.
const char kCantRead[] = "Can\u00b4t read the parameter from the device!";
const char kCantSend[] = "Can\u00b4t send the parameter to the device!";

} // namespace

// Does nothing without a node or an entry, or while the master is busy. Otherwise it reads into a
// variable of the entry's own width, turns that into text and puts it in m_value at the very end,
// so a failed read leaves the field as it was.
void CFerruleView::ReadValue() {
    CCANopenNode *node = m_doc->Node();
    if (!node || !m_entry || CMasterGuard::Busy()) return;
    const uint16_t index = m_index;
    const uint8_t sub = m_subindex;
    const int type = m_entry->GetDataType();
    QString text;
    // Stays false unless a read succeeds; text is filled in the same step, so the two agree after
    // the switch.
    bool ok = false;
    {
        // Lives in its own block so that the wait cursor is gone before a message box opens below.
        CWaitCursor wait;
        switch (type) {
            case CANOPEN_INTEGER8: {
                int8_t v = 0;
                if ((ok = node->ReadInteger8(index, sub, &v)))
                    text = IntegerValueText(type, m_radix, v);
                break;
            }
            case CANOPEN_INTEGER16: {
                int16_t v = 0;
                if ((ok = node->ReadInteger16(index, sub, &v)))
                    text = IntegerValueText(type, m_radix, v);
                break;
            }
            case CANOPEN_INTEGER32: {
                int32_t v = 0;
                if ((ok = node->ReadInteger32(index, sub, &v)))
                    text = IntegerValueText(type, m_radix, v);
                break;
            }
            case CANOPEN_UNSIGNED8: {
                uint8_t v = 0;
                if ((ok = node->ReadUnsigned8(index, sub, &v)))
                    text = IntegerValueText(type, m_radix, v);
                break;
            }
            case CANOPEN_UNSIGNED16: {
                uint16_t v = 0;
                if ((ok = node->ReadUnsigned16(index, sub, &v)))
                    text = IntegerValueText(type, m_radix, v);
                break;
            }
            case CANOPEN_UNSIGNED32: {
                uint32_t v = 0;
                if ((ok = node->ReadUnsigned32(index, sub, &v)))
                    text = IntegerValueText(type, m_radix, v);
                break;
            }
            default: {
                // Dates and times have a fixed length; any other type may fill the largest SDO
                // buffer.
                const int16_t size = type == CANOPEN_DATE          ? CANOPEN_DATE_SIZE
                                     : type == CANOPEN_TIME_OF_DAY ? CANOPEN_TIME_OF_DAY_SIZE
                                                                   : CCANopenNode::kMaxSDOSize;
                uint8_t buffer[CCANopenNode::kMaxSDOSize] = {};
                // ReadSDO reports the received length here. It is held between 0 and size before
                // use: -1 counts as 0 and anything above size as size, so no text is built from
                // bytes beyond those asked for.
                int16_t length = 0;
                if ((ok = node->ReadSDO(index, sub, buffer, &length, size)))
                    text = DataValueText(type, m_radix, buffer, qBound<int16_t>(0, length, size));
                break;
            }
        }
    }
    if (!ok) {
        CUiPrompt::Message(this, FailureText(kCantRead, node), QMessageBox::Warning);
        return;
    }
    ShowText(m_value, text);
}

// Parses the typed text by the entry's type, writes the result and, on success, shows text built
// from the value sent; nothing is read back from the device. In the cases that parse, the && keeps
// text that does not parse from reaching the node.
void CFerruleView::SendValue(const QString &input) {
    CCANopenNode *node = m_doc->Node();
    if (!node || !m_entry) return;
    const uint16_t index = m_index;
    const uint8_t sub = m_subindex;
    const int type = m_entry->GetDataType();
    // The typed text reads as the description's 8-bit text.
    const QByteArray bytes = input.toLatin1();
    // Only a view into bytes, which must stay alive and unchanged until the switch is done.
    const std::string_view text(bytes.constData(), size_t(bytes.size()));
    // parsed starts true because the string case has nothing to parse; ok starts false and turns
    // true just by a successful write.
    bool parsed = true, ok = false;
    QString shown;
    {
        CWaitCursor wait;
        switch (type) {
            case CANOPEN_INTEGER8: {
                int8_t v = 0;
                if ((parsed = TextToInteger8(text, v)) && (ok = node->WriteInteger8(index, sub, v)))
                    shown = IntegerValueText(type, m_radix, v);
                break;
            }
            case CANOPEN_INTEGER16: {
                int16_t v = 0;
                if ((parsed = TextToInteger16(text, v)) &&
                    (ok = node->WriteInteger16(index, sub, v)))
                    shown = IntegerValueText(type, m_radix, v);
                break;
            }
            case CANOPEN_INTEGER32: {
                int32_t v = 0;
                if ((parsed = TextToInteger32(text, v)) &&
                    (ok = node->WriteInteger32(index, sub, v)))
                    shown = IntegerValueText(type, m_radix, v);
                break;
            }
            case CANOPEN_UNSIGNED8: {
                uint8_t v = 0;
                if ((parsed = TextToUnsigned8(text, v)) &&
                    (ok = node->WriteUnsigned8(index, sub, v)))
                    shown = IntegerValueText(type, m_radix, v);
                break;
            }
            case CANOPEN_UNSIGNED16: {
                uint16_t v = 0;
                if ((parsed = TextToUnsigned16(text, v)) &&
                    (ok = node->WriteUnsigned16(index, sub, v)))
                    shown = IntegerValueText(type, m_radix, v);
                break;
            }
            case CANOPEN_UNSIGNED32: {
                uint32_t v = 0;
                if ((parsed = TextToUnsigned32(text, v)) &&
                    (ok = node->WriteUnsigned32(index, sub, v)))
                    shown = IntegerValueText(type, m_radix, v);
                break;
            }
            case CANOPEN_VISIBLE_STRING: {
                // The limit is applied before the narrowing: 40000 bytes cast straight to int16_t
                // would become -25536. Longer text is cut to the limit, and the field then shows
                // just the part that was sent.
                const int16_t n = int16_t(qMin<qsizetype>(bytes.size(), CCANopenNode::kMaxSDOSize));
                if ((ok = node->WriteSDO(index, sub,
                                         reinterpret_cast<const uint8_t *>(bytes.constData()), n)))
                    shown = QString::fromLatin1(bytes.constData(), n);
                break;
            }
            case CANOPEN_OCTET_STRING: {
                // All 16 bytes are sent, so the array starts zeroed: a byte the parser does not
                // fill goes out as 0.
                uint8_t v[16] = {};
                if ((parsed = TextToOctetString(text, v, 16)) &&
                    (ok = node->WriteSDO(index, sub, v, 16)))
                    shown = BytesValueText(v, 16, m_radix);
                break;
            }
            case CANOPEN_DATE: {
                uint8_t v[CANOPEN_DATE_SIZE] = {};
                if ((parsed = TextToDate(text, v)) &&
                    (ok = node->WriteSDO(index, sub, v, CANOPEN_DATE_SIZE)))
                    shown = DataValueText(type, m_radix, v, CANOPEN_DATE_SIZE);
                break;
            }
            case CANOPEN_TIME_OF_DAY: {
                uint8_t v[CANOPEN_TIME_OF_DAY_SIZE] = {};
                if ((parsed = TextToTimeOfDay(text, v)) &&
                    (ok = node->WriteSDO(index, sub, v, CANOPEN_TIME_OF_DAY_SIZE)))
                    shown = DataValueText(type, m_radix, v, CANOPEN_TIME_OF_DAY_SIZE);
                break;
            }
            // Leaves the function at once. Going on to the checks below would find parsed true and
            // ok false, and report a failed transfer that was never tried.
            default:
                CUiPrompt::Message(
                    this,
                    QStringLiteral(
                        "Specified data type not supported.\n\nSorry, not realized yet!"),
                    QMessageBox::Warning);
                return;
        }
    }
    // Tested before ok, since text that does not parse leaves ok false as well, and the node's
    // last error would then belong to some earlier request.
    if (!parsed) {
        CUiPrompt::Message(this, QStringLiteral("Invalid data entered.\n\nPlease, try again!"),
                           QMessageBox::Warning);
        return;
    }
    if (!ok) {
        CUiPrompt::Message(this, FailureText(kCantSend, node), QMessageBox::Warning);
        return;
    }
    ShowText(m_value, shown);
}
