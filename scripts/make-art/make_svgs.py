"""Writes every picture source of the program as SVG under the folder given (resources/art).

The icon goes there too; make-art.sh copies it to resources/icon/, where it is shipped."""

import os
import sys

import banner
import howto
import icon
import states
import toolbar


def main(out_dir):
    modules = [toolbar, states, banner, icon, howto]
    for module in modules:
        for rel, text in module.pictures():
            path = os.path.join(out_dir, rel + ".svg")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)


if __name__ == "__main__":
    main(sys.argv[1])
