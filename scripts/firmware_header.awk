# Turns the output of spwm_table into a C header for firmware:
#
#   echo 256 | spwm_table | awk -v name=spwm_256 -f firmware_header.awk > spwm_256.h
#
# The header has an include guard, takes uint8_t from <stdint.h>, and
# defines NAME_LENGTH, the table NAME in flash (PROGMEM on AVR, plain const
# elsewhere) and NAME_AT(i), which reads one value on every target.  It
# defines the table, so it belongs in one source file; others declare it
# with the extern line it holds.  The first table of the input is taken;
# CR LF line ends (the Windows build's) are read as well.  Without `name`
# the table is called spwm_table_N.

# Reports `message` on standard error and ends with status 1.
function fail(message) {
    printf "firmware_header.awk: %s\n", message > "/dev/stderr"
    failed = 1
    exit 1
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
    upper = toupper(name)
    $0 = substr($0, index($0, "{") + 1)
    opened = 1
    printf "/* %s.h: SPWM table of %d values from 0 to 250, from spwm_table.\n", name, count
    printf "   Include it in one source file; declare the table elsewhere with\n"
    printf "   the extern line below.  Read a value with %s_AT(i). */\n", upper
    printf "#ifndef %s_H\n#define %s_H\n\n", upper, upper
    printf "#include <stdint.h>\n\n"
    printf "#ifdef __AVR__\n"
    printf "/* AVR keeps const data in RAM unless it is PROGMEM; PROGMEM data must\n"
    printf "   be read with pgm_read_byte, not by indexing. */\n"
    printf "#include <avr/pgmspace.h>\n"
    printf "#define %s_FLASH PROGMEM\n", upper
    printf "#define %s_AT(i) pgm_read_byte(&%s[(i)])\n", upper, name
    printf "#else\n"
    printf "#define %s_FLASH\n", upper
    printf "#define %s_AT(i) (%s[(i)])\n", upper, name
    printf "#endif\n\n"
    printf "#define %s_LENGTH %d\n\n", upper, count
    printf "extern const uint8_t %s[%s_LENGTH];\n", name, upper
    printf "const uint8_t %s[%s_LENGTH] %s_FLASH = {\n", name, upper, upper
}

opened {
    closed = sub(/\}$/, "")
    if ($0 != "")
        print $0
    if (closed) {
        printf "};\n\n#endif\n"
        exit 0
    }
}

END {
    if (!failed && !closed)
        fail("no whole table in the input")
}
