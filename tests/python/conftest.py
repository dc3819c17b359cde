"""Shared fixtures of the Python tests: the C++ tool, the C library through
ctypes, and synthetic pages made by the tool.

The tests import the package from PYTHONPATH (ctest points it at
build/python); PAGESTRUCT_TOOL and PAGESTRUCT_LIBRARY name the tool and
libpagestruct.so, defaulting to those of ./build.
"""

import ctypes
import os
import subprocess
from pathlib import Path

import pytest

from pagestruct import _pagestruct

# Page documents with records need the library's page-document reader.
needs_page_documents = pytest.mark.skipif(not hasattr(_pagestruct, "read_page_document"),
                                          reason="this build has no page-document reader")

REPO = Path(__file__).resolve().parents[2]
BUILD = REPO / "build"
TOOL = Path(os.environ.get("PAGESTRUCT_TOOL", BUILD / "tools" / "pagestruct"))
LIBRARY = Path(os.environ.get("PAGESTRUCT_LIBRARY", BUILD / "libpagestruct.so"))
EXAMPLES = REPO / "examples"


class _Params(ctypes.Structure):
    _fields_ = [
        ("records", ctypes.c_void_p),
        ("recordCount", ctypes.c_int32),
        ("resolution", ctypes.c_int32),
        ("pageWidth", ctypes.c_int32),
        ("pageHeight", ctypes.c_int32),
        ("nodes", ctypes.c_void_p),
        ("nodeCount", ctypes.c_int32),
        ("mode", ctypes.c_uint16),
        ("reserved", ctypes.c_uint16),
    ]


class CApi:
    """UnderstandDocStruct through ctypes: the reference for records()."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        self.lib.UnderstandDocStruct.argtypes = [ctypes.POINTER(_Params)]
        self.lib.UnderstandDocStruct.restype = ctypes.c_int32
        self.lib.SafeFreeNodes.argtypes = [ctypes.c_void_p]

    def analyze(self, records, width, height, resolution, mode=0):
        """(result code, output bytes or None)."""
        buf = ctypes.create_string_buffer(bytes(records), len(records))
        p = _Params(ctypes.cast(buf, ctypes.c_void_p), len(records) // 32, resolution, width, height, None, 0, mode, 0)
        code = self.lib.UnderstandDocStruct(ctypes.byref(p))
        if code != 0:
            return code, None
        out = ctypes.string_at(p.nodes, p.nodeCount * 32)
        self.lib.SafeFreeNodes(p.nodes)
        return code, out


@pytest.fixture(scope="session")
def capi():
    if not LIBRARY.exists():
        pytest.fail(f"{LIBRARY} is missing: build first (or set PAGESTRUCT_LIBRARY)")
    return CApi(LIBRARY)


@pytest.fixture(scope="session")
def tool():
    if not TOOL.exists():
        pytest.fail(f"{TOOL} is missing: build first (or set PAGESTRUCT_TOOL)")
    return TOOL


def synth(tool, out, kind, seed, *extra):
    """A synthetic page by the tool: out (.iod with its sidecar, or .json)."""
    subprocess.run([str(tool), "synth", "--kind", kind, "--seed", str(seed), "-o", str(out), *extra],
                   check=True, stderr=subprocess.DEVNULL)
    return out


KINDS = ["columns", "vertical", "table", "pictures", "mixed"]


@pytest.fixture(scope="session")
def synth_pages(tool, tmp_path_factory):
    """Ten synthetic pages of every ordinary kind, as .iod files."""
    d = tmp_path_factory.mktemp("synth")
    return [synth(tool, d / f"{kind}-{seed}.iod", kind, seed) for kind in KINDS for seed in (1, 2)]
