#!/usr/bin/env python3
"""A local FTP server for the engine's tests.

    ftp_server.py FOLDER USER PASSWORD [BYTES_PER_SECOND]

Serves FOLDER read-only to USER on 127.0.0.1 at a free port and prints that port as its first
line; with BYTES_PER_SECOND each data connection sends no faster. Runs until it is terminated.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    folder, user, password = sys.argv[1:4]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, folder, perm="elr")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0  # refused logins are answered at once
    if len(sys.argv) > 4:
        class Throttled(ThrottledDTPHandler):
            write_limit = int(sys.argv[4])

        Handler.dtp_handler = Throttled
    logging.basicConfig(level=logging.WARNING)
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
