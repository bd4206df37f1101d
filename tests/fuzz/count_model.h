// A model of the count reader for the fuzz targets, built on strtoll rather
// than on the reader's own code: C-locale white space is skipped, strtoll
// converts, and where nothing converts or the value does not fit in 32 bits
// the rest of the line is dropped.
#ifndef SPWM_COUNT_MODEL_H
#define SPWM_COUNT_MODEL_H

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console.h"

// What one read gives according to the model.
struct model_read {
    read_outcome outcome;
    std::int32_t count;
    std::size_t next;  // position of the first unread byte
};

// The position just past the line feed that ends the line holding `pos`.
inline std::size_t past_line(const std::string& text, std::size_t pos)
{
    const std::size_t newline = text.find('\n', pos);
    return newline == std::string::npos ? text.size() : newline + 1;
}

// One read of `text` from `pos` by the model.
inline model_read read_model(const std::string& text, std::size_t pos)
{
    while (pos < text.size() &&
           std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (pos == text.size())
        return {read_outcome::end_of_input, 0, pos};
    const char* start = text.c_str() + pos;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(start, &end, 10);
    if (end == start)
        return {read_outcome::bad_line, 0, past_line(text, pos)};
    const std::size_t after = pos + static_cast<std::size_t>(end - start);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return {read_outcome::bad_line, 0, past_line(text, after)};
    return {read_outcome::count, static_cast<std::int32_t>(value), after};
}

// A stream that reads the bytes of `text`, which must outlive it.
inline std::FILE* open_bytes(std::string& text)
{
    std::FILE* in = fmemopen(text.data(), text.size(), "rb");
    if (in == nullptr)
        std::abort();
    return in;
}

#endif
