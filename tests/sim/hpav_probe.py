#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Sends the HomePlug AV standard requests the simulator answers
(CC_DISCOVER_LIST, CM_NW_STATS) to each given station and writes the answers
it receives into a pcap file for an independent dissector.

usage: hpav_probe.py IFACE OUT.pcap MAC [MAC...]   (run inside the PC namespace)
"""
import os
import socket
import struct
import sys
import time

ETH_HPAV = 0x88E1
REQUESTS = (0x0014, 0x6048)
MMVS = (1, 2)


def mac_bytes(text):
    return bytes(int(x, 16) for x in text.split(":"))


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    iface, out_path, stations = sys.argv[1], sys.argv[2], [mac_bytes(m) for m in sys.argv[3:]]
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_HPAV))
    s.bind((iface, 0))
    src = s.getsockname()[4]
    s.settimeout(0.05)
    captured = []
    expected = 0
    for sta in stations:
        for mmv in MMVS:
            for mmtype in REQUESTS:
                # Ethernet header, MMV, MMTYPE, FMI/FMSN 0, zero payload to 60 bytes.
                frame = sta + src + struct.pack(">H", ETH_HPAV) + struct.pack("<BHH", mmv, mmtype, 0)
                frame += bytes(60 - len(frame))
                s.send(frame)
                expected += 1
    deadline = time.time() + 3
    while len(captured) < expected and time.time() < deadline:
        try:
            data, addr = s.recvfrom(65536)
        except socket.timeout:
            continue
        if addr[2] == socket.PACKET_OUTGOING or data[6:12] == src:
            continue
        captured.append((time.time(), data))
    with open(out_path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for ts, data in captured:
            f.write(struct.pack("<IIII", int(ts), int((ts % 1) * 1e6), len(data), len(data)))
            f.write(data)
    print("captured %d of %d answers" % (len(captured), expected))
    return 0 if len(captured) == expected else 1


if __name__ == "__main__":
    sys.exit(main())
