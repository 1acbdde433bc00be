"""The lorvantessima curtain transition for Python.

Picture a (input 0) splits at its centre column into two curtains that
slide apart over picture b (input 1) as t runs from 0 to the duration.
Pictures and frames are height x width pixels of 4 bytes (RGBA, BGRA, ...);
frames are byte for byte those of the C library.

    import lorvantessima
    with lorvantessima.Curtain(1920, 1080, duration=1.0) as c:
        c.set_pictures(a, b)          # uint8 arrays of shape (1080, 1920, 4)
        frame = c.frame(0.5)          # a new array, or c.frame(0.5, out=buf)

    frame = lorvantessima.curtain(a, b, 0.5)   # one frame in one call

Keyword-only shapes, each frame still exactly one of the library's:
easing="ease-in" | "ease-out" | "ease-in-out" (the curve from t / duration
to the opening), closing=True (b arrives as curtains closing over a),
down=True (split at the centre row); see help(lorvantessima.Curtain.frame).
"""

from ._curtain import Curtain, LibraryError, __version__, curtain

__all__ = ["Curtain", "LibraryError", "curtain", "__version__"]
