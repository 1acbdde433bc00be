# Types of the extension module; the docstrings are in the module itself.
import sys
from types import TracebackType
from typing import Any, Literal, Optional, Type, TypeVar

# A picture or frame: a uint8 buffer of shape (height, width, 4) with any
# row stride, (height, width * 4), or height * width * 4 contiguous bytes.
if sys.version_info >= (3, 12):
    from collections.abc import Buffer as Picture
else:
    Picture = Any  # no type names the buffer protocol before 3.12

# The curves from progress to opening (a name of the stubs alone).
_Easing = Literal["linear", "ease-in", "ease-out", "ease-in-out"]

_Out = TypeVar("_Out")
_Self = TypeVar("_Self", bound="Curtain")

__version__: str

class LibraryError(RuntimeError):
    """A call into the library failed; the message is the library's own."""

class Curtain:
    def __init__(
        self,
        width: int,
        height: int,
        duration: float = 1.0,
        *,
        easing: _Easing = "linear",
        closing: bool = False,
        down: bool = False,
    ) -> None: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def duration(self) -> float: ...
    @property
    def easing(self) -> _Easing: ...
    @property
    def closing(self) -> bool: ...
    @property
    def down(self) -> bool: ...
    @property
    def closed(self) -> bool: ...
    def set_pictures(self, a: Picture, b: Picture) -> None: ...
    # A NumPy array of shape (height, width, 4) and dtype uint8 (a
    # memoryview without NumPy), or `out` itself.
    def frame(self, t: float, out: Optional[_Out] = None) -> Any: ...
    def close(self) -> None: ...
    def __enter__(self: _Self) -> _Self: ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None: ...

def curtain(
    a: Picture,
    b: Picture,
    t: float,
    duration: float = 1.0,
    out: Optional[_Out] = None,
    *,
    easing: _Easing = "linear",
    closing: bool = False,
    down: bool = False,
) -> Any: ...
