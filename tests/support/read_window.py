#!/usr/bin/python3
"""Prints, as JSON, what the accessibility tree shows of the windows on this
desktop (DISPLAY and DBUS_SESSION_BUS_ADDRESS of the test's own,
tests/support/Xvfb.h):

    read_window.py

[{"application": name, "role": "frame" | "alert" | ..., "name": the
  window's accessible name (a frame's title; an alert's kind, "Warning"),
  "texts": [label texts in order], "progress": value or null,
  "buttons": [{"name", "x", "y", "width", "height", "sensitive"}]}]

An empty list when no window is shown. Debian's python3-pyatspi.
"""

import json

import pyatspi


def walk(node, found):
    try:
        role = node.getRole()
    except Exception:
        return
    if role == pyatspi.ROLE_LABEL:
        found["texts"].append(node.name)
    elif role == pyatspi.ROLE_PROGRESS_BAR:
        found["progress"] = node.queryValue().currentValue
    elif role == pyatspi.ROLE_PUSH_BUTTON:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        states = node.getState()
        found["buttons"].append({"name": node.name, "x": box.x, "y": box.y,
                                 "width": box.width, "height": box.height,
                                 "sensitive": states.contains(pyatspi.STATE_SENSITIVE)})
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), found)


def main():
    windows = []
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        for window in app:
            if window is None:
                continue
            found = {"application": app.name, "role": window.getRoleName(),
                     "name": window.name, "texts": [], "progress": None, "buttons": []}
            walk(window, found)
            windows.append(found)
    print(json.dumps(windows))


main()
