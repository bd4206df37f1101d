/* The table readback.c reads: the header spwm_table_add_header() made, as
   the project names it in SPWM_TABLE_HEADER. */
#include SPWM_TABLE_HEADER
