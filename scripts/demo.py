#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The demo's part inside the PC namespace (started by scripts/demo.sh).

Starts the simulator with three stations, makes the package folder, runs
upgrade_utility --auto, and prints the summary and each station's firmware
and settings before and after. Then a second run shows the failure paths: one
package left out and one station refusing its firmware. Exit status 0 only
when the first run upgraded every station with its own package and kept its
settings, and the second reported each failure with its reason.

With --network CONFIG (a fresh harness, started by scripts/demo.sh after the
upgrades) it runs the simulator with CONFIG instead, prints `ravctl network`
and saves the map, the live chart and a tone map of ravlink-network
(--snapshot, under Qt's offscreen platform). Exit status 0 only when the
table lists every configured station and the map was saved.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ravsim  # noqa: E402

PAGES = ("welcome", "list", "progress-transfer", "progress", "summary")
# Pages of the failure run: a station without its package, one refusing.
FAILURE_PAGES = {"list": "list-skipped", "summary": "summary-details"}


def led_text(state):
    return "on" if state == 1 else "off"


def show(value, key):
    if key == "led":
        return led_text(value)
    if key == "name":
        return '"%s"' % value
    return value


def failure_paths(args, sim, wizard, work, packages, problems):
    """A second run that shows how failures are reported: the CCo's package is
    left out of the folder and the remote station refuses its firmware image.
    The list page says so before Next; the summary says why in Details. The
    first run brought every station to the package's version, so this one
    needs --force to flash them again."""
    by_role = {st["role"]: st for st in ravsim.DEMO_STATIONS}
    remote, cco, local = by_role["remote"], by_role["CCo"], by_role["local"]
    fw = cco["firmware"]
    skipped = [row[2] for row in ravsim.PACKAGES
               if (row[0], row[1]) == (ravsim.model_of(fw), ravsim.region_of(fw))][0]
    partial = os.path.join(work, "Download-partial")
    os.makedirs(partial)
    for name in os.listdir(packages):
        if name.endswith(".kvr") and name != skipped:
            shutil.copy(os.path.join(packages, name), partial)
    sim.command("fault refuse_upgrade station=%s block=3 text=Flash write error" % remote["mac"])

    print()
    print("== Failure paths: %s left out of the package folder," % skipped)
    print("   and the remote station refuses its firmware image at block 3 with \"Flash write error\"")
    print("== upgrade_utility --check --force --package-root %s" % partial)
    check = ravsim.run_wizard(wizard, partial, cwd=work, mode="--check", extra_args=["--force"])
    print(check.stdout, end="")
    print("(exit status %d: a station would be skipped)" % check.returncode)
    if check.returncode != 1:
        problems.append("--check exited with %d, not 1" % check.returncode)

    shots = os.path.join(work, "failure-shots")
    print("== upgrade_utility --auto --force --package-root %s" % partial)
    result = ravsim.run_wizard(wizard, partial, shots, cwd=work, extra_args=["--force"])
    with open(os.path.join(args.out, "wizard-failures.log"), "w") as f:
        f.write(result.stderr)
    with open(os.path.join(args.out, "summary-failures.txt"), "w") as f:
        f.write(result.stdout)
    print(result.stdout, end="")
    print("(exit status %d: a station failed)" % result.returncode)
    if result.returncode != 1:
        problems.append("the failure run exited with %d, not 1" % result.returncode)
    details = {r[1]: (r[3], r[4]) for r in ravsim.summary_rows(result.stdout)}
    want = {
        remote["mac"]: ("Failed: still on %s, safe to retry" % remote["upgraded_firmware"],
                        "the station refused the firmware image at block 3 of 121: "
                        "Flash write error"),
        cco["mac"]: ("Skipped: no package: %s missing" % skipped, "no package: %s missing" % skipped),
        local["mac"]: ("Upgraded", ""),
    }
    if details != want:
        problems.append("the failure run's summary is %s" % details)
    for page, name in FAILURE_PAGES.items():
        src = os.path.join(shots, page + ".png")
        if os.path.isfile(src):
            shutil.copy(src, os.path.join(args.out, name + ".png"))


# The window's snapshot files and their names in the demo output folder.
NETWORK_SHOTS = {"map.png": "network-map.png", "matrix.png": "network-matrix.png",
                 "rates.png": "network-rates.png",
                 "tonemap.png": "network-tonemap.png"}


def network_view(args):
    """The network of CONFIG as `ravctl network` prints it and as the
    network window draws it."""
    ravctl = os.path.join(args.build, "tools", "ravctl", "ravctl")
    window = os.path.join(args.build, "netwin", "ravlink-network")
    adapter = os.environ["RAVLINK_HOST_IF"]
    with open(args.network) as f:
        config = f.read()
    macs = re.findall(r"^mac\s*=\s*(\S+)", config, re.M)
    os.makedirs(args.out, exist_ok=True)
    for name in NETWORK_SHOTS.values():
        path = os.path.join(args.out, name)
        if os.path.exists(path):
            os.unlink(path)

    work = tempfile.mkdtemp(prefix="ravlink-demo-net-")
    sim = ravsim.Simulator(os.path.join(args.build, "sim", "ravlink-stationsim"),
                           os.path.join(work, "sim"))
    problems = []
    try:
        sim.start(config)
        print()
        print("== Simulator: the home network of %s (%d stations, one network key,"
              % (os.path.relpath(args.network), len(macs)))
        print("   a neighbour's network heard, rates drifting)")
        print("== ravctl network --adapter %s" % adapter)
        table = subprocess.run([ravctl, "network", "--adapter", adapter],
                               capture_output=True, text=True, timeout=60)
        print(table.stdout, end="")
        sys.stdout.write(table.stderr)
        if table.returncode != 0:
            problems.append("ravctl network exited with %d" % table.returncode)
        for mac in macs:
            if not re.search(r"^%s\s" % re.escape(mac.upper()), table.stdout, re.M):
                problems.append("the network table lacks station %s" % mac)

        shots = os.path.join(work, "shots")
        print()
        print("== ravlink-network --adapter %s --snapshot (Qt's offscreen platform)" % adapter)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
                   QT_LOGGING_RULES="default.debug=false")
        snap = subprocess.run([window, "--adapter", adapter, "--snapshot", shots],
                              capture_output=True, text=True, timeout=120, env=env)
        # Where it saved them is a temporary folder; the copies are listed below.
        for line in snap.stdout.splitlines():
            if not line.startswith("ravlink-network: saved "):
                print(line)
        with open(os.path.join(args.out, "network-window.log"), "w") as f:
            f.write(snap.stderr)
        if snap.returncode != 0:
            problems.append("ravlink-network --snapshot exited with %d" % snap.returncode)
            sys.stderr.write(snap.stderr[-2000:])
        for src, dst in NETWORK_SHOTS.items():
            if os.path.isfile(os.path.join(shots, src)):
                shutil.copy(os.path.join(shots, src), os.path.join(args.out, dst))
        print()
        print("== Screenshots of the network window in %s:" % args.out)
        for dst in NETWORK_SHOTS.values():
            path = os.path.join(args.out, dst)
            ok = os.path.isfile(path)
            print("   %s %s" % (path, "" if ok else "(missing)"))
        if not os.path.isfile(os.path.join(args.out, NETWORK_SHOTS["map.png"])):
            problems.append("no screenshot of the network map")
    finally:
        sim.stop()
        shutil.rmtree(work, ignore_errors=True)

    print()
    if problems:
        print("NETWORK DEMO FAILED:")
        for p in problems:
            print("  - " + p)
        return 1
    print("Network demo passed: every station in the table, the map saved.")
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--network", metavar="CONFIG",
                    help="show the network of this simulator configuration instead")
    args = ap.parse_args()
    if args.network:
        return network_view(args)
    sim_path = os.path.join(args.build, "sim", "ravlink-stationsim")
    wizard = os.path.join(args.build, "wizard", "upgrade_utility")

    os.makedirs(args.out, exist_ok=True)
    for page in PAGES + tuple(FAILURE_PAGES.values()):
        path = os.path.join(args.out, page + ".png")
        if os.path.exists(path):
            os.unlink(path)

    work = tempfile.mkdtemp(prefix="ravlink-demo-")
    sim = ravsim.Simulator(sim_path, os.path.join(work, "sim"))
    problems = []
    try:
        packages = os.path.join(work, "Download")
        ravsim.make_packages(packages)
        print("== Package folder %s: %d firmware archives" % (packages, len(os.listdir(packages))))
        for name in sorted(os.listdir(packages)):
            print("   " + name)

        sim.start(ravsim.station_file(ravsim.DEMO_STATIONS))
        before = {mac: ravsim.station_settings(st)
                  for mac, st in ravsim.stations_by_mac(sim.state()).items()}
        print("== Simulator: %d stations on rvs0 (remote, CCo, local)" % len(before))

        print("== upgrade_utility --auto --package-root %s" % packages)
        started = time.monotonic()
        result = ravsim.run_wizard(wizard, packages, args.out, cwd=work)
        took = time.monotonic() - started
        with open(os.path.join(args.out, "wizard.log"), "w") as f:
            f.write(result.stderr)
        with open(os.path.join(args.out, "summary.txt"), "w") as f:
            f.write(result.stdout)
        print(result.stdout, end="")
        print("(exit status %d after %.1f s)" % (result.returncode, took))
        # What a person sees on the terminal: a line per step, no trace.
        print("== Its standard error (the trace comes with --verbose):")
        for line in result.stderr.splitlines():
            print("   " + line)
        if result.returncode != 0:
            problems.append("upgrade_utility exited with %d" % result.returncode)
            sys.stderr.write(result.stderr[-4000:])

        state = ravsim.stations_by_mac(sim.state())
        after = {mac: ravsim.station_settings(st) for mac, st in state.items()}

        f = ravsim.FACTORY
        print()
        print("== Settings before and after (from the simulator's state). A new parameter file")
        print('   resets a station to name "%s", NMK %s, NID %s, LED %s;'
              % (f["factory_name"], f["factory_nmk"], f["factory_nid"],
                 led_text(ravsim.led_state(f["factory_led"]))))
        print("   the wizard saves them before the transfer and writes them back.")
        in_order = sorted(ravsim.DEMO_STATIONS,
                          key=lambda st: ("remote", "CCo", "local").index(st["role"]))
        for st in in_order:
            mac = st["mac"]
            fw_before = before[mac]["firmware"]
            model, region = ravsim.model_of(fw_before), ravsim.region_of(fw_before)
            print()
            print("%s  %-6s  %s %s" % (mac, st["role"], model, region))
            print("  %-9s %-34s -> %s" % ("firmware", fw_before, after[mac]["firmware"]))
            if after[mac]["firmware"] != st["upgraded_firmware"]:
                problems.append("%s runs %s" % (mac, after[mac]["firmware"]))
            for key, label in (("name", "name"), ("nmk", "NMK"), ("nid", "NID"), ("led", "LED")):
                kept = after[mac][key] == before[mac][key]
                print("  %-9s %-34s -> %-34s %s" % (label, show(before[mac][key], key),
                                                    show(after[mac][key], key),
                                                    "kept" if kept else "CHANGED"))
                if not kept:
                    problems.append("%s: %s changed" % (mac, label))
            sections = {s["key"]: s for s in state[mac]["sections"]}
            expected = ravsim.expected_sections(model, region)
            same = all(k in sections and sections[k]["complete"] and sections[k]["sha256"] == v
                       for k, v in expected.items())
            print("  %-9s %s" % ("images", "the three files of %s %s, SHA-256 equal" % (model, region)
                                 if same else "NOT the files of %s %s" % (model, region)))
            if not same:
                problems.append("%s did not receive the files of %s %s" % (mac, model, region))

        failure_paths(args, sim, wizard, work, packages, problems)

        left = sorted(os.listdir(packages))
        if "upgrade" in left:
            problems.append("the unpacked upgrade folder was left behind")
        if len([n for n in left if n.endswith(".kvr")]) != len(ravsim.PACKAGES):
            problems.append("archives missing after the run: %s" % left)

        print()
        print("== Screenshots in %s:" % args.out)
        for page in PAGES + tuple(FAILURE_PAGES.values()):
            path = os.path.join(args.out, page + ".png")
            ok = os.path.isfile(path)
            print("   %s %s" % (path, "" if ok else "(missing)"))
            if not ok:
                problems.append("no screenshot of the %s page" % page)
    finally:
        sim.stop()
        shutil.rmtree(work, ignore_errors=True)

    print()
    if problems:
        print("DEMO FAILED:")
        for p in problems:
            print("  - " + p)
        return 1
    print("Demo passed: every station upgraded with its own package, settings kept;")
    print("failures reported with their reasons.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
