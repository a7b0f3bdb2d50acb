#!/usr/bin/env python3
"""Markdown tables for docs/performance.md from two runs of the benchmark.

    bench/tables.py RUN1.json RUN2.json [E2E1.json E2E2.json]

Each file is the stdout of `bench/run --json` (in process) or
`bench/run --end-to-end --json`. Prints the goals of each mode with both
runs' ratios side by side, then the rows' MB/s.
"""
import json
import sys


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def ratio(goal):
    if goal is None or goal.get("ratio") is None:
        return "—"
    text = f"{goal['ratio']:.3f}×"
    return text + " time" if goal.get("compare") == "time_at_most" else text


def met(goal):
    if goal is None or goal.get("met") is None:
        return "—"
    return "yes" if goal["met"] else "NO"


def goals_table(first, second):
    by_name = {g["goal"]: g for g in second["goals"]}
    lines = ["| goal | target | run 1 | run 2 | met (1, 2) |", "|---|---|---|---|---|"]
    for g in first["goals"]:
        other = by_name.get(g["goal"])
        target = g["target"] if g.get("factor") else "vs " + g["baseline"]
        lines.append(f"| `{g['row']}` | {target} | {ratio(g)} | {ratio(other)} | "
                     f"{met(g)}, {met(other)} |")
    return "\n".join(lines)


def mb(row):
    if row is None or row.get("mb_per_s") is None:
        return "—"
    return f"{row['mb_per_s']:.1f}"


def rows_table(first, second, with_memcpy):
    head = "| row | MB/s run 1 | MB/s run 2 |" + (" × memcpy (run 1) |" if with_memcpy else "")
    lines = [head, "|---|---|---|" + ("---|" if with_memcpy else "")]
    for name, row in first.items():
        if name == "goals":
            continue
        other = second.get(name)
        line = f"| `{name}` | {mb(row)} | {mb(other)} |"
        if with_memcpy:
            extra = row.get("ratio_to_memcpy")
            text = "—" if extra is None else f"{extra:.3f}"
            if row.get("achieved"):
                text += f" ({row['achieved']})"
            line += f" {text} |"
        lines.append(line)
    return "\n".join(lines)


def main(argv):
    if len(argv) not in (3, 5):
        sys.stderr.write(__doc__)
        return 2
    runs = [load(p) for p in argv[1:]]
    print("**In-process goals**\n")
    print(goals_table(runs[0], runs[1]))
    if len(runs) == 4:
        print("\n**End-to-end goals**\n")
        print(goals_table(runs[2], runs[3]))
    print("\n**In-process rows**\n")
    print(rows_table(runs[0], runs[1], True))
    if len(runs) == 4:
        print("\n**End-to-end rows**\n")
        print(rows_table(runs[2], runs[3], False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
