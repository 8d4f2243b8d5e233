#!/usr/bin/python3
# The tool's exchange as a technician's short pyserial script does it: flush
# input, flush output, write, read back with the tool's time-out, compare.
#   pyserialloop.py DEVICE single|string SECONDS [BAUD]
# Prints one JSON line: exchanges (errors included), errors, seconds, CPU.
import json, os, sys, time
try:
    import serial
except ImportError as e:
    sys.exit(print(json.dumps({"skipped": "python3-serial is not installed (%s)" % e})))

device, mode, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
baud = int(sys.argv[4]) if len(sys.argv) > 4 else 57600
string = mode == "string"
# The tool's span, or the wire's time for the block and its echo with a margin.
wire = (101 if string else 2) * 10.0 / baud
port = serial.Serial(device, baud, timeout=max(0.715 if string else 0.33, wire * 1.25 + 0.11))
blocks = [bytes(range(51, 151))] if string else [bytes([c]) for c in range(51, 151)]
exchanges = errors = 0
cpu0, t0 = os.times(), time.monotonic()
while time.monotonic() - t0 < seconds:
    block = blocks[exchanges % len(blocks)]
    port.reset_input_buffer()
    port.reset_output_buffer()
    port.write(block)
    errors += port.read(len(block)) != block
    exchanges += 1
t1, cpu1 = time.monotonic(), os.times()
print(json.dumps({"exchanges": exchanges, "errors": errors, "seconds": t1 - t0,
                  "cpu_user_s": cpu1.user - cpu0.user, "cpu_sys_s": cpu1.system - cpu0.system}))
