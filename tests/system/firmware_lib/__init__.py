"""The firmware tests' library: targets, guides, the inverter's facts and its records."""
