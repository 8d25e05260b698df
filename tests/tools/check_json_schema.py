#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Validates ravctl --json output against docs/ravctl-output.schema.json.

    check_json_schema.py SCHEMA FILE...

Each FILE holds what one ravctl call printed: one JSON document, or JSON
lines (monitor). Exit status 1 naming the file, the document and the key
of every document that does not validate; 0 when all do.
"""

import json
import sys

import jsonschema


def documents(text):
    text = text.strip()
    if not text:
        return []
    try:
        return [json.loads(text)]
    except json.JSONDecodeError:
        return [json.loads(line) for line in text.splitlines() if line.strip()]


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.Draft7Validator(schema)
    failed = 0
    for path in argv[2:]:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        try:
            docs = documents(text)
        except json.JSONDecodeError as e:
            print(f"{path}: not JSON: {e}")
            failed += 1
            continue
        for n, doc in enumerate(docs, 1):
            errors = sorted(validator.iter_errors(doc), key=lambda e: list(e.absolute_path))
            for e in errors:
                where = "/".join(str(p) for p in e.absolute_path) or "(top)"
                print(f"{path}: document {n} ({doc.get('command') if isinstance(doc, dict) else '?'}): {where}: {e.message}")
            failed += bool(errors)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
