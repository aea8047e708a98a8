#!/usr/bin/env python3
"""Plots a soak run's resident memory (CSV "seconds,rss_kib") to a PNG and prints figures.

    soak_plot.py rss.csv rss.png

gnuplot (Debian's gnuplot-nox, its pngcairo terminal) draws the PNG. Printed, one
"name=value" a line: the first, last and largest sample, the growth after the first minute
(least-squares slope), and whether the run is flat: the slope over the run's length stays
under 5 % of the mean and the last sample is within 5 % of the first one after warm-up.
"""
import csv
import shutil
import subprocess
import sys

# Minutes on x, MiB on y, from zero so that a small wobble does not look like a climb.
GNUPLOT_SCRIPT = r"""
set terminal pngcairo size 900,420 font "DejaVu Sans,10"
set output '{png}'
set datafile separator ','
set title 'Velnox soak: resident memory over time'
set xlabel 'time (min)'
set ylabel 'resident memory (MiB)'
set grid
set key off
set xrange [0:{end_min}]
set yrange [0:*]
set offsets 0, 0, graph 0.1, 0
plot '{csv}' skip 1 using ($1/60):($2/1024) with linespoints lw 2 pt 7 ps 0.6 lc rgb '#1e5ac8'
"""


def gnuplot_quoted(path):
    """A path inside a single-quoted gnuplot string: only the quote itself needs doubling."""
    return path.replace("'", "''")


def slope(points):
    n = len(points)
    if n < 2:
        return 0.0
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    den = sum((p[0] - mx) ** 2 for p in points)
    return sum((p[0] - mx) * (p[1] - my) for p in points) / den if den else 0.0


def draw(csv_path, png_path, end_min):
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        sys.exit("soak_plot.py: gnuplot is missing (Debian package gnuplot-nox)")
    script = GNUPLOT_SCRIPT.format(
        png=gnuplot_quoted(png_path), csv=gnuplot_quoted(csv_path), end_min=f"{end_min:g}"
    )
    run = subprocess.run([gnuplot], input=script, text=True, capture_output=True)
    # gnuplot reports some script errors on stderr yet exits 0, so both count as a failure.
    if run.returncode != 0 or run.stderr.strip():
        sys.exit(f"soak_plot.py: gnuplot failed:\n{run.stderr}")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: soak_plot.py rss.csv rss.png")
    with open(sys.argv[1], newline="") as f:
        samples = [(int(r["seconds"]), int(r["rss_kib"])) for r in csv.DictReader(f)]
    if not samples:
        sys.exit("soak_plot.py: no samples")

    draw(sys.argv[1], sys.argv[2], max(samples[-1][0] / 60.0, 1.0))

    kib = [k for _, k in samples]
    settled = [(t / 60.0, k) for t, k in samples if t >= 60] or [(t / 60.0, k) for t, k in samples]
    growth = slope(settled)  # KiB per minute
    minutes = samples[-1][0] / 60.0
    mean = sum(kib) / len(kib)
    base = settled[0][1]
    flat = abs(growth * minutes) < 0.05 * mean and abs(kib[-1] - base) < 0.05 * base
    print(f"samples={len(kib)}")
    print(f"rss_first_kib={kib[0]}")
    print(f"rss_last_kib={kib[-1]}")
    print(f"rss_max_kib={max(kib)}")
    print(f"rss_min_kib={min(kib)}")
    print(f"growth_after_first_minute_kib_per_min={growth:.1f}")
    print(f"flat={'yes' if flat else 'no'}")


if __name__ == "__main__":
    main()
