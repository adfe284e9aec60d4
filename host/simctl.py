#!/usr/bin/env python3
# Drives a stand-in host by hand: connects to its control channel and sends
# each line typed (or piped) in, printing the answer lines.
#   simctl.py [PORT]        (default: the port in ./simhost.port)
import socket
import sys

port = int(sys.argv[1]) if len(sys.argv) > 1 else int(open("simhost.port").read())
s = socket.create_connection(("127.0.0.1", port))
f = s.makefile("rwb")
for line in sys.stdin:
    f.write(line.rstrip("\r\n").encode() + b"\n")
    f.flush()
    while True:
        answer = f.readline().decode(errors="replace")
        if not answer:
            sys.exit(0)
        print(answer, end="")
        if answer.startswith("ok") or answer.startswith("err"):
            break
