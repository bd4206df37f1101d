// spwm_header: makes a firmware header of the table that spwm_table
// writes, as `echo 256 | spwm_table | spwm_header spwm_256 > spwm_256.h`.
#include <cstdio>

#include "run_header.h"

// Runs spwm_header on standard input and output.
int main(int argc, char** argv)
{
    return run_header(argc, argv, stdin, stdout, stderr);
}
