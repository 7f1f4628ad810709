// Cell table with a head row and possibly absent data rows.
#include "app/model/CANopenTable.h"

#include <algorithm>

FERRULE_IMPLEMENT_CLASS(CCANopenTable, CObject)

bool CCANopenTable::HasRow(int row) const {
    // Callers rely on this check before dereferencing the optional row.
    return row >= 0 && row < RowCount() && m_rows[row].has_value();
}

// Row -1 counts the head cells, a row from 0 up counts its own cells (0 if absent), and anything
// below -1 gives the widest count over head and present rows.
int CCANopenTable::CellCount(int row) const {
    if (row == -1) return static_cast<int>(m_head.size());
    if (row >= 0) return HasRow(row) ? static_cast<int>(m_rows[row]->size()) : 0;
    size_t most = m_head.size();
    for (const auto &r : m_rows)
        if (r) most = std::max(most, r->size());
    return static_cast<int>(most);
}

std::string CCANopenTable::HeadCell(int column) const {
    if (column < 0 || static_cast<size_t>(column) >= m_head.size()) return std::string();
    return m_head[column];
}

std::string CCANopenTable::Cell(int row, int column) const {
    // Every negative row reads the head here, unlike in CellCount, where only -1 means the head.
    if (row < 0) return HeadCell(column);
    if (!HasRow(row) || column < 0 || static_cast<size_t>(column) >= m_rows[row]->size())
        return std::string();
    return (*m_rows[row])[column];
}

namespace {
void AppendAt(std::vector<std::string> &cells, size_t column, std::string_view text) {
    // Grows the row just enough to reach the column; skipped cells become empty strings.
    if (column >= cells.size()) cells.resize(column + 1);
    cells[column].append(text);
}
} // namespace

void CCANopenTable::AppendToCell(int row, int column, std::string_view text) {
    if (column < 0) return;
    if (row < 0) {
        AppendAt(m_head, static_cast<size_t>(column), text);
        return;
    }
    if (static_cast<size_t>(row) >= m_rows.size()) {
        // Rows skipped by the resize stay absent and only the last one is created. On an empty
        // table, appending to row 3 leaves rows 0 to 2 absent, and a later append to row 1 is
        // dropped, so rows must be filled in ascending order.
        m_rows.resize(static_cast<size_t>(row) + 1);
        m_rows[row].emplace();
    } else if (!m_rows[row]) {
        return; // an absent row inside the list keeps nothing
    }
    AppendAt(*m_rows[row], static_cast<size_t>(column), text);
}

void CCANopenTable::Clear() {
    m_head.clear();
    m_rows.clear();
}
