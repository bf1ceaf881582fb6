# SPDX-License-Identifier: Apache-2.0
"""The R209 exchange as a technician's pyserial script does it: write the
command, read_until the ready prompt. Prints each timed exchange in
nanoseconds, one a line, for the caller to take its order statistics.

    pyserial_exchange.py PORT EXCHANGES WARM_UP
"""
import sys
import time

import serial


def main():
    port, count, warm_up = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    line = serial.Serial(port, 115200, timeout=1)
    line.reset_input_buffer()
    samples = []
    for i in range(warm_up + count):
        start = time.perf_counter_ns()
        line.write(b"R209\r")
        answer = line.read_until(b"Ready.\r")
        took = time.perf_counter_ns() - start
        if not answer.startswith(b"209 = 17\r"):
            sys.exit("unexpected answer %r" % answer)
        if i >= warm_up:
            samples.append(took)
    line.close()
    sys.stdout.write("".join("%d\n" % s for s in samples))


if __name__ == "__main__":
    main()
