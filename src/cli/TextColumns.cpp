/*
 * Measures how many terminal columns UTF-8 text takes and lays rows of cells out as aligned lines.
 * alignedColumns works on a copy of the cells with line breaks and tabs flattened, finds each
 * column's widest cell with displayWidth, and pads each cell but a row's last to that width plus
 * two spaces, so padding follows columns and not bytes.
 */
#include "cli/TextColumns.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace velmora::cli {

std::size_t displayWidth(std::string_view utf8)
{
    std::size_t width = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c;
        // U8_NEXT moves at past one code point, or past an ill-formed sequence with c set
        // negative.
        U8_NEXT(bytes, at, length, c);
        if (c < 0) {
            ++width; // shown as one replacement character
            continue;
        }
        const auto type = static_cast<UCharCategory>(u_charType(c));
        // Combining marks and the zero width space (U+200B) add no column.
        if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || c == 0x200B)
            continue;
        const auto eastAsian = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
        width += (eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH) ? 2 : 1;
    }
    return width;
}

std::string alignedColumns(const std::vector<std::vector<std::string>>& cells, std::string_view indent)
{
    // One line per row, whatever a cell holds.
    std::vector<std::vector<std::string>> rows = cells;
    for (auto& row : rows)
        for (auto& cell : row)
            std::replace_if(cell.begin(), cell.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size())
            widths.resize(row.size(), 0);
        // A row's last cell is never measured: with rows {"a","bbb"} and {"cc","d"}, column 0 is 2
        // wide, giving "a   bbb" and "cc  d".
        for (std::size_t i = 0; i + 1 < row.size(); ++i)
            widths[i] = std::max(widths[i], displayWidth(row[i]));
    }
    std::string text;
    for (const auto& row : rows) {
        text += indent;
        for (std::size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            if (i + 1 < row.size())
                text += std::string(widths[i] - displayWidth(row[i]) + 2, ' ');
        }
        text += "\n";
    }
    return text;
}

} // namespace velmora::cli
