#!/usr/bin/env python3
"""A server that takes connections and never says a word.

Usage: hang-listener.py PORT [SECONDS]

Listens on 127.0.0.1:PORT, accepts every connection and keeps it open
without answering, so that a client's connection attempt hangs as it would
against a stuck database host. Exits after SECONDS (default 120) or when
killed; the limit keeps a forgotten listener from outliving the test.
"""
import socket
import sys
import time


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
        return 2
    port = int(argv[1])
    deadline = time.monotonic() + (float(argv[2]) if len(argv) == 3 else 120.0)
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(16)
    held = []  # closing them would let the client see an error at once
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return 0
        srv.settimeout(min(left, 1.0))
        try:
            conn, _ = srv.accept()
        except socket.timeout:
            continue
        held.append(conn)


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except KeyboardInterrupt:
        sys.exit(0)
