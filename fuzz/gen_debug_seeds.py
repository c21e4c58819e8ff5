#!/usr/bin/env python3
"""Writes the handmade seeds of the debug-request fuzz corpus
(fuzz/corpus/debug_request/): one valid request per command of the debug
server, framed as on the wire (4-byte big-endian length, then the body), and
a few that the server must refuse."""
import os
import struct
import sys


def words(*ws):
    return b"".join(struct.pack(">I", w & 0xFFFFFFFF) for w in ws)


def framed(body):
    return struct.pack(">I", len(body)) + body


SEEDS = {
    "00_nop": words(0),
    "01_unknown": words(1),
    "02_get_cycle": words(2, 0, 0, 0),
    "03_steer": words(3, 995, 0, 0),
    "03_force_slowest": words(3, 1280, 1, 1),
    "04_select_a_redundant": words(4, 0x10, 1),
    "05_i2c_read": words(5, 0x10, 0, 0, 0x68, 0, 4),
    "06_i2c_write": words(6, 0x10, 0, 0, 0x68, 3, 2) + b"\x12\x34",
    "07_i2c_reset_irq": words(7, 0x10, 0, 0, 0x68, 3, 1) + b"\x01",
    "08_dio_read": words(8, 0x10, 0, 0),
    "09_dio_write": words(9, 0x10, 0, 0, 0x1, 0x1),
    "10_pld_set_config": words(10, 0x10, 0, 0, 1, 2),
    "11_pld_get_config": words(11, 0x10, 0, 0, 1),
    "12_xml_dump": words(12),
    "13_card_states": words(13),
    "14_clock_registers": words(14),
    "15_pld_get_table": words(15, 0x10, 0, 0, 1),
    "16_pld_set_table": words(16, 0x10, 0, 0, 1, 2),
    "17_debug_on": words(17) + b"\x01\x00\x00\x00",
    "18_propagation": words(18, 0, 1, 1, 1, 1),
    "19_propagation_off": words(19),
    "20_unknown": words(20),
    "refused_i2c_write_beyond_request": words(6, 0x10, 0, 0, 0x68, 3, 200) + b"\x12",
    "refused_wrong_length": words(2, 0),
}


def main(out):
    os.makedirs(out, exist_ok=True)
    for name, body in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(framed(body))
    # Longer than the server takes: dropped without reply.
    with open(os.path.join(out, "dropped_2049"), "wb") as f:
        f.write(struct.pack(">I", 2049) + bytes(2049))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "debug_request"))
