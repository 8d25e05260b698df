#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Golden frames through the Wireshark dissector (no adapter needed): each
frame's decoded fields, and the expert error on exactly the frames whose
fields run past their end.

    dissector_golden_check.py DISSECTOR.lua
"""
import os
import struct
import subprocess
import sys
import tempfile

ETH = bytes.fromhex('02000000000a' '021f84000001' '8912')
OUI = bytes.fromhex('001f84')


def mm(mmv, mmtype, body, fmi=b'\x00\x00', oui=True, pad_to=38):
    """A vendor frame; body is what follows the OUI, zero-padded as sent."""
    if len(body) < pad_to:
        body += bytes(pad_to - len(body))
    return ETH + bytes([mmv]) + struct.pack('<H', mmtype) + fmi + (OUI if oui else b'') + body


def be16(v):
    return struct.pack('>H', v)


IV = bytes(range(16))
CIPHER = bytes(range(0x40, 0x60))

# (frame, {field: expected text}, expert error expected)
CASES = [
    (mm(2, 0xA05C, b'\x07' + struct.pack('<H', 75)),
     {'ravlink.message': 'APFW_GET_PARAM.REQ', 'ravlink.msgid': '7', 'ravlink.param.id': '75'}, False),
    (mm(2, 0xA05D, b'\x08\x04\x01\x00' + struct.pack('<I', 0x00400000)),
     {'ravlink.message': 'APFW_GET_PARAM.CNF', 'ravlink.param.value_size': '4',
      'ravlink.param.count': '1', 'ravlink.param.value': '0x00400000'}, False),
    # 200 one-byte values announced, 34 there.
    (mm(2, 0xA05D, b'\x09\x01\xc8\x00'),
     {'ravlink.message': 'APFW_GET_PARAM.CNF', 'ravlink.param.count': '200'}, True),
    (mm(2, 0xA058, b'\x0a' + struct.pack('<HBH', 73, 1, 3) + b'\x01\x02\x03'),
     {'ravlink.message': 'APFW_SET_PARAM.REQ', 'ravlink.param.id': '73', 'ravlink.param.bytes': '010203'},
     False),
    (mm(2, 0xA059, b'\x0a\x01'), {'ravlink.message': 'APFW_SET_PARAM.CNF', 'ravlink.result': '1'}, False),
    (mm(2, 0xA028, b'\x0b\x00\x01'),
     {'ravlink.message': 'APCM_NW_INFO.REQ', 'ravlink.nwinfo.kind': '1'}, False),
    (mm(2, 0xA029, b'\x0b\x01' + bytes.fromhex('b0f2e695666b03') + b'\x01\x02\x04' +
        bytes.fromhex('001f840abcde') + b'\x00\x00\x00'),
     {'ravlink.message': 'APCM_NW_INFO.CNF', 'ravlink.nwinfo.count': '1', 'ravlink.nwinfo.nid': 'b0f2e695666b03',
      'ravlink.nwinfo.tei': '2', 'ravlink.nwinfo.cco': '00:1f:84:0a:bc:de'}, False),
    # Two networks announced, one there.
    (mm(2, 0xA029, b'\x0b\x02' + bytes(19), pad_to=0),
     {'ravlink.message': 'APCM_NW_INFO.CNF', 'ravlink.nwinfo.count': '2'}, True),
    (mm(2, 0xA020, b'\x0c'), {'ravlink.message': 'APCM_STA_RESTART.REQ', 'ravlink.msgid': '12'}, False),
    (mm(2, 0xA021, b'\x0c\x00'), {'ravlink.message': 'APCM_STA_RESTART.CNF', 'ravlink.result': '0'}, False),
    # Firmware transfer: big-endian fields.
    (mm(2, 0xA050, b'\x0d\x00' + be16(8) + be16(2) + b'binimage'),
     {'ravlink.message': 'APFW_UPGRADE.REQ', 'ravlink.upgrade.opcode': '2',
      'ravlink.upgrade.section': 'binimage'}, False),
    (mm(2, 0xA050, b'\x0e\x00' + be16(4) + be16(4) + be16(7) + b'\xaa\xbb\xcc\xdd'),
     {'ravlink.message': 'APFW_UPGRADE.REQ', 'ravlink.upgrade.block': '7', 'ravlink.upgrade.length': '4',
      'ravlink.upgrade.data': 'aabbccdd'}, False),
    (mm(2, 0xA050, b'\x0f\x00' + be16(512) + be16(4) + be16(8) + bytes(20), pad_to=0),
     {'ravlink.message': 'APFW_UPGRADE.REQ', 'ravlink.upgrade.block': '8'}, True),
    (mm(2, 0xA051, b'\x0e\x00' + be16(0) + be16(3) + be16(7)),
     {'ravlink.message': 'APFW_UPGRADE.CNF', 'ravlink.upgrade.opcode': '3', 'ravlink.upgrade.block': '7'}, False),
    (mm(2, 0xA051, b'\x0f\x00' + be16(11) + be16(5) + be16(2) + b'flash worn!'),
     {'ravlink.message': 'APFW_UPGRADE.CNF', 'ravlink.upgrade.opcode': '5',
      'ravlink.upgrade.text': 'flash worn!'}, False),
    (mm(2, 0xA069, b'\x10\x03\x00' + struct.pack('<H', 0xA05C)),
     {'ravlink.message': 'APL2C_ERROR.CNF', 'ravlink.error.octet0': '3', 'ravlink.error.mmtype': '0xa05c'},
     False),
    # MMV 1: vector and ciphertext, no decoded field.
    (mm(1, 0xA058, IV + CIPHER, pad_to=0),
     {'ravlink.message': 'APFW_SET_PARAM.REQ', 'ravlink.iv': IV.hex(), 'ravlink.ciphertext': CIPHER.hex(),
      'ravlink.param.id': '', 'ravlink.msgid': ''}, False),
    (mm(1, 0xA058, IV[:10], pad_to=0), {'ravlink.message': 'APFW_SET_PARAM.REQ', 'ravlink.iv': ''}, True),
    # A channel-monitor fragment travels in clear and is not reassembled here.
    (mm(1, 0xA042, bytes(50), fmi=b'\x01\x20'),
     {'ravlink.message': 'APCHANNEL_MONITOR.IND', 'ravlink.fmsn': '0x20', 'ravlink.oui': '0x001f84'}, False),
    (mm(1, 0xA042, bytes(50), fmi=b'\x01\x21', oui=False),
     {'ravlink.message': 'APCHANNEL_MONITOR.IND', 'ravlink.oui': ''}, False),
    (mm(1, 0xA070, b'\x01' + bytes.fromhex('5e21c4907b3ad21866f00c9d41b7e52a') + bytes(21), pad_to=0),
     {'ravlink.message': 'DISCOVERY.REQ', 'ravlink.discovery.signature': '5e21c4907b3ad21866f00c9d41b7e52a'},
     False),
    (mm(1, 0xA071, b'\x00\x01\x05hello', pad_to=0),
     {'ravlink.message': 'DISCOVERY.CNF', 'ravlink.discovery.kind': '1', 'ravlink.discovery.text': 'hello'},
     False),
    # The reply's text runs past the frame.
    (mm(1, 0xA071, b'\x00\x01\xffhello', pad_to=0),
     {'ravlink.message': 'DISCOVERY.CNF', 'ravlink.discovery.text': ''}, True),
    (mm(2, 0xA06F, b'\x11'), {'ravlink.message': 'IND_ACK', 'ravlink.msgid': '17'}, False),
    # A number no catalogue entry has: shown as a number with its body.
    (mm(2, 0xA0FE, b'\x12\x01\x02'), {'ravlink.message': '0xA0FE', 'ravlink.msgid': '18'}, False),
    # Header only.
    (ETH + bytes([2]) + struct.pack('<H', 0xA05C) + b'\x00\x00' + OUI,
     {'ravlink.message': 'APFW_GET_PARAM.REQ'}, True),
]


def main():
    lua = sys.argv[1]
    fields = sorted({f for _, expect, _ in CASES for f in expect})
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, 'golden.pcap')
        with open(path, 'wb') as f:
            f.write(struct.pack('<IHHiIII', 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
            for frame, _, _ in CASES:
                f.write(struct.pack('<IIII', 0, 0, len(frame), len(frame)) + frame)
        base = ['tshark', '-X', 'lua_script:' + lua, '-r', path]
        out = subprocess.run(base + ['-T', 'fields', '-E', 'separator=|', '-E', 'aggregator=,'] +
                             [a for f in fields for a in ('-e', f)],
                             capture_output=True, text=True, check=True)
        lines = out.stdout.rstrip('\n').split('\n')
        errors = subprocess.run(base + ['-T', 'fields', '-e', 'frame.number', '-Y',
                                        '_ws.malformed || _ws.expert.severity >= "warning"'],
                                capture_output=True, text=True, check=True)
        flagged = {int(n) for n in errors.stdout.split()}
        for err in (out.stderr + errors.stderr).splitlines():
            if not err.startswith('Running as user'):
                print('tshark: ' + err)
                return 1
    failures = 0
    if len(lines) != len(CASES):
        print(f'{len(lines)} frames dissected, {len(CASES)} written')
        return 1
    for number, ((_, expect, short), line) in enumerate(zip(CASES, lines), start=1):
        got = dict(zip(fields, line.split('|')))
        for field, want in expect.items():
            if got[field] != want:
                print(f'frame {number}: {field} = {got[field]!r}, expected {want!r}')
                failures += 1
        if (number in flagged) != short:
            print(f'frame {number}: expert error {"missing" if short else "unexpected"}')
            failures += 1
    if failures == 0:
        print(f'dissector_golden_check: {len(CASES)} frames decoded as expected')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
