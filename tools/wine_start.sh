#!/bin/sh
# wine_start.sh WINE WINESERVER RUNTIME_DIR LOG: makes the Wine prefix named
# by WINEPREFIX if need be, and leaves a persistent wineserver running with
# Wine's services up, all their output in LOG and none on this script's own
# standard output or error, which the caller may be reading to its end.
# RUNTIME_DIR, the XDG_RUNTIME_DIR of the runs, is made private (mode 0700).
set -e
wine=$1
wineserver=$2
runtime=$3
log=$4
mkdir -p "$runtime" "$WINEPREFIX"
chmod 0700 "$runtime"
# A server left by an interrupted run of the tests is stopped first.
"$wineserver" -k </dev/null >/dev/null 2>&1 || true
"$wineserver" -p </dev/null >"$log" 2>&1
"$wine" wineboot --init </dev/null >>"$log" 2>&1
