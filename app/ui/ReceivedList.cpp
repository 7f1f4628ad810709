/*
 * Moves messages from the driver's queue into the list, formatting each as a row, and decides
 * which read errors are shown and when the list is emptied. The counters and last error persist
 * between ticks.
 */
#include "app/ui/ReceivedList.h"

#include <cstdio>

void CReceivedList::Reset() {
    m_rows = 0;
    m_number = 0;
    m_lastError = 0;
}

int CReceivedList::Tick(Queue &queue, Rows &rows, int limit) {
    int taken = 0;
    while (taken < limit) {
        uint16_t id = 0;
        int16_t length = 0;
        uint8_t data[8] = {};
        if (!queue.Read(id, length, data)) {
            const int32_t code = queue.LastError();
            // A lasting error gets one row, not one per tick. A message taken in between resets
            // m_lastError, so the same error then shows again.
            if (code != m_lastError && code != RECEIVER_EMPTY) {
                char text[24];
                std::snprintf(text, sizeof text, "(%li)", long(code));
                rows.Append("ERROR", text, queue.ErrorText(code));
                m_lastError = code;
            }
            break;
        }
        ++taken;
        char number[24], cob[8], bytes[8 * 3 + 1];
        std::snprintf(number, sizeof number, "%li", m_number);
        std::snprintf(cob, sizeof cob, "%03X", unsigned(id));
        // The reported length is limited to 0..8 because data and bytes have room for eight bytes.
        const int n = length < 0 ? 0 : length > 8 ? 8 : length;
        for (int i = 0; i < n; ++i) std::snprintf(bytes + 3 * i, 4, "%02X ", data[i]);
        bytes[3 * n] = 0;
        rows.Append(number, cob, bytes);
        ++m_number;
        ++m_rows;
        m_lastError = 0;
        if (m_rows % ROWS_PER_LIST == 0) {
            rows.DeleteAll();
            m_rows = 0;
        }
    }
    return taken;
}
