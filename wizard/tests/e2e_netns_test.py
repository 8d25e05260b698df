#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""upgrade_utility --auto against the station simulator, end to end.

Runs inside the PC namespace of scripts/netns-run.sh (never directly):
RAVLINK_STA_NETNS names the stations namespace, RAVLINK_SIM the simulator,
RAVLINK_WIZARD the program. RAVLINK_ARTEFACTS (optional) keeps the pages'
screenshots and the logs of each case.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import ravsim  # noqa: E402

SIM = os.environ.get("RAVLINK_SIM", "")
TESTPKG = os.environ.get("RAVLINK_TESTPKG", "")
WIZARD = os.environ.get("RAVLINK_WIZARD", "")
ARTEFACTS = os.environ.get("RAVLINK_ARTEFACTS", "")

STATIONS = ravsim.DEMO_STATIONS
BY_ROLE = {st["role"]: st for st in STATIONS}
UPGRADE_ORDER = [BY_ROLE["remote"], BY_ROLE["CCo"], BY_ROLE["local"]]


def expected_of(station):
    fw = station["firmware"]
    return ravsim.expected_sections(ravsim.model_of(fw), ravsim.region_of(fw))


class WizardEndToEnd(unittest.TestCase):
    def setUp(self):
        if not (SIM and WIZARD and os.environ.get("RAVLINK_STA_NETNS")):
            self.fail("run through scripts/netns-run.sh with RAVLINK_SIM and RAVLINK_WIZARD set")
        self.work = tempfile.mkdtemp(prefix="ravlink-e2e-")
        self.packages = os.path.join(self.work, "Download")
        self.tmp = os.path.join(self.work, "tmp")
        os.makedirs(self.tmp)
        self.sim = ravsim.Simulator(SIM, os.path.join(self.work, "sim"))
        self.case = self.id().rsplit(".", 1)[-1]

    def tearDown(self):
        self.sim.stop()
        if ARTEFACTS:
            keep = os.path.join(ARTEFACTS, self.case)
            os.makedirs(keep, exist_ok=True)
            if os.path.exists(self.sim.log_path):
                shutil.copy(self.sim.log_path, os.path.join(keep, "sim.log"))
        shutil.rmtree(self.work, ignore_errors=True)

    def run_wizard(self, screenshots=None, mode="--auto", extra_args=(), verbose=True):
        # The cases read the trace lines; the quiet default has a case of its own.
        if verbose:
            extra_args = list(extra_args) + ["--verbose"]
        # A temporary folder of the test's own: whatever the wizard leaves there is seen.
        result = ravsim.run_wizard(WIZARD, self.packages, screenshots, cwd=self.work, mode=mode,
                                   extra_args=extra_args, extra_env={"TMPDIR": self.tmp})
        if ARTEFACTS:
            keep = os.path.join(ARTEFACTS, self.case)
            os.makedirs(keep, exist_ok=True)
            tag = "" if mode == "--auto" else "-" + mode.lstrip("-")
            with open(os.path.join(keep, "wizard%s.log" % tag), "w") as f:
                f.write(result.stderr)
            with open(os.path.join(keep, "summary%s.txt" % tag), "w") as f:
                f.write(result.stdout)
        # Under a sanitizer build a finding must not pass as a failed station.
        for finding in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                        "WARNING: ThreadSanitizer"):
            self.assertNotIn(finding, result.stderr)
        return result

    def statuses(self, result):
        return {r[1]: r[3] for r in ravsim.summary_rows(result.stdout)}

    def details(self, result):
        return {r[1]: r[4] for r in ravsim.summary_rows(result.stdout)}

    def archive_of(self, station):
        fw = station["firmware"]
        for model, region, archive, _, _ in ravsim.PACKAGES:
            if (model, region) == (ravsim.model_of(fw), ravsim.region_of(fw)):
                return archive
        raise KeyError(fw)

    def failed_on(self, station):
        return "Failed: still on %s, safe to retry" % station["firmware"]

    def upgrade_request_order(self):
        """Stations in the order their first firmware-transfer request arrived."""
        order = []
        for line in self.sim.log_text().splitlines():
            m = re.match(r"rx \S+ -> (\S+) .* mmtype A050 ", line)
            if m and m.group(1) not in order:
                order.append(m.group(1))
        return order

    def assert_kept(self, before, after, mac):
        for key in ("name", "nmk", "nid", "led"):
            self.assertEqual(after[mac][key], before[mac][key], "%s of %s" % (key, mac))

    def test_upgrades_in_order_and_keeps_settings(self):
        ravsim.make_packages(self.packages)
        archives = sorted(os.listdir(self.packages))
        self.sim.start(ravsim.station_file(STATIONS))
        before = {mac: ravsim.station_settings(st)
                  for mac, st in ravsim.stations_by_mac(self.sim.state()).items()}
        # The simulator's factory values must differ, or keeping would prove nothing.
        for st in STATIONS:
            self.assertNotEqual(before[st["mac"]]["nmk"], ravsim.FACTORY["factory_nmk"])
            self.assertNotEqual(before[st["mac"]]["name"], ravsim.FACTORY["factory_name"])
        self.assertIn("00", before[BY_ROLE["local"]["mac"]]["nmk"][0:2])
        self.assertTrue(before[BY_ROLE["local"]["mac"]]["nid"].endswith("00"))
        self.assertEqual({st["led"] for st in before.values()}, {0, 1})

        shots = os.path.join(ARTEFACTS or self.work, "screenshots")
        shutil.rmtree(shots, ignore_errors=True)
        result = self.run_wizard(shots)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr[-3000:])

        # Every row says "Upgraded", in the order remote, CCo, local, with the new versions.
        rows = ravsim.summary_rows(result.stdout)
        self.assertEqual([(r[1], r[3], r[4]) for r in rows],
                         [(st["mac"], "Upgraded", "") for st in UPGRADE_ORDER])
        self.assertIn("\n3 of 3 stations upgraded\n", result.stderr)
        self.assertEqual([r[2] for r in rows], [st["upgraded_firmware"] for st in UPGRADE_ORDER])
        self.assertEqual([r[0] for r in rows],
                         [ravsim.model_of(st["firmware"]) for st in UPGRADE_ORDER])

        # The progress page counted 1, 2, 3 for remote, CCo, local ...
        # (Both lines come from the GUI thread; the worker's lines may fall between them.)
        counters = re.findall(r"^Update device \d+$", result.stderr, re.M)
        models = re.findall(r"^Upgrade \S+ Firmware to V.*$", result.stderr, re.M)
        self.assertEqual(counters, ["Update device 1", "Update device 2", "Update device 3"])
        self.assertEqual(models, ["Upgrade RD200v2 Firmware to V0.2.0.9NA",
                                  "Upgrade RD400v2 Firmware to V0.2.0.8CE",
                                  "Upgrade RD200v2 Firmware to V0.2.0.9CE"])
        # ... naming each station ...
        self.assertEqual(re.findall(r"^Station \d of 3: .*$", result.stderr, re.M),
                         ["Station %d of 3: %s (%s)" % (i + 1, st["name"], st["mac"])
                          for i, st in enumerate(UPGRADE_ORDER)])
        # ... and the stations were loaded in that order.
        self.assertEqual(self.upgrade_request_order(), [st["mac"] for st in UPGRADE_ORDER])

        state = ravsim.stations_by_mac(self.sim.state())
        after = {mac: ravsim.station_settings(st) for mac, st in state.items()}
        for st in STATIONS:
            mac = st["mac"]
            sections = {s["key"]: s for s in state[mac]["sections"]}
            for key, digest in expected_of(st).items():
                self.assertTrue(sections[key]["complete"], "%s %s" % (mac, key))
                self.assertEqual(sections[key]["sha256"], digest, "%s %s" % (mac, key))
            self.assertEqual(set(sections), set(expected_of(st)))
            self.assertEqual(after[mac]["firmware"], st["upgraded_firmware"])
            # The completed parameter file reset them; the wizard wrote them back.
            self.assert_kept(before, after, mac)

        self.assertFalse(os.path.exists(os.path.join(self.packages, "upgrade")))
        self.assertEqual(sorted(os.listdir(self.packages)), archives)

        for page in ("welcome", "list", "progress-transfer", "progress", "summary"):
            path = os.path.join(shots, page + ".png")
            self.assertTrue(os.path.isfile(path), path)
            with open(path, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        # The list page showed the three stations with their names as they are.
        for st in STATIONS:
            self.assertIn('Device Name: "%s"' % st["name"], result.stderr)

    def test_missing_archive_fails_only_its_stations(self):
        cco = BY_ROLE["CCo"]
        model, region = ravsim.model_of(cco["firmware"]), ravsim.region_of(cco["firmware"])
        ravsim.make_packages(self.packages, skip={(model, region)})
        self.sim.start(ravsim.station_file(STATIONS))
        before = ravsim.station_settings(ravsim.stations_by_mac(self.sim.state())[cco["mac"]])
        missing = "no package: %s missing" % self.archive_of(cco)

        # --check says it before anything is sent: the list names the archive.
        check = self.run_wizard(mode="--check")
        self.assertEqual(check.returncode, 1, check.stdout + check.stderr[-3000:])
        rows = ravsim.table_rows(check.stdout)
        plans = {cells[3]: cells[7] for cells in rows}
        self.assertEqual(plans[cco["mac"]], "skipped: " + missing)
        # Role and the order the run would take: remote, then the local station.
        self.assertEqual({cells[3]: (cells[5], cells[6]) for cells in rows}, {
            BY_ROLE["remote"]["mac"]: ("remote", "1"), cco["mac"]: ("CCo", ""),
            BY_ROLE["local"]["mac"]: ("local", "2")})
        for st in (BY_ROLE["remote"], BY_ROLE["local"]):
            self.assertEqual(plans[st["mac"]], "%s from %s" % (st["upgraded_firmware"][:8],
                                                               self.archive_of(st)))
        self.assertEqual(ravsim.stations_by_mac(self.sim.state())[cco["mac"]]["sections"], [])

        shots = os.path.join(ARTEFACTS or self.work, "screenshots-" + self.case)
        shutil.rmtree(shots, ignore_errors=True)
        result = self.run_wizard(shots)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr[-3000:])
        expected = {st["mac"]: "Upgraded" for st in STATIONS}
        expected[cco["mac"]] = "Skipped: " + missing
        self.assertEqual(self.statuses(result), expected)
        self.assertEqual(self.details(result)[cco["mac"]], missing)
        # The list page said it before Next, and the station could not be ticked.
        self.assertIn("%s: skipped: %s" % (cco["mac"], missing), result.stderr)
        self.assertIn("2 of 3 stations upgraded, 1 skipped", result.stderr)
        for page in ("list", "summary"):
            self.assertTrue(os.path.isfile(os.path.join(shots, page + ".png")), page)

        # Nothing was sent to the CCo, and it kept its firmware and settings.
        state = ravsim.stations_by_mac(self.sim.state())
        self.assertEqual(state[cco["mac"]]["sections"], [])
        self.assertEqual(ravsim.station_settings(state[cco["mac"]]), before)
        self.assertFalse(os.path.exists(os.path.join(self.packages, "upgrade")))

    def test_refusal_and_silence_say_why(self):
        remote, cco = BY_ROLE["remote"], BY_ROLE["CCo"]
        ravsim.make_packages(self.packages)
        faults = ["refuse_upgrade station=%s block=3 text=Flash write error" % remote["mac"],
                  # The library repeats a block some hundred times before it gives up.
                  "ignore count=1000 mmtype=0xA050 station=%s block=62" % cco["mac"]]
        self.sim.start(ravsim.station_file(STATIONS, faults=faults))
        before = ravsim.stations_by_mac(self.sim.state())

        result = self.run_wizard()
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr[-3000:])
        expected = {st["mac"]: "Upgraded" for st in STATIONS}
        expected[remote["mac"]] = self.failed_on(remote)
        expected[cco["mac"]] = self.failed_on(cco)
        self.assertEqual(self.statuses(result), expected)
        # The firmware image of the demo packages has 120 full blocks and a short one.
        self.assertEqual(self.details(result), {
            remote["mac"]: "the station refused the firmware image at block 3 of 121: Flash write error",
            cco["mac"]: "no answer at block 62 of 121 of the firmware image",
            BY_ROLE["local"]["mac"]: "",
        })

        state = ravsim.stations_by_mac(self.sim.state())
        sections = {s["key"]: s for s in state[remote["mac"]]["sections"]}
        self.assertFalse(sections["binimage"]["complete"])
        self.assertEqual(sections["binimage"]["blocks"], 2)
        self.assertNotIn("paramconfig00", sections)
        sections = {s["key"]: s for s in state[cco["mac"]]["sections"]}
        self.assertFalse(sections["binimage"]["complete"])
        self.assertEqual(sections["binimage"]["blocks"], 61)
        self.assertNotIn("paramconfig00", sections)
        # Neither got the parameter file, so both kept their settings.
        for st in (remote, cco):
            self.assertEqual(ravsim.station_settings(state[st["mac"]]),
                             ravsim.station_settings(before[st["mac"]]))
        local = BY_ROLE["local"]
        done = {s["key"]: s["sha256"] for s in state[local["mac"]]["sections"]}
        self.assertEqual(done, expected_of(local))

    def test_short_key_answer_keeps_the_key(self):
        cco = dict(BY_ROLE["CCo"], extra={"short_param.74": 8})
        stations = [cco if st["role"] == "CCo" else st for st in STATIONS]
        ravsim.make_packages(self.packages)
        self.sim.start(ravsim.station_file(stations))
        before = ravsim.stations_by_mac(self.sim.state())

        result = self.run_wizard()
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr[-3000:])
        expected = {st["mac"]: "Upgraded" for st in STATIONS}
        expected[cco["mac"]] = self.failed_on(cco)
        self.assertEqual(self.statuses(result), expected)
        self.assertEqual(self.details(result)[cco["mac"]],
                         "settings not saved, nothing sent: network key (parameter 74) came back "
                         "with 8 of 16 bytes")

        state = ravsim.stations_by_mac(self.sim.state())
        # Nothing was sent; the whole key and every other setting are as they were.
        self.assertEqual(state[cco["mac"]]["sections"], [])
        self.assertEqual(ravsim.station_settings(state[cco["mac"]]),
                         ravsim.station_settings(before[cco["mac"]]))
        self.assertEqual(state[cco["mac"]]["params"]["74"]["hex"], cco["nmk"])
        for st in (BY_ROLE["remote"], BY_ROLE["local"]):
            done = {s["key"]: s["sha256"] for s in state[st["mac"]]["sections"]}
            self.assertEqual(done, expected_of(st))
            self.assert_kept({m: ravsim.station_settings(x) for m, x in before.items()},
                             {m: ravsim.station_settings(x) for m, x in state.items()}, st["mac"])

    def left_in_tmp(self):
        # Qt keeps its runtime folder there when XDG_RUNTIME_DIR is unset.
        return [n for n in os.listdir(self.tmp) if not n.startswith("runtime-")]

    def firmware_requests(self):
        """Firmware-transfer requests the simulator received, per station."""
        count = {}
        for line in self.sim.log_text().splitlines():
            m = re.match(r"rx \S+ -> (\S+) .* mmtype A050 ", line)
            if m:
                count[m.group(1)] = count.get(m.group(1), 0) + 1
        return count

    def test_second_run_sends_nothing_unless_forced(self):
        ravsim.make_packages(self.packages)
        self.sim.start(ravsim.station_file(STATIONS))
        first = self.run_wizard()
        self.assertEqual(first.returncode, 0, first.stdout + first.stderr[-3000:])
        sent = self.firmware_requests()
        self.assertEqual(set(sent), {st["mac"] for st in STATIONS})

        # Every station runs the package's version now.
        check = self.run_wizard(mode="--check")
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr[-3000:])
        self.assertEqual({cells[3]: cells[7] for cells in ravsim.table_rows(check.stdout)},
                         {st["mac"]: "up to date" for st in STATIONS})
        again = self.run_wizard()
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr[-3000:])
        self.assertEqual(self.details(again), {st["mac"]: "up to date" for st in STATIONS})
        self.assertEqual(self.statuses(again), {st["mac"]: "Up to date" for st in STATIONS})
        self.assertEqual(self.firmware_requests(), sent, "an up-to-date station was flashed")

        forced = self.run_wizard(extra_args=["--force"])
        self.assertEqual(forced.returncode, 0, forced.stdout + forced.stderr[-3000:])
        self.assertEqual(self.details(forced), {st["mac"]: "" for st in STATIONS})
        now = self.firmware_requests()
        for st in STATIONS:
            self.assertGreater(now[st["mac"]], sent[st["mac"]], st["mac"])
        self.assertEqual(self.left_in_tmp(), [])

    def test_hostile_packages_are_refused_before_anything_is_sent(self):
        if not TESTPKG:
            self.fail("RAVLINK_TESTPKG (ravlink-testpkg) not set")
        cases = [line.split("\t") for line in
                 subprocess.run([TESTPKG, "list"], check=True, stdout=subprocess.PIPE,
                                text=True).stdout.splitlines()]
        self.assertTrue(cases)
        cco = BY_ROLE["CCo"]
        model, region = ravsim.model_of(cco["firmware"]), ravsim.region_of(cco["firmware"])
        ravsim.make_packages(self.packages, skip={(model, region)})
        archive = os.path.join(self.packages, self.archive_of(cco))
        self.sim.start(ravsim.station_file(STATIONS))
        before = ravsim.station_settings(ravsim.stations_by_mac(self.sim.state())[cco["mac"]])
        for name, reason in cases:
            with self.subTest(name):
                if os.path.exists(archive):
                    os.unlink(archive)
                subprocess.run([TESTPKG, "make", name, model, region, archive], check=True)
                listing = sorted(os.listdir(self.packages))
                with open(archive, "rb") as f:
                    content = f.read()
                check = self.run_wizard(mode="--check")
                self.assertEqual(check.returncode, 1, check.stdout + check.stderr[-3000:])
                plans = {cells[3]: cells[7] for cells in ravsim.table_rows(check.stdout)}
                self.assertTrue(plans[cco["mac"]].startswith("skipped: package refused: "), plans)
                self.assertIn(reason, plans[cco["mac"]])
                result = self.run_wizard()
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr[-3000:])
                self.assertTrue(self.statuses(result)[cco["mac"]].startswith(
                    "Skipped: package refused: "), self.statuses(result))
                detail = self.details(result)[cco["mac"]]
                self.assertTrue(detail.startswith("package refused: "), detail)
                self.assertIn(reason, detail)
                # Nothing sent, nothing left, the package folder as it was.
                state = ravsim.stations_by_mac(self.sim.state())
                self.assertEqual(state[cco["mac"]]["sections"], [])
                self.assertEqual(ravsim.station_settings(state[cco["mac"]]), before)
                self.assertNotIn(cco["mac"], self.firmware_requests())
                self.assertEqual(self.left_in_tmp(), [])
                self.assertEqual(sorted(os.listdir(self.packages)), listing)
                with open(archive, "rb") as f:
                    self.assertEqual(f.read(), content)
                os.unlink(archive)

    def test_silent_after_restart_says_power_cycle(self):
        remote = dict(BY_ROLE["remote"], extra={"restart_silence_ms": 3600000})
        stations = [remote if st["role"] == "remote" else st for st in STATIONS]
        ravsim.make_packages(self.packages)
        self.sim.start(ravsim.station_file(stations))
        result = self.run_wizard()
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr[-3000:])
        expected = {st["mac"]: "Upgraded" for st in STATIONS}
        expected[remote["mac"]] = "Not back after restart: power-cycle it, then run again"
        self.assertEqual(self.statuses(result), expected)
        self.assertEqual(self.details(result)[remote["mac"]], "did not come back after restart")
        self.assertIn("2 of 3 stations upgraded, 1 not back after restart", result.stderr)
        self.assertIn("Power-cycle each station", result.stderr)

    def test_quiet_by_default(self):
        """Without --verbose, stderr holds one line per step: at most 20 for
        the demo network, with --check and with --auto."""
        ravsim.make_packages(self.packages)
        self.sim.start(ravsim.station_file(STATIONS))
        counts = {}
        for mode in ("--check", "--auto"):
            for verbose in (False, True):
                # --force: each --auto run flashes every station again.
                result = self.run_wizard(mode=mode, extra_args=["--force"], verbose=verbose)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr[-3000:])
                lines = result.stderr.splitlines()
                counts[(mode, verbose)] = len(lines)
                if not verbose:
                    self.assertLessEqual(len(lines), 20, result.stderr)
                    self.assertNotIn("value=", result.stderr)
        print("stderr lines: " + ", ".join(
            "%s%s %d" % (m, " --verbose" if v else "", n) for (m, v), n in counts.items()),
            file=sys.stderr)

    def test_no_station_found(self):
        ravsim.make_packages(self.packages)
        result = self.run_wizard()  # no simulator on the wire
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr[-3000:])
        self.assertIn("no station found", result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertFalse(os.path.exists(os.path.join(self.packages, "upgrade")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
