"""python3 -m pagestruct batch INPUTS... --out-dir DIR --format F [--scheduler ADDRESS | --local N]"""

import sys


def _main(argv):
    if not argv or argv[0] in ("-h", "--help"):
        print(__doc__.strip() + "\n\nSubcommands:\n  batch    analyse pages on a Dask cluster "
              "(python3 -m pagestruct batch --help)")
        return 0 if argv else 2
    if argv[0] == "batch":
        from .batch import main

        return main(argv[1:])
    print(f"pagestruct: unknown subcommand '{argv[0]}' (batch)", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
