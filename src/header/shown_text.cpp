// Quoting and escaping of the pieces that messages show.
#include "shown_text.h"

std::string shown_text(std::string_view text)
{
    constexpr char hex_digits[] = "0123456789abcdef";
    std::string shown = "'";
    const std::string_view part = text.substr(0, shown_limit);
    for (const char c : part) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            shown += "\\\\";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (byte >= 0x20 && byte <= 0x7e)
            shown += c;
        else {
            shown += "\\x";
            shown += hex_digits[byte >> 4U];
            shown += hex_digits[byte & 0xfU];
        }
    }
    if (text.size() > part.size())
        shown += "...";
    shown += '\'';
    return shown;
}
