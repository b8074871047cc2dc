"""bench/desktop.py's parts: the world, each measure, the figures and the
report."""
