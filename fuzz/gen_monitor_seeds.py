#!/usr/bin/env python3
"""Writes the handmade seeds of the monitor-line fuzz corpus
(fuzz/corpus/monitor_line/): one request per command of quibsim's monitor
socket that the default machine answers with "ok": true, as ravosim sends
it (one JSON object, a line break), and a few lines the monitor refuses."""
import os
import sys

SEEDS = {
    # Answered: every command once, names in their long and short forms.
    "ok_devices": '{"cmd":"devices"}',
    "ok_peek": '{"cmd":"peek","device":"/dev/iic/L01C0E05P00:0xB0","reg":4}',
    "ok_peek_short_name": '{"cmd":"peek","device":"L01C0E05P00:0xd0","reg":33}',
    "ok_poke": '{"cmd":"poke","device":"L01C0E05P00:0xD0","reg":16,"value":90}',
    "ok_dump": '{"cmd":"dump","device":"L01C0E05P00:0xB0"}',
    "ok_pin_get": '{"cmd":"pin-get","pin":"/dev/gpio/L01C0E08:24"}',
    "ok_pin_set": '{"cmd":"pin-set","pin":"L01C0E08:24","level":0}',
    "ok_pin_release": '{"cmd":"pin-release","pin":"L01C0E08:24"}',
    "ok_card_pull": '{"cmd":"card-pull","slot":"0x11"}',
    "ok_card_insert": '{"cmd":"card-insert","slot":"osc1"}',
    "ok_card_pull_place": '{"cmd":"card-pull","slot":"L02C0"}',
    "ok_osc_get": '{"cmd":"osc-get","name":"osc0.a"}',
    "ok_osc_fail": '{"cmd":"osc-fail","name":"osc0.b"}',
    "ok_osc_restore": '{"cmd":"osc-restore","name":"osc0.b"}',
    "ok_scratchpad_cut": '{"cmd":"scratchpad-cut","writes":2,"tear":1,"pattern":"/dev/scp/L01C0E03"}',
    "ok_scratchpad_status": '{"cmd":"scratchpad-status"}',
    "ok_log": '{"cmd":"log","after":0}',
    "ok_errors": '{"cmd":"errors"}',
    "ok_crlf": '{"cmd":"osc-get","name":"osc1.a"}\r',
    # Refused by the monitor.
    "refused_empty": "",
    "refused_array": "[1,2]",
    "refused_cut_short": '{"cmd":',
    "refused_no_cmd": "{}",
    "refused_cmd_number": '{"cmd":7}',
    "refused_unknown_cmd": '{"cmd":"reboot"}',
    "refused_no_reg": '{"cmd":"peek","device":"L01C0E05P00:0xD0"}',
    "refused_negative_reg": '{"cmd":"peek","device":"L01C0E05P00:0xD0","reg":-1}',
    "refused_reg_outside": '{"cmd":"peek","device":"L01C0E05P00:0xB0","reg":16}',
    "refused_value_256": '{"cmd":"poke","device":"L01C0E05P00:0xD0","reg":1,"value":256}',
    "refused_unknown_device": '{"cmd":"dump","device":"L01C0E05P00:0x12"}',
    "refused_level_text": '{"cmd":"pin-set","pin":"L01C0E08:24","level":"high"}',
    "refused_pin_32": '{"cmd":"pin-get","pin":"L01C0E08:32"}',
    "refused_unknown_slot": '{"cmd":"card-pull","slot":"osc7"}',
    "refused_unknown_oscillator": '{"cmd":"osc-fail","name":"osc9.z"}',
    "refused_after_text": '{"cmd":"log","after":"x"}',
    "refused_pattern_number": '{"cmd":"scratchpad-cut","writes":1,"pattern":5}',
    "refused_reg_float": '{"cmd":"peek","device":"L01C0E05P00:0xD0","reg":1.5}',
    "refused_bad_utf8": '{"cmd":"osc-get","name":"\xff\xfe"}',
}


def main(out):
    os.makedirs(out, exist_ok=True)
    for name, line in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(line.encode("latin-1") + b"\n")
    # What follows the first line break is not part of the request.
    with open(os.path.join(out, "ok_second_line_ignored"), "wb") as f:
        f.write(b'{"cmd":"scratchpad-status"}\n{"cmd":"reboot"}\n')


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "monitor_line"))
