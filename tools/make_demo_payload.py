#!/usr/bin/env python3
"""Writes the demo payload into res/payload (run by hand; the outputs are
committed): small stand-in files shaped like the product's files, and the
manifest that packs them. The main program and the uninstaller are stand-in
text files until the real programs exist."""

import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res", "payload")

LANGUAGES = ["fr", "en", "de", "es", "it", "nl", "pt", "pl", "cs", "hu", "ru", "ja", "zh", "sv"]
SHARED = ["Materials.sdb", "Blades.sdb", "Presets.sdb", "Tooling.sdb", "Machines.sdb"]
USER = ["Settings.cfg"]
SAMPLES = ["Cabinet.saw", "Bookshelf.saw", "Table.saw", "Chair.saw", "Drawer.saw", "Door.saw"]


def write(relative, text):
    path = os.path.join(OUT, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def lines(title, count):
    return "".join("%s line %03d: %s\n" % (title, i, "abcdefghij" * (i % 7 + 1)) for i in range(count))


def main():
    manifest = [
        "# Demo payload of the setup program: stand-ins shaped like the product's files.",
        "# kind        | destination folder                      | source file (relative to this file)",
    ]
    for i, lang in enumerate(LANGUAGES):
        name = "Sawline_%s.lng" % lang
        write("files/Lang/" + name, "[language %s]\n" % lang + lines("text " + lang, 20 + 3 * i))
        manifest.append("plain         | <InstallPath>\\Lang                      | files/Lang/%s" % name)
    write("files/Uninstall.exe", "Stand-in for the uninstaller (payload kind 2).\n")
    manifest.append("uninstaller   | <InstallPath>                           | files/Uninstall.exe")
    for i, name in enumerate(SHARED):
        write("files/Shared/" + name, lines("shared " + name, 30 + 5 * i))
        manifest.append("shared        | <CommonData>\\Quillon & Ferris\\Sawline   | files/Shared/%s" % name)
    for name in USER:
        write("files/User/" + name, "[settings]\nunits=mm\nlanguage=auto\n")
        manifest.append("shared        | <UserData>\\Quillon & Ferris\\Sawline     | files/User/%s" % name)
    for i, name in enumerate(SAMPLES):
        write("files/Samples/" + name, lines("sample " + name, 10 + 4 * i))
        manifest.append("sample        | <SamplePath>                            | files/Samples/%s" % name)
    write("files/Sawline.exe", "Stand-in for the main program (payload kind 1), until the application exists.\n")
    manifest.append("main          | <InstallPath>                           | files/Sawline.exe")
    write("demo.manifest", "\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
