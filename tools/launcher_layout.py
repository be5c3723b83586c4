"""Where the launcher's window description places its picture buttons and what it names them: the
description is the one source of those places and names, which the picture generator and the
pictures' checks read from it."""

import json
import os

DESCRIPTION = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "resources",
                           "launcher.json.in")


def _buttons():
    with open(DESCRIPTION, encoding="utf-8") as f:
        description = json.load(f)
    return [c for c in description["controls"] if c["kind"] == "picture button"]


def picture_buttons():
    """(name, (left, top, width, height)) of each picture button, in the description's order."""
    return [(c["name"], (c["left"], c["top"], c["width"], c["height"])) for c in _buttons()]


def caption(picture):
    """The words on the picture of that file name: the button's accessible name, which a screen
    reader says for it, so that what a player reads and what they hear cannot differ."""
    for c in _buttons():
        if os.path.basename(c.get("picture", "")) == picture:
            if "accessible name" not in c:
                raise KeyError("the launcher's button with the picture " + picture + " has no accessible name")
            return c["accessible name"]
    raise KeyError("the launcher's description has no picture button showing " + picture)


def button(name):
    """The place of the picture button of that name (as the description names it)."""
    for known, rect in picture_buttons():
        if known == name:
            return rect
    raise KeyError("the launcher's description has no picture button named " + name)


CLOSE = "关闭按钮"
MINIMIZE = "最小化按钮"
LINKS = ["图形按钮1", "图形按钮2", "图形按钮3", "图形按钮4"]
