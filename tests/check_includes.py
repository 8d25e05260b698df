#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Checks that every quoted #include follows the layer order.

    check_includes.py SOURCE_DIR     reports each include against the order,
                                     exits 1 if there is one
    check_includes.py --self-test    runs the check on small trees with one
                                     include each and exits 1 if it judges
                                     one of them wrongly

Each folder may include the folders listed for it in ALLOWED (and its own
files); a folder not named there (tests/, bench/, fuzz/) may include anything.
The build gives each target only its own include folder, so most faults fail
to compile already; this check also catches those that a broad include path
(a test's, a future target's) would let through.
"""
import os
import re
import subprocess
import sys
import tempfile

# Including folder -> folders it may include from, lowest layer first. The
# longest matching prefix names a file's folder.
_CORE_BASE = ["core/platform", "core/wire", "core/packet"]
ALLOWED = {
    "core/platform": ["core/platform"],
    "core/wire": ["core/platform", "core/wire"],
    "core/packet": _CORE_BASE,
    "core/n1": _CORE_BASE + ["core/n1", "ravlink.h"],
    "core/n2": _CORE_BASE + ["core/n2", "ravlink.h"],
    "core/n3": _CORE_BASE + ["core/n2", "core/n3", "ravlink.h"],
    # The C interface: every layer below it.
    "core": _CORE_BASE + ["core/n1", "core/n2", "core/n3", "core", "ravlink.h"],
    # The simulator shares only the codec's key derivations with the library.
    "sim": ["core/platform", "core/wire", "sim"],
    "station": ["station"],
    "client": ["client", "station", "ravlink.h"],
    "netview": ["netview", "client", "station", "ravlink.h"],
    "tools": ["tools", "client", "netview", "station", "ravlink.h"],
    "qtcommon": ["qtcommon", "client", "station", "ravlink.h"],
    "netwin": ["netwin", "qtcommon", "client", "netview", "station", "ravlink.h"],
    "wizard": ["wizard", "qtcommon", "client", "station", "ravlink.h"],
}

# First path parts that name a project folder when an include starts with
# them; anything else is a file next to the includer or a system header.
_PROJECT_TOPS = {"core", "sim", "station", "client", "netview", "tools", "qtcommon",
                 "netwin", "wizard", "tests", "bench", "fuzz"}

_SOURCE_EXT = (".h", ".hpp", ".c", ".cc", ".cpp")
_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(rel, names):
    """The longest name in names that rel lies in ("core/n2/x.h" -> "core/n2")."""
    best = None
    for n in names:
        if (rel == n or rel.startswith(n + "/")) and (best is None or len(n) > len(best)):
            best = n
    return best


def target_of(includer_rel, spelled):
    """What an include reaches: a project path, "ravlink.h", or None (local or system)."""
    if spelled == "ravlink.h":
        return "ravlink.h"
    if spelled.startswith("."):
        # A relative path is judged by where it lands.
        base = os.path.dirname(includer_rel)
        return os.path.normpath(os.path.join(base, spelled)).replace(os.sep, "/")
    if spelled.split("/", 1)[0] in _PROJECT_TOPS and "/" in spelled:
        return spelled
    return None


def check(root):
    faults = []
    for top in sorted(ALLOWED):
        if "/" in top:
            continue
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("build"))
            for fn in sorted(filenames):
                if not fn.endswith(_SOURCE_EXT):
                    continue
                path = os.path.join(dirpath, fn)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                zone = folder_of(rel, ALLOWED)
                allowed = ALLOWED[zone]
                with open(path, encoding="utf-8", errors="replace") as f:
                    for lineno, line in enumerate(f, 1):
                        m = _INCLUDE.match(line)
                        if not m:
                            continue
                        reached = target_of(rel, m.group(1))
                        if reached is None:
                            continue
                        if reached == "ravlink.h" or reached == "include/ravlink.h":
                            ok = "ravlink.h" in allowed
                        else:
                            ok = folder_of(reached, allowed) is not None
                        if not ok:
                            faults.append('%s:%d: %s includes "%s", outside %s' %
                                          (rel, lineno, zone, m.group(1), ", ".join(allowed)))
    return faults


# (file, include, allowed?) for the self-test: each runs alone in a fresh tree.
SELF_TEST_CASES = [
    ("tools/ravctl/cmd_x.cpp", "core/wire/catalogue.h", False),
    ("netview/netview.cpp", "core/n2/l2_layer.h", False),
    ("netwin/view.cpp", "core/ravlink_discovery.h", False),
    ("wizard/devices.cpp", "core/n3/n3.h", False),
    ("qtcommon/capture_check.cpp", "core/platform/platform_log.h", False),
    ("client/session.cpp", "core/n1/raw_device.h", False),
    ("station/params.cpp", "netview/netview.h", False),
    ("netview/netview.cpp", "tools/ravctl/core.h", False),
    ("core/wire/matcher.cpp", "core/n2/l2_layer.h", False),
    ("core/wire/matcher.cpp", "core/n1/raw_device.h", False),
    ("core/wire/matcher.cpp", "core/n3/n3.h", False),
    ("core/wire/matcher.cpp", "core/packet/protocol.h", False),
    ("core/platform/platform_log.cpp", "core/wire/byte_reader.h", False),
    ("core/platform/platform_log.cpp", "ravlink.h", False),
    ("core/packet/protocol.cpp", "core/n2/l2_layer.h", False),
    ("core/n1/raw_device.h", "core/n2/protocol.h", False),
    ("core/n2/l2_layer.cpp", "core/n1/raw_device.h", False),
    ("core/n2/l2_layer.cpp", "core/n3/n3.h", False),
    ("core/n3/n3.cpp", "core/n1/raw_device.h", False),
    ("core/n2/l2_layer.cpp", "core/mac_text.h", False),
    ("core/wire/x.cpp", "../n2/l2_layer.h", False),
    ("sim/sim_engine.cpp", "core/n2/l2_layer.h", False),
    ("tools/ravctl/main.cpp", "netview/netview.h", True),
    ("tools/ravctl/main.cpp", "ravlink.h", True),
    ("tools/ravctl/main.cpp", "core.h", True),
    ("netwin/view.cpp", "station/identity.h", True),
    ("core/wire/vendor_frame.cpp", "core/wire/ravlink_crypt.h", True),
    ("core/wire/matcher.cpp", "core/platform/platform_log.h", True),
    ("core/n1/raw_device.h", "core/packet/protocol.h", True),
    ("core/n2/l2_layer.cpp", "core/wire/matcher.h", True),
    ("core/n3/n3.h", "core/n2/l2_layer.h", True),
    ("core/lifecycle.cpp", "core/n1/raw_device.h", True),
    ("core/n3/conn_mngr/qmp.cpp", "core/n3/n3.h", True),
    ("sim/sim_codec.cpp", "core/wire/ravlink_crypt.h", True),
    ("tests/n2/l2_layer_test.cpp", "core/n2/l2_layer.h", True),
]


def self_test():
    wrong = 0
    for path, spelled, allowed in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as root:
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full))
            with open(full, "w") as f:
                f.write('// fixture\n#include <vector>\n#include "%s"\n' % spelled)
            run = subprocess.run([sys.executable, os.path.abspath(__file__), root],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            reported = "%s:3:" % path in run.stdout
            if allowed:
                good = run.returncode == 0 and not reported
            else:
                good = run.returncode == 1 and reported
            verdict = "ok" if good else "WRONG"
            print('%-5s %s including "%s" (expected %s; exit %d)' %
                  (verdict, path, spelled, "allowed" if allowed else "reported", run.returncode))
            if not good:
                print(run.stdout, end="")
                wrong += 1
    return 1 if wrong else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    faults = check(argv[1])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
