#!/usr/bin/env python3
"""Runs a command and prints the processor time (user + system) it and the
children it waited for used, in milliseconds with microsecond resolution.

    cpu_time.py COMMAND [ARGUMENTS]...
"""
import os
import sys

pid = os.fork()
if pid == 0:
    try:
        os.execvp(sys.argv[1], sys.argv[1:])
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
print("%.3f" % ((usage.ru_utime + usage.ru_stime) * 1000))
sys.exit(os.waitstatus_to_exitcode(status) if hasattr(os, "waitstatus_to_exitcode") else 0)
