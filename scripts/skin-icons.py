#!/usr/bin/env python3
"""Draws the skin's icons (skin/*.png) and the view page's own (src/view/page/*.svg) from the small
vector drawings below.

Run after changing a drawing; needs rsvg-convert (Debian's librsvg2-bin). The PNG files are kept in
the repository, so building and running the console does not need it.
"""
import os
import subprocess
import sys

SKIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skin")

BLUE, DARK, GREY, GREEN, RED, ORANGE = "#2f6db5", "#2b3440", "#8a96a3", "#2e9d5b", "#c8423b", "#d98a1c"


def svg(size, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 24 24">'
            f'{body}</svg>')


def text(x, y, s, size=7, color="white", weight="bold"):
    return (f'<text x="{x}" y="{y}" font-family="DejaVu Sans" font-size="{size}" font-weight="{weight}" '
            f'fill="{color}" text-anchor="middle">{s}</text>')


def screen(color):
    return (f'<rect x="3" y="4" width="18" height="12" rx="1.5" fill="{color}"/>'
            f'<rect x="5" y="6" width="14" height="8" fill="white" opacity="0.25"/>'
            f'<rect x="9" y="17" width="6" height="2" fill="{color}"/><rect x="6" y="19" width="12" height="1.5" '
            f'rx="0.7" fill="{color}"/>')


def badge(color, label):
    return f'<rect x="2" y="5" width="20" height="14" rx="3" fill="{color}"/>' + text(12, 14.5, label)


def document(color, mark=""):
    return (f'<path d="M6 2h8l5 5v15H6z" fill="{color}"/><path d="M14 2v5h5" fill="white" opacity="0.5"/>'
            + mark)


ICONS = {
    # Mode buttons of the main page (48 px).
    "terminals": (48, screen(BLUE)),
    "tools": (48, '<path d="M14.7 6.3a4 4 0 0 0-5.2 5.2L3 18l3 3 6.5-6.5a4 4 0 0 0 5.2-5.2l-2.6 2.6-2.4-.6-.6-2.4z" '
                  f'fill="{DARK}"/>'),
    "BOOT_USB": (48, f'<rect x="8" y="2" width="8" height="6" fill="{GREY}"/><rect x="6" y="8" width="12" height="14" '
                     f'rx="2" fill="{BLUE}"/>' + text(12, 18, "x86", 5.5)),
    "BOOT_pi": (48, f'<rect x="5" y="3" width="14" height="18" rx="2" fill="{GREEN}"/>'
                    f'<rect x="5" y="3" width="5" height="5" fill="white" opacity="0.4"/>' + text(12, 16, "Pi", 7)),
    # Platforms and pseudo-terminals of the terminals list.
    "terminal_for_list": (24, screen(GREY)),
    "x86": (24, badge(BLUE, "x86")),
    "uefi": (24, badge(DARK, "UEFI")),
    "pi": (24, badge(GREEN, "Pi")),
    "pi_64": (24, badge(GREEN, "Pi64")),
    "windows": (24, f'<rect x="3" y="3" width="8.5" height="8.5" fill="{BLUE}"/><rect x="12.5" y="3" width="8.5" '
                    f'height="8.5" fill="{BLUE}"/><rect x="3" y="12.5" width="8.5" height="8.5" fill="{BLUE}"/>'
                    f'<rect x="12.5" y="12.5" width="8.5" height="8.5" fill="{BLUE}"/>'),
    "cdrom": (24, f'<circle cx="12" cy="12" r="9" fill="{GREY}"/><circle cx="12" cy="12" r="2.5" fill="white"/>'),
    "usb": (24, f'<rect x="9" y="2" width="6" height="5" fill="{GREY}"/><rect x="7" y="7" width="10" height="15" '
                f'rx="2" fill="{DARK}"/>'),
    "group": (24, f'<rect x="2" y="4" width="11" height="8" rx="1" fill="{GREY}"/><rect x="11" y="10" width="11" '
                  f'height="8" rx="1" fill="{BLUE}"/>'),
    # Configuration state.
    "config": (24, document(GREEN)),
    "config_broken": (24, document(RED, text(12.5, 19, "!", 10))),
    "config_none": (24, '<path d="M6 2h8l5 5v15H6z" fill="none" stroke="#8a96a3" stroke-width="1.5" '
                        'stroke-dasharray="2 1.5"/>'),
    # Templates and connections.
    "template": (24, document(ORANGE)),
    "template_l": (24, document(ORANGE, f'<rect x="8" y="10" width="9" height="1.5" fill="white"/>'
                                       f'<rect x="8" y="14" width="9" height="1.5" fill="white"/>')),
    "connection": (24, f'<circle cx="6" cy="12" r="4" fill="{BLUE}"/><circle cx="18" cy="12" r="4" fill="{BLUE}"/>'
                       f'<rect x="6" y="11" width="12" height="2" fill="{BLUE}"/>'),
    "connection_fix": (24, f'<circle cx="6" cy="12" r="4" fill="{ORANGE}"/><circle cx="18" cy="12" r="4" '
                           f'fill="{ORANGE}"/><rect x="6" y="11" width="12" height="2" fill="{ORANGE}"/>'),
    "connections": (24, f'<circle cx="5" cy="7" r="3" fill="{BLUE}"/><circle cx="19" cy="7" r="3" fill="{BLUE}"/>'
                        f'<circle cx="12" cy="18" r="3" fill="{BLUE}"/><path d="M5 7L19 7L12 18Z" fill="none" '
                        f'stroke="{BLUE}" stroke-width="1.5"/>'),
    # Edit menus.
    "edit-undo": (16, f'<path d="M9 5H4V0L0 5l4 5V7h5a6 6 0 0 1 0 12H6v3h3a9 9 0 0 0 0-17z" fill="{DARK}" '
                      'transform="translate(2 1)"/>'),
    "edit-cut": (16, f'<circle cx="6" cy="18" r="3" fill="none" stroke="{DARK}" stroke-width="2"/><circle cx="18" '
                     f'cy="18" r="3" fill="none" stroke="{DARK}" stroke-width="2"/><path d="M8 16L18 2M16 16L6 2" '
                     f'stroke="{DARK}" stroke-width="2"/>'),
    "edit-copy": (16, f'<rect x="3" y="3" width="12" height="14" fill="none" stroke="{DARK}" stroke-width="2"/>'
                      f'<rect x="9" y="8" width="12" height="14" fill="white" stroke="{DARK}" stroke-width="2"/>'),
    "edit-paste": (16, f'<rect x="4" y="4" width="16" height="18" rx="2" fill="{GREY}"/><rect x="8" y="2" width="8" '
                       f'height="4" rx="1" fill="{DARK}"/>'),
    # Buttons of the skin's style sheets.
    "menu": (16, f'<rect x="3" y="5" width="18" height="2.5" fill="{DARK}"/><rect x="3" y="11" width="18" '
                 f'height="2.5" fill="{DARK}"/><rect x="3" y="17" width="18" height="2.5" fill="{DARK}"/>'),
    "add": (16, f'<rect x="10.5" y="4" width="3" height="16" fill="{GREEN}"/><rect x="4" y="10.5" width="16" '
                f'height="3" fill="{GREEN}"/>'),
    "find": (16, f'<circle cx="10" cy="10" r="6" fill="none" stroke="{DARK}" stroke-width="2.5"/>'
                 f'<path d="M14.5 14.5L21 21" stroke="{DARK}" stroke-width="3"/>'),
    "delete": (16, f'<path d="M5 5L19 19M19 5L5 19" stroke="{RED}" stroke-width="3"/>'),
    "save": (16, f'<path d="M4 3h13l3 3v15H4z" fill="{BLUE}"/><rect x="7" y="3" width="9" height="6" '
                 f'fill="white"/><rect x="7" y="13" width="10" height="6" fill="white" opacity="0.6"/>'),
    "restore": (16, f'<path d="M12 4a8 8 0 1 1-8 8h3a5 5 0 1 0 5-5v3L7 5.5 12 1z" fill="{DARK}"/>'),
    "cancel": (16, f'<circle cx="12" cy="12" r="9" fill="none" stroke="{RED}" stroke-width="2.5"/>'
                   f'<path d="M6 18L18 6" stroke="{RED}" stroke-width="2.5"/>'),
    # The boot-media wizard's advice on formatting an SD card: an arrow to the formatter's option.
    "arrowright": (48, f'<path d="M2 10h12V5l8 7-8 7v-5H2z" fill="{BLUE}"/>'),
    "option": (48, f'<rect x="2" y="6" width="12" height="12" rx="1.5" fill="white" stroke="{DARK}" '
                   f'stroke-width="1.5"/><path d="M4.5 12l3 3 5-6" fill="none" stroke="{GREEN}" stroke-width="2"/>'
                   f'<rect x="16" y="10" width="6" height="1.5" fill="{DARK}"/><rect x="16" y="13" width="4" '
                   f'height="1.5" fill="{DARK}"/>'),
    "trash": (24, f'<rect x="5" y="7" width="14" height="15" rx="1.5" fill="{GREY}"/><rect x="3" y="4" width="18" '
                  f'height="2.5" fill="{DARK}"/><rect x="9" y="2" width="6" height="2" fill="{DARK}"/>'),
    # Command buttons: a group's configuration, moving rows, the wizard's steps, the services.
    "settings": (16, "".join(f'<rect x="10.5" y="1.5" width="3" height="5" fill="{DARK}" '
                             f'transform="rotate({a} 12 12)"/>' for a in range(0, 360, 45))
                 + f'<circle cx="12" cy="12" r="7" fill="{DARK}"/><circle cx="12" cy="12" r="3" fill="white"/>'),
    "up": (16, f'<path d="M12 3l8 9h-5v9H9v-9H4z" fill="{BLUE}"/>'),
    "down": (16, f'<path d="M12 21l8-9h-5V3H9v9H4z" fill="{BLUE}"/>'),
    "back": (16, f'<path d="M3 12l9-8v5h9v6h-9v5z" fill="{BLUE}"/>'),
    "next": (16, f'<path d="M21 12l-9-8v5H3v6h9v5z" fill="{BLUE}"/>'),
    "start": (16, f'<path d="M6 3l15 9-15 9z" fill="{GREEN}"/>'),
    "stop": (16, f'<rect x="5" y="5" width="14" height="14" rx="1.5" fill="{RED}"/>'),
    "restart": (16, f'<path d="M12 4a8 8 0 1 0 8 8h-3a5 5 0 1 1-5-5v3l5-4.5L12 1z" fill="{GREEN}"/>'),
    "help": (16, f'<circle cx="12" cy="12" r="10" fill="{BLUE}"/>' + text(12, 17, "?", 14)),
}

# The view page's own pictures (its file dialog), written as SVG into the page's files.
PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "view", "page")
PAGE_ICONS = {
    "folder": (16, f'<path d="M2 5a1.5 1.5 0 0 1 1.5-1.5H9l2 2.5h9.5A1.5 1.5 0 0 1 22 7.5V19a1.5 1.5 0 0 1-1.5 '
                   f'1.5h-17A1.5 1.5 0 0 1 2 19z" fill="{ORANGE}"/><path d="M2 9h20v10a1.5 1.5 0 0 1-1.5 1.5h-17A1.5 '
                   f'1.5 0 0 1 2 19z" fill="white" opacity="0.25"/>'),
    "file": (16, '<path d="M6 2h8l5 5v15H6z" fill="white" stroke="#8a96a3" stroke-width="1.5"/>'
                 '<path d="M14 2v5h5" fill="none" stroke="#8a96a3" stroke-width="1.5"/>'),
}


def main():
    for name, (size, body) in ICONS.items():
        out = os.path.join(SKIN, name + ".png")
        subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", out],
                       input=svg(size, body).encode(), check=True)
    for name, (size, body) in PAGE_ICONS.items():
        with open(os.path.join(PAGE, name + ".svg"), "w", encoding="utf-8") as out:
            out.write(svg(size, body) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
