"""rastpicture: a picture that Pillow reads (PNG, JPEG, GIF, BMP, TIFF,
WebP, ...) to a 1-bit PCX file or plain bitmap file, by the library's
picture path (rasttools.from_picture()):

    rastpicture [--width N] [--threshold T] [--dither NAME] [--invert] PICTURE OUTPUT

OUTPUT is a PCX file, as rastpack writes it, when its name ends in ".pcx"
in any case, and a plain bitmap file with its header otherwise. It is
written by the programs' rules for an output (rastpack's): decided once
the picture is converted, refused when it is the picture file, or when the
picture is a PCX file and the output an existing file that is not (the
names the wrong way round), or when it cannot be opened; an existing file
is replaced only once the new one is whole. Every failure writes one line,
"rastpicture: ...", to standard error and exits with status 1, the output
as it was; a call it cannot make sense of writes the usage line and exits
with status 1. --help writes the help to standard output. An interrupt
(Ctrl+C, SIGINT, SIGTERM, SIGHUP) ends it as it ends rastpack: the
temporary file of an output being written removed, the output as it was,
no traceback, and the status of a death by that signal.
"""

import sys
import warnings

USAGE = (" usage: rastpicture [--width N] [--threshold T] [--dither NAME] [--invert]"
         " PICTURE OUTPUT\n")

HELP = """\
rastpicture: a picture to one bit a pixel, as a PCX file or a plain bitmap

usage: rastpicture [--width N] [--threshold T] [--dither NAME] [--invert] PICTURE OUTPUT

  --width N        resample to N pixels across (1 to 65535), the height by
                   the picture's aspect; without it, the picture's own size
  --threshold T    white where the grey is at least T (0 to 256; 128)
  --dither NAME    none, floyd-steinberg, bayer4 or bayer8 (none)
  --invert         white and black swapped
  --help           show this text and end
  --               every argument behind it is a name

PICTURE is any picture Pillow reads; its grey is worked out with alpha over
white. OUTPUT is a PCX file (as rastpack writes it) when its name ends in
.pcx in any case, else a plain bitmap file with its header. Exit status 0,
or 1 with one message. See man rastpicture.
"""

# Options that take a value: the option, and the name from_picture() gives it.
_VALUED = {"--width": "width", "--threshold": "threshold", "--dither": "dither"}


class _Usage(Exception):
    """A call rastpicture cannot make sense of."""


class _Failure(Exception):
    """A failure with its message."""


def _number(option, text):
    """The integer of an option's value: digits, with a sign."""
    digits = text[1:] if text[:1] in "+-" else text
    if not digits.isdigit() or not digits.isascii():
        raise _Failure("%s takes a number, not '%s'" % (option, text))
    return int(text)


def _parse(args):
    """(settings, names), or None for --help."""
    settings = {}
    names = []
    invert = False
    only_names = False
    i = 0
    while i < len(args):
        arg = args[i]
        i += 1
        if only_names or len(arg) < 2 or not arg.startswith("-"):
            names.append(arg)
        elif arg == "--":
            only_names = True
        elif arg == "--help":
            return None
        elif arg == "--invert":
            invert = True
        else:
            option, equals, value = arg.partition("=")
            if option not in _VALUED:
                raise _Usage()
            if not equals:
                if i == len(args):
                    raise _Usage()
                value = args[i]
                i += 1
            settings[_VALUED[option]] = (
                value if option == "--dither" else _number(option, value))
    if len(names) != 2:
        raise _Usage()
    settings["invert"] = invert
    return settings, names


def _convert(settings, picture_name, output):
    import rasttools
    from rasttools import _rasttools

    # The settings alone first: a refused one is told before any file is
    # touched.
    try:
        rasttools._check_picture_settings(**settings)
    except rasttools.Error as e:
        raise _Failure(str(e)) from None
    try:
        from PIL import Image, UnidentifiedImageError
    except ModuleNotFoundError as e:
        raise _Failure(str(rasttools._install_hint(e, "rastpicture"))) from None
    try:
        source = open(picture_name, "rb")
    except OSError:
        raise _Failure(picture_name + ": can not open") from None
    with source:
        try:
            image = Image.open(source)
            image.load()
        except UnidentifiedImageError:
            raise _Failure(picture_name + ": not a picture that Pillow reads") from None
        except (OSError, ValueError, SyntaxError, Image.DecompressionBombError) as e:
            # A picture that ends too soon, a broken stream, a size Pillow
            # refuses (its decompression-bomb limit).
            raise _Failure("%s: the picture cannot be decoded (%s)" % (picture_name, e)) from None
        try:
            bitmap = rasttools.from_picture(image, **settings)
        except rasttools.Error as e:
            raise _Failure("%s: %s" % (picture_name, e)) from None
        except (OSError, ValueError) as e:
            # Pillow's conversion of a mode it cannot convert.
            raise _Failure("%s: the picture cannot be converted (%s)" % (picture_name, e)) from None
        pcx = output.lower().endswith(".pcx")
        try:
            _rasttools.picture_to_path(output, bitmap, pcx, source.fileno())
        except rasttools.Error as e:
            raise _Failure("%s: %s" % (output, e)) from None


def _as_a_command():
    """The programs' way with an interrupt, for the process that runs
    rastpicture as its command: SIGINT, SIGTERM and SIGHUP take their
    default action, which ends the process with the status of a death by
    that signal (no KeyboardInterrupt, no traceback), and from the output
    on the module's handlers remove the temporary file first
    (_rasttools.end_on_interrupt()). A signal that the process was started
    ignoring (nohup, a background job of a shell script) stays ignored."""
    import signal

    from rasttools import _rasttools

    for name in ("SIGINT", "SIGTERM", "SIGHUP"):
        number = getattr(signal, name, None)  # Windows has no SIGHUP
        if number is not None and signal.getsignal(number) is not signal.SIG_IGN:
            signal.signal(number, signal.SIG_DFL)
    _rasttools.end_on_interrupt()


def main(argv=None):
    """Runs rastpicture with the arguments `argv` (sys.argv[1:] when None);
    returns the exit status. Without `argv` the process is the command's:
    an interrupt ends it as the programs end (_as_a_command()); a call with
    `argv` leaves the caller's signals and warning filters alone."""
    if argv is None:
        _as_a_command()
    args = sys.argv[1:] if argv is None else list(argv)
    # Standard error carries rastpicture's own message alone: Pillow's
    # warnings (damaged metadata, its decompression-bomb warning below the
    # limit where it refuses) are not shown.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            parsed = _parse(args)
            if parsed is None:
                try:
                    if sys.stdout is None:  # started with standard output closed
                        raise OSError
                    sys.stdout.write(HELP)
                    sys.stdout.flush()
                except OSError:
                    raise _Failure("standard output: write error") from None
                return 0
            settings, (picture_name, output) = parsed
            _convert(settings, picture_name, output)
        except _Usage:
            sys.stderr.write(USAGE)
            return 1
        except _Failure as e:
            sys.stderr.write("rastpicture: %s.\n" % e)
            return 1
        except MemoryError:
            sys.stderr.write("rastpicture: memory not enough.\n")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
