// Rows of the PDO window's list of received CAN messages, filled from the
// driver's received-message queue at every timer tick.  No Qt and no bus
// access of its own: the queue and the list are reached through the two
// small interfaces below, so that the row rules are tested without either.
#ifndef FERRULE_APP_UI_RECEIVEDLIST_H
#define FERRULE_APP_UI_RECEIVEDLIST_H

#include <cstdint>
#include <string>

class CReceivedList {
public:
    // The list clears itself whenever this many message rows were added.
    static constexpr long ROWS_PER_LIST = 16384;
    // Result of a queue read that found nothing (receiver empty).
    static constexpr int32_t RECEIVER_EMPTY = -30;

    struct Queue {
        virtual ~Queue() = default;
        // Takes the oldest message; false when none was taken.
        virtual bool Read(uint16_t &id, int16_t &length, uint8_t data[8]) = 0;
        // Error code of the failed read.
        virtual int32_t LastError() = 0;
        // The text an ERROR row shows for `code` (UTF-8).
        virtual std::string ErrorText(int32_t code) = 0;
    };

    // The list's rows; every text is UTF-8 (the row texts of messages are
    // ASCII).
    struct Rows {
        virtual ~Rows() = default;
        virtual void Append(const std::string &number, const std::string &cobId,
                            const std::string &data) = 0;
        virtual void DeleteAll() = 0;
    };

    // Clears the row counter, the running number and the last shown error.
    void Reset();

    // One timer tick: takes up to `limit` messages, one row each ("%li"
    // running number, "%03X" identifier, "%02X " per data byte).  The first
    // read that finds nothing ends the tick; its error code gets an "ERROR"
    // row unless it is receiver empty or the code the last row already
    // showed.  Every ROWS_PER_LIST message rows the list is emptied; the
    // running number goes on.  Returns the number of messages taken.
    int Tick(Queue &queue, Rows &rows, int limit);

    long RunningNumber() const { return m_number; }
    long RowCount() const { return m_rows; }

private:
    long m_rows = 0;
    long m_number = 0;
    int32_t m_lastError = 0;
};

#endif
