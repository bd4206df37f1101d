// How a message of spwm_header shows a piece of its input or its name.
#ifndef SPWM_HEADER_SHOWN_TEXT_H
#define SPWM_HEADER_SHOWN_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

// The most bytes of one piece a message shows; more are cut to "...".
inline constexpr std::size_t shown_limit = 40;

// `text` in single quotes for a one-line message: at most shown_limit of
// its bytes, then "..." when there were more; a backslash, and every byte
// that is not printable ASCII, escaped as in C (\\, \n, \r, \t, \xHH), so
// that no line feed or terminal control gets through.
std::string shown_text(std::string_view text);

#endif
