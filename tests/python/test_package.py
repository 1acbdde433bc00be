"""What the package is besides its frames: the memoryview fallback without
NumPy, the type stubs against the module, the version."""

import ast
import inspect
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


REQUIRED = "(no default)"


def stub_signature(name, in_class=None):
    """(name, kind, default) of each parameter of a function in the stubs,
    self left out; REQUIRED for no default."""
    stub = Path(extension.__file__).with_name("_curtain.pyi")
    body = ast.parse(stub.read_text()).body
    if in_class:
        body = next(n for n in body if isinstance(n, ast.ClassDef) and n.name == in_class).body
    function = next(n for n in body if isinstance(n, ast.FunctionDef) and n.name == name)
    args = function.args
    positional = [a for a in args.args if a.arg != "self"]
    defaults = [None] * (len(positional) - len(args.defaults)) + args.defaults
    kinds = [(a.arg, "POSITIONAL_OR_KEYWORD", d) for a, d in zip(positional, defaults)]
    kinds += [(a.arg, "KEYWORD_ONLY", d) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return [(arg, kind, REQUIRED if d is None else ast.literal_eval(d)) for arg, kind, d in kinds]


def module_signature(thing):
    empty = inspect.Parameter.empty
    return [(p.name, p.kind.name, REQUIRED if p.default is empty else p.default)
            for p in inspect.signature(thing).parameters.values()]


def test_the_stubs_signatures_are_the_module_s():
    # The module's from its docstrings' first lines, which Python parses.
    assert stub_signature("__init__", "Curtain") == module_signature(lorvantessima.Curtain)
    assert stub_signature("frame", "Curtain") == module_signature(lorvantessima.Curtain.frame)
    assert stub_signature("curtain") == module_signature(lorvantessima.curtain)
    assert module_signature(lorvantessima.curtain)[-3:] == [
        ("easing", "KEYWORD_ONLY", "linear"), ("closing", "KEYWORD_ONLY", False), ("down", "KEYWORD_ONLY", False)]


def test_every_public_name_has_a_docstring():
    for thing in (lorvantessima, lorvantessima.curtain, lorvantessima.Curtain, lorvantessima.LibraryError,
                  lorvantessima.Curtain.frame, lorvantessima.Curtain.set_pictures, lorvantessima.Curtain.close):
        assert thing.__doc__ and len(thing.__doc__) > 40, thing


def test_the_version_is_the_project_version():
    cmake_lists = Path(__file__).resolve().parents[2] / "CMakeLists.txt"
    version = re.search(r"project\(lorvantessima VERSION ([0-9.]+)", cmake_lists.read_text()).group(1)
    assert lorvantessima.__version__ == version
