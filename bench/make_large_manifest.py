#!/usr/bin/env python3
"""Writes a launcher manifest of about SIZE bytes, shaped as a publisher
might write one: the members the launcher reads, and then the padding a
large release brings (long release notes with escapes and non-ASCII text,
many platforms' entries, a list of extra files with digests).

    make_large_manifest.py OUT SIZE APPHASH JARSHA1 [SEQUENCE]
"""
import json
import sys

out, size, app_hash, jar_sha1 = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
sequence = int(sys.argv[5]) if len(sys.argv) > 5 else 1

manifest = {
    "sequence": sequence,
    "expires": "2099-01-01T00:00:00Z",
    "osx": {"apphash": app_hash},
    "java": {"sha1": jar_sha1},
}


def text():
    return json.dumps(manifest, indent=1, ensure_ascii=False) + "\n"


if len(text().encode()) < size:
    # A third of the padding as release notes, the rest as entries.
    budget = size - len(text().encode())
    line = "Fixed the \"fern\" trail's lighting; caf\u00e9 tiles render at 4\u00d7 \\ speed.\n"
    notes = line * max(1, (budget // 3) // len(line.encode()))
    manifest["releaseNotes"] = notes
    platforms = {}
    files = []
    i = 0
    while len(text().encode()) < size - 4096:
        digest = ("%064x" % (i * 2654435761 + 12345))[-64:]
        if i % 8 == 0:
            platforms["platform%04d" % i] = {
                "apphash": digest[:40], "downloadsha256": digest, "downloadsize": 1000 + i,
                "64": {"jre": {"version": "jre-17.%d" % i, "url": "https://cdn.example/r/%d.lzma" % i,
                               "sha1": digest[:40], "sha256": digest, "size": 40000000 + i}},
            }
        files.append({"path": "Contents/Resources/assets/%05d.pak" % i, "sha256": digest,
                      "size": 4096 * (i % 97 + 1), "url": "https://cdn.example/assets/%05d.pak" % i})
        i += 1
        if i % 64 == 0:
            manifest["platforms"] = platforms
            manifest["files"] = files
    manifest["platforms"] = platforms
    manifest["files"] = files
    # The last bytes as notes, so that the size is met closely.
    short = size - len(text().encode())
    if short > 0:
        manifest["releaseNotes"] += "x" * short

with open(out, "w", encoding="utf-8") as f:
    f.write(text())
