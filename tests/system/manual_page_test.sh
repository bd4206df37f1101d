#!/bin/sh
# manual_page_test.sh GROFF PAGE: renders the manual page PAGE with every
# groff warning on; fails when groff fails or warns.
warnings=$("$1" -man -ww -z "$2" 2>&1) || { printf '%s\n' "$warnings"; exit 1; }
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi
