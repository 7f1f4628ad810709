// A table of text cells: one head row (the column titles) and data rows.
//
// Rows and cells are numbered from 0.  A data row may be absent (a reader
// stored a later row first); absent rows and cells beyond a row's end read
// as empty texts.  Cells may hold "<br />" markup, which is carried as is.
#ifndef FERRULE_APP_MODEL_CANOPENTABLE_H
#define FERRULE_APP_MODEL_CANOPENTABLE_H

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/CObject.h"

class CCANopenTable : public CObject {
    FERRULE_DECLARE_CLASS(CCANopenTable)

public:
    CCANopenTable() = default;

    // The head has at least one cell.
    bool HasHead() const { return !m_head.empty(); }
    // Number of data rows, absent rows included.
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    // True when the data row exists (is not absent).
    bool HasRow(int row) const;
    // Row -1: head cells; row >= 0: cells of that row (0 when absent or
    // beyond the end); row < -1: the largest cell count of head and rows.
    int CellCount(int row) const;
    // Head cell, or "" beyond the end.
    std::string HeadCell(int column) const;
    // Row < 0 reads the head; absent rows or cells give "".
    std::string Cell(int row, int column) const;
    // Appends `text` to a cell (row < 0: the head), growing the row as
    // needed.  A row beyond the last is created (rows in between stay
    // absent); text aimed at an absent row inside the list is dropped.
    void AppendToCell(int row, int column, std::string_view text);
    // The table has neither head cells nor rows (the writers leave it out).
    bool IsEmpty() const { return m_head.empty() && m_rows.empty(); }
    void Clear();

    FERRULE_VALUE_PROPERTY(int, State)

    // HTML fragment, defined in app/files; writes nothing for a null file.
    void WriteHtml(std::FILE *file) const;

private:
    std::vector<std::string> m_head;
    std::vector<std::optional<std::vector<std::string>>> m_rows;
    int m_State = -2; // not set until a reader sets it
};

#endif
