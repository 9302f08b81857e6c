"""Holds an SQLite database as another program does while a command runs, and exits with the
command's status.

    python3 hold_database.py DATABASE COMMAND [ARGUMENTS...]

The hold is an exclusive transaction that has written (so that not even a read gets through);
it is rolled back once the command has ended.
"""

import sqlite3
import subprocess
import sys


def main() -> int:
    database, command = sys.argv[1], sys.argv[2:]
    connection = sqlite3.connect(database, isolation_level=None, timeout=0)
    connection.execute("BEGIN EXCLUSIVE")
    connection.execute("insert into tags (name) values ('Other')")
    try:
        status = subprocess.run(command, check=False).returncode
        # A signal as a shell gives it: 128 + its number.
        return 128 - status if status < 0 else status
    finally:
        connection.execute("ROLLBACK")
        connection.close()


if __name__ == "__main__":
    sys.exit(main())
