"""What the package is besides its frames: the memoryview fallback without
NumPy, the type stubs against the module, the version."""

import ast
import re
import subprocess
import sys
from pathlib import Path

import lorvantessima
import lorvantessima._curtain as extension
from conftest import noise
from reference import reference_frame

NO_NUMPY = """
import sys
sys.modules["numpy"] = None   # import numpy now raises ImportError
import lorvantessima
c = lorvantessima.Curtain(9, 5)
c.set_pictures(bytes.fromhex(sys.argv[1]), bytearray.fromhex(sys.argv[2]))
frame = c.frame(0.4)
print(type(frame).__name__, frame.shape, frame.format, frame.readonly)
print(frame.tobytes().hex())
empty = lorvantessima.Curtain(0, 3)
empty.set_pictures(b"", b"")
print(type(empty.frame(0.4)).__name__, len(empty.frame(0.4)))
"""


def test_without_numpy_frames_are_memoryviews_of_the_same_bytes():
    a, b = noise(9, 5, 1), noise(9, 5, 2)
    result = subprocess.run([sys.executable, "-c", NO_NUMPY, a.tobytes().hex(), b.tobytes().hex()],
                            capture_output=True, text=True, check=True)
    kind, frame, empty = result.stdout.splitlines()
    assert kind == "memoryview (5, 9, 4) B False"
    assert bytes.fromhex(frame) == reference_frame(a, b, 0.4, 1.0)
    assert empty == "memoryview 0"


def stub_names():
    stub = Path(extension.__file__).with_name("_curtain.pyi")
    tree = ast.parse(stub.read_text())
    top, curtain = set(), set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            top.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            top.add(node.target.id)
        if isinstance(node, ast.ClassDef) and node.name == "Curtain":
            curtain = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
    return top, curtain


def test_the_stubs_name_what_the_module_has():
    top, curtain = stub_names()
    assert top == {"Curtain", "LibraryError", "curtain", "__version__"}
    assert top == set(lorvantessima.__all__)
    public = {name for name in dir(extension.Curtain) if not name.startswith("_")}
    assert curtain - {"__init__", "__enter__", "__exit__"} == public
    assert Path(lorvantessima.__file__).with_name("py.typed").is_file()


def test_every_public_name_has_a_docstring():
    for thing in (lorvantessima, lorvantessima.curtain, lorvantessima.Curtain, lorvantessima.LibraryError,
                  lorvantessima.Curtain.frame, lorvantessima.Curtain.set_pictures, lorvantessima.Curtain.close):
        assert thing.__doc__ and len(thing.__doc__) > 40, thing


def test_the_version_is_the_project_version():
    cmake_lists = Path(__file__).resolve().parents[2] / "CMakeLists.txt"
    version = re.search(r"project\(lorvantessima VERSION ([0-9.]+)", cmake_lists.read_text()).group(1)
    assert lorvantessima.__version__ == version
