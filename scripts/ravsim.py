# SPDX-License-Identifier: BSD-3-Clause
"""Shared pieces of the end-to-end wizard runs (the demo and its tests).

The station simulator, the firmware package folder and upgrade_utility, all
used from inside the PC namespace of scripts/netns-run.sh: the simulator is
started in the stations namespace it names (RAVLINK_STA_NETNS).
"""

import hashlib
import json
import os
import signal
import subprocess
import time

FIRMWARE_FILE = "fw_upgrade.2_3_1.merid_no_diag.QVX_70110_3100_VT.bin"
BIN_FILE = "bin_upgrade.2_3_1.MERID.bin"
HW_FILE = "hw_version.txt"

# model, region, archive (kvr), parameter file the wizard checks after
# unpacking, parameter file it sends
PACKAGES = [
    ("RD200v2", "NA", "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_US(RD200v2 NA).kvr",
     "paramconfig.2_3_1.RD200v2_US.bin", "paramconfig.2_3_1.RD200v2_US.bin"),
    ("RD200v2", "CE", "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_EU(RD200v2 CE).kvr",
     "paramconfig.2_3_1.RD200v2_CE.bin", "paramconfig.2_3_1.RD200v2_EU.bin"),
    ("RD100", "NA", "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_US(RD100 NA).kvr",
     "paramconfig.2_3_1.RD200v2_US.bin", "paramconfig.2_3_1.RD200v2_US.bin"),
    ("RD400v2", "CE", "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD400v2_EU(RD400v2 CE).kvr",
     "paramconfig.2_3_1.RD400v2_EU.bin", "paramconfig.2_3_1.RD400v2_EU.bin"),
    ("RD400v2", "NA", "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD400v2_US(RD400v2 NA).kvr",
     "paramconfig.2_3_1.RD400v2_US.bin", "paramconfig.2_3_1.RD400v2_US.bin"),
    ("RD300v2", "CE", "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD400v2_EU(RD300v2 CE).kvr",
     "paramconfig.2_3_1.RD400v2_EU.bin", "paramconfig.2_3_1.RD400v2_EU.bin"),
]

# Section each file of a package lands in on the station.
SECTION_OF_FILE = {"firmware": "binimage", "bin": "microcode", "parameter": "paramconfig00"}

LED_BIT21 = 0x200000
LED_BIT22 = 0x400000

# Three stations behind one adapter: a remote one, the network's CCo and the
# one attached to the PC; two models, both regions. Listed in an order other
# than the upgrade order (remote, CCo, local). The local station's key and
# identifier hold zero bytes.
CCO_MAC = "02:52:56:00:00:02"
DEMO_STATIONS = [
    {
        "role": "CCo", "mac": CCO_MAC, "kind": 2,
        "firmware": "V0.2.0.5RD400v2-EU-2_0_5", "upgraded_firmware": "V0.2.0.8RD400v2-EU-2_3_1",
        "name": "Office", "nmk": "a1b2c3d4e5f60718293a4b5c6d7e8f90", "nid": "0f1e2d3c4b5a16",
        "led": 0x00400000 | 0x0105,  # LED off, other option bits set
    },
    {
        "role": "local", "mac": "02:52:56:00:00:03", "kind": 0, "cco": CCO_MAC,
        "firmware": "V0.2.0.5RD200v2-EU-2_0_5", "upgraded_firmware": "V0.2.0.9RD200v2-EU-2_3_1",
        "name": "Desk by the door", "nmk": "00112200445566007788990000aabb00", "nid": "00a1b200c3d400",
        "led": 0x00200000,  # LED on
    },
    {
        "role": "remote", "mac": "02:52:56:00:00:01", "kind": 2, "cco": CCO_MAC,
        "firmware": "V0.2.0.5RD200v2-NA-2_0_5", "upgraded_firmware": "V0.2.0.9RD200v2-NA-2_3_1",
        "name": "Living room", "nmk": "5f4dcc3b5aa765d61d8327deb882cf99", "nid": "b1c2d3e4f5a617",
        "led": 0x00400000,  # LED off
    },
]

# What a completed parameter-file transfer restores on every station: none of
# it equals a station's own settings, so a wizard that forgot to write them
# back is caught.
FACTORY = {
    "factory_nmk": "50d3e4933f855b7040784df815aa8db7",
    "factory_nid": "b0f2e695666b03",
    "factory_led": 0x00000010,  # LED on
    "factory_name": "Powerline",
}


def model_of(firmware):
    """Model text of a version text: from position 8 up to the first '-'."""
    dash = firmware.find("-")
    return firmware[8:dash] if dash >= 8 else ""


def region_of(firmware):
    if not firmware:
        return ""
    return "NA" if "NA" in firmware else "CE"


def led_state(word):
    """1 = LED on, 0 = off, as the wizard reads the option word."""
    return 1 if (word & LED_BIT21) or not (word & LED_BIT22) else 0


def station_file(stations, restart_silence_ms=1000, faults=()):
    lines = ["seed = 7", "restart_silence_ms = %d" % restart_silence_ms]
    lines += ["fault = %s" % f for f in faults]
    for st in stations:
        lines.append("")
        lines.append("[station]")
        for key in ("mac", "kind", "firmware", "upgraded_firmware", "name", "nmk", "nid", "cco"):
            if key in st:
                lines.append("%s = %s" % (key, st[key]))
        if "led" in st:
            lines.append("led = 0x%08x" % st["led"])
        for key, value in st.get("extra", {}).items():
            lines.append("%s = %s" % (key, value))
        for key, value in FACTORY.items():
            lines.append("%s = %s" % (key, "0x%08x" % value if isinstance(value, int) else value))
    return "\n".join(lines) + "\n"


def _content(label, size):
    """Reproducible bytes that differ per file and package."""
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(("%s/%d" % (label, counter)).encode()).digest()
        counter += 1
    return bytes(out[:size])


def package_files(model, region):
    """The files inside one package; sizes cover a short last block, a file of
    whole 512-byte blocks and a firmware image of some hundred blocks."""
    tag = model + "-" + region
    files = {
        FIRMWARE_FILE: _content(tag + "/fw", 60 * 1024 + 77),
        BIN_FILE: _content(tag + "/bin", 16 * 512),
        HW_FILE: ("hardware %s %s\n" % (model, region)).encode(),
    }
    for row in PACKAGES:
        if row[0] == model and row[1] == region:
            files[row[3]] = _content(tag + "/param-checked", 3 * 1024 + 5)
            files[row[4]] = _content(tag + "/param", 3 * 1024 + 5)
    return files


def expected_sections(model, region):
    """SHA-256 of what each section of a station of that model and region
    must hold after the upgrade."""
    for row in PACKAGES:
        if row[0] == model and row[1] == region:
            files = package_files(model, region)
            return {
                "binimage": hashlib.sha256(files[FIRMWARE_FILE]).hexdigest(),
                "microcode": hashlib.sha256(files[BIN_FILE]).hexdigest(),
                "paramconfig00": hashlib.sha256(files[row[4]]).hexdigest(),
            }
    raise KeyError((model, region))


def make_packages(root, skip=()):
    """Writes the six archives (7z format under their kvr names) into root,
    leaving out the (model, region) rows in skip. Returns the archive paths."""
    os.makedirs(root, exist_ok=True)
    stage = os.path.join(root, ".stage")
    made = []
    for model, region, archive, _, _ in PACKAGES:
        if (model, region) in skip:
            continue
        os.makedirs(stage)
        names = []
        for name, data in package_files(model, region).items():
            with open(os.path.join(stage, name), "wb") as f:
                f.write(data)
            names.append(name)
        path = os.path.join(root, archive)
        subprocess.run(["7z", "a", "-t7z", "-bd", path] + names, cwd=stage, check=True,
                       stdout=subprocess.DEVNULL)
        for name in names:
            os.unlink(os.path.join(stage, name))
        os.rmdir(stage)
        made.append(path)
    return made


class Simulator:
    """ravlink-stationsim on rvs0 of the stations namespace."""

    def __init__(self, sim_path, workdir):
        self.sim_path = sim_path
        self.workdir = workdir
        self.proc = None
        self.control = os.path.join(workdir, "sim.ctl")
        self.log_path = os.path.join(workdir, "sim.log")

    def start(self, config_text, extra_args=()):
        os.makedirs(self.workdir, exist_ok=True)
        config = os.path.join(self.workdir, "stations.cfg")
        ready = os.path.join(self.workdir, "ready")
        with open(config, "w") as f:
            f.write(config_text)
        if os.path.exists(ready):
            os.unlink(ready)
        ns = os.environ["RAVLINK_STA_NETNS"]
        argv = ["ip", "netns", "exec", ns, self.sim_path, "--config", config, "--interface", "rvs0",
                "--ready-file", ready, "--state-file", os.path.join(self.workdir, "final.json"),
                "--control", self.control, "--verbose"] + list(extra_args)
        self.log = open(self.log_path, "w")
        # ip netns exec replaces itself with the simulator, so the pid is the simulator's.
        self.proc = subprocess.Popen(argv, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 10
        while not os.path.exists(ready):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("simulator did not start:\n" + self.log_text())
            time.sleep(0.02)

    def state(self):
        """The simulator's state as parsed JSON."""
        path = os.path.join(self.workdir, "state-%d.json" % time.monotonic_ns())
        fd = os.open(self.control, os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.write(fd, ("state %s\n" % path).encode())
        finally:
            os.close(fd)
        deadline = time.monotonic() + 10
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise RuntimeError("simulator gave no state:\n" + self.log_text())
            time.sleep(0.01)
        # Written beside and renamed into place: the file is whole once it exists.
        with open(path) as f:
            data = json.load(f)
        os.unlink(path)
        return data

    def command(self, line):
        """One control command (such as "fault SPEC")."""
        fd = os.open(self.control, os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.write(fd, (line + "\n").encode())
        finally:
            os.close(fd)

    def log_text(self):
        try:
            with open(self.log_path) as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None
        if getattr(self, "log", None):
            self.log.close()
            self.log = None


def station_settings(state_station):
    """Firmware, name, NMK, NID and LED state of one station of the state JSON."""
    params = state_station["params"]
    word = params["122"]["value"]
    return {
        "firmware": state_station["firmware"],
        "name": state_station["device_name"],
        "nmk": params["74"]["hex"],
        "nid": params["73"]["hex"],
        "led": led_state(word),
    }


def stations_by_mac(state):
    return {st["mac"]: st for st in state["stations"]}


def run_wizard(exe, package_root, screenshot_dir=None, timeout=300, cwd=None, mode="--auto",
               extra_args=(), extra_env=None):
    """upgrade_utility --auto (or --check) on the offscreen platform; returns
    the CompletedProcess (stdout: the summary or list table, stderr: the debug
    output)."""
    env = dict(os.environ)
    env.update(extra_env or {})
    env["QT_QPA_PLATFORM"] = "offscreen"
    env.pop("QT_LOGGING_RULES", None)
    if screenshot_dir:
        env["RAVLINK_SCREENSHOT_DIR"] = screenshot_dir
    else:
        env.pop("RAVLINK_SCREENSHOT_DIR", None)
    return subprocess.run([exe, mode, "--package-root", package_root] + list(extra_args), env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          errors="replace", timeout=timeout, cwd=cwd)


def table_rows(table_text):
    """Rows of a table as upgrade_utility prints it (header, a rule of dashes,
    then the rows), each as a list of cells; the rule gives the columns."""
    lines = table_text.splitlines()
    if len(lines) < 2:
        return []
    starts = [i for i, ch in enumerate(lines[1]) if ch == "-" and (i == 0 or lines[1][i - 1] == " ")]
    rows = []
    for line in lines[2:]:
        if not line.strip():
            continue
        cells = []
        for n, start in enumerate(starts):
            end = starts[n + 1] if n + 1 < len(starts) else len(line)
            cells.append(line[start:end].strip())
        rows.append(cells)
    return rows


def summary_rows(table_text):
    """Rows of the printed summary table (header and rule left out), each
    as (model, mac, firmware, status, details)."""
    return [tuple((cells + [""] * 5)[:5]) for cells in table_rows(table_text)]
