"""What the clang-based checks of this folder read from the compile database of a configured build."""
import shlex
import subprocess
from pathlib import Path

# Deprecations are left to GCC: clang 19 finds them inside the std::stable_sort of libstdc++ 12.
CLANG = ["clang++-19", "-std=c++20", "-Wall", "-Wextra", "-Werror", "-Wno-missing-field-initializers",
         "-Wno-deprecated-declarations"]


def read_command(entry):
    """Answers the include paths and macros of a compile command, and the header it precompiles (or None)."""
    flags, precompiled = [], None
    words = iter(shlex.split(entry["command"]))
    for word in words:
        if word == "-include":
            precompiled = Path(next(words))
        elif word == "-isystem":
            flags += [word, next(words)]
        elif word.startswith(("-I", "-D")):
            flags.append(word)
    return flags, precompiled


def precompile(header, flags):
    """Answers the clang build of a precompiled header, made again when the header is newer."""
    result = header.with_suffix(".clang.pch")
    if not result.exists() or result.stat().st_mtime < header.stat().st_mtime:
        options = ["-w", "-fpch-instantiate-templates", "-x", "c++-header"]
        options += [flag for flag in flags if flag.startswith("-DGTEST_")]  # Else the header defines them otherwise.
        subprocess.run([*CLANG, *options, header, "-o", result], check=True)
    return result
