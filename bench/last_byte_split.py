"""The split of the tail after the last byte, from the stamp files of
bench/stamp_preload.c (one per install): the medians, over the installs, of
the moments (milliseconds after the last byte received) at which each step
of the tail was over. Usage: last_byte_split.py LABEL STAMPS..."""
import statistics
import sys

def moments(path):
    rows = []
    for line in open(path, errors="replace"):
        parts = line.rstrip("\n").split(" ", 3)
        if len(parts) >= 3:
            rows.append((float(parts[0]), parts[2], parts[3] if len(parts) > 3 else ""))
    rows.sort()
    last = max(t for t, e, _ in rows if e == "recv")
    after = [(t, e, d) for t, e, d in rows if t >= last]

    def first(event, text=""):
        for t, e, d in after:
            if e == event and text in d:
                return (t - last) * 1000
        return float("nan")

    return [
        ("the unpack finished, the install begins", first("write", "Setting up application")),
        ("the package swapped", first("write", "Unpacking launcher")),
        ("the jar swapped, the installation checked", first("write", "Starting application")),
        ("the launcher spawned", first("spawn")),
        ("the launcher running (exec, loader)",
         first("start", "/Contents/MacOS/launcher") if after else float("nan")),
        ("its start checks done", first("write", "Running java from")),
        ("the virtual machine made", first("write", "Java lib dir")),
        ("main running", first("write", "is running")),
        ("fsync calls after the last byte", sum(1 for _, e, _ in after if e == "fsync")),
    ]


def main():
    label, paths = sys.argv[1], sys.argv[2:]
    runs = [moments(p) for p in paths]
    print(f"  {label}: the tail split (ms after the last byte, medians of {len(runs)})")
    for i, (name, _) in enumerate(runs[0]):
        values = [r[i][1] for r in runs]
        print(f"    {name:<44} {statistics.median(values):7.1f}")


if __name__ == "__main__":
    main()
