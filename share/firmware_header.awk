# Turns the output of spwm_table into a C header for firmware:
#
#   echo 256 | spwm_table | awk -v name=spwm_256 -f firmware_header.awk > spwm_256.h
#
# The header has an include guard and defines NAME_LENGTH, the table NAME
# in flash and NAME_AT(i), which reads one value on every target: with
# PROGMEM and pgm_read_byte on AVR, in code memory with Keil C51 (which
# needs no <stdint.h> for it), and elsewhere as a plain const array of
# uint8_t from <stdint.h>.  It defines the table, so it belongs in one
# source file; others declare it with the extern line it holds.  The first
# table of the input is taken, and nothing is written unless it was read
# whole; CR LF line ends (the Windows build's) are read as well.  Without
# `name` the table is called spwm_table_N.

# Reports `message` on standard error and ends with status 1, having written
# nothing: the header is only printed once its table has been read whole.
function fail(message) {
    printf "firmware_header.awk: %s\n", message > "/dev/stderr"
    failed = 1
    exit 1
}

# Adds `line` to the header, which is written out at the end.
function add(line) {
    header[++lines] = line
}

# True when `word` is a keyword of C (to C23) or C++ (to C++20), or a name
# the header itself uses: none of these can name the table.
function reserved(word) {
    return index(" alignas alignof and and_eq asm atomic_cancel " \
        "atomic_commit atomic_noexcept auto bitand bitor bool break case " \
        "catch char char8_t char16_t char32_t class compl concept const " \
        "consteval constexpr constinit const_cast continue co_await " \
        "co_return co_yield decltype default delete do double " \
        "dynamic_cast else enum explicit export extern false float for " \
        "friend goto if inline int long mutable namespace new noexcept not " \
        "not_eq nullptr operator or or_eq private protected public " \
        "register reinterpret_cast requires restrict return short signed " \
        "sizeof static static_assert static_cast struct switch template " \
        "this thread_local throw true try typedef typeid typename typeof " \
        "typeof_unqual union unsigned using virtual void volatile wchar_t " \
        "while xor xor_eq _Alignas _Alignof _Atomic _BitInt _Bool _Complex " \
        "_Decimal32 _Decimal64 _Decimal128 _Generic _Imaginary _Noreturn " \
        "_Static_assert _Thread_local uint8_t PROGMEM pgm_read_byte " \
        "__AVR__ __C51__ code ", " " word " ") > 0
}

{ sub(/\r$/, "") }

!opened && /^sin\[-?[0-9]+\]=\{/ {
    count = substr($0, 5, index($0, "]") - 5) + 0
    if (count < 1)
        fail("a table of " count " values cannot be an array")
    if (name == "")
        name = "spwm_table_" count
    if (name !~ /^[A-Za-z_][A-Za-z0-9_]*$/)
        fail("'" name "' is not a C name")
    if (reserved(name))
        fail("'" name "' is reserved in C or C++ or used by the header")
    upper = toupper(name)
    $0 = substr($0, index($0, "{") + 1)
    opened = 1
    add(sprintf("/* %s.h: SPWM table of %d values from 0 to 250, from spwm_table.", name, count))
    add("   Include it in one source file; declare the table elsewhere with")
    add(sprintf("   the extern line below.  Read a value with %s_AT(i). */", upper))
    add(sprintf("#ifndef %s_H\n#define %s_H\n", upper, upper))
    add(sprintf("#define %s_LENGTH %d\n", upper, count))
    add("#ifdef __C51__")
    add("/* Keil C51 keeps const data in the data memory of its memory model;")
    add("   the code memory type puts the table in program memory. */")
    add(sprintf("#define %s_AT(i) (%s[(i)])", upper, name))
    add(sprintf("extern const unsigned char code %s[%s_LENGTH];", name, upper))
    add(sprintf("const unsigned char code %s[%s_LENGTH] = {", name, upper))
    add("#else")
    add("#include <stdint.h>")
    add("#ifdef __AVR__")
    add("/* AVR keeps const data in RAM unless it is PROGMEM; PROGMEM data must")
    add("   be read with pgm_read_byte, not by indexing. */")
    add("#include <avr/pgmspace.h>")
    add(sprintf("#define %s_FLASH PROGMEM", upper))
    add(sprintf("#define %s_AT(i) pgm_read_byte(&%s[(i)])", upper, name))
    add("#else")
    add(sprintf("#define %s_FLASH", upper))
    add(sprintf("#define %s_AT(i) (%s[(i)])", upper, name))
    add("#endif")
    add(sprintf("extern const uint8_t %s[%s_LENGTH];", name, upper))
    add(sprintf("const uint8_t %s[%s_LENGTH] %s_FLASH = {", name, upper, upper))
    add("#endif")
}

opened {
    closed = sub(/\}$/, "")
    if ($0 != "")
        add($0)
    if (closed) {
        add("};\n\n#endif")
        exit 0
    }
}

END {
    if (failed)
        exit 1
    if (!closed)
        fail("no whole table in the input")
    for (line = 1; line <= lines; ++line)
        print header[line]
}
