"""Outputs by name from Python: written by the rules the programs follow
for theirs, a table of cases for each way the module writes a path.

Run as root, the table is run once more as `nobody` (setpriv), from a copy
of the module and of this file that `nobody` may read. What only root can
arrange (another user's files and links, fs.protected_symlinks and
fs.protected_regular, which those tests set and put back) runs in the root
run alone, written by root and, through setpriv, by nobody. Under CI=true a
missing privilege or tool is a failure, never a skip."""

import errno
import fcntl
import grp
import os
import pathlib
import pwd
import random
import shutil
import struct
import stat
import subprocess
import sys
import tempfile
import threading

import pytest

import rasttools

HERE = pathlib.Path(__file__).resolve().parent
SAMPLE = pathlib.Path(
    os.environ.get("RAST_SAMPLE", HERE.parent.parent / "examples" / "sample.icn")
)
ICN = SAMPLE.read_bytes()
PCX = rasttools.pack(ICN)
CI = os.environ.get("CI") == "true"
ROOT = os.geteuid() == 0


# Tests that arrange another user's files, which only root may do: the
# rerun as nobody leaves them out (see test_the_table_as_nobody).
ROOT_ONLY = []


def root_only(test):
    ROOT_ONLY.append(test.__name__)
    return test


def need(condition, why):
    if not condition:
        if CI:
            pytest.fail(why + " (under CI=true this is a failure)")
        pytest.skip(why)


# Each way of writing a path: what it writes, from an input it puts in
# `folder`, and the bytes it must give.
def pack_bytes(out, folder):
    rasttools.pack(ICN, output=out)
    return PCX


def pack_path(out, folder):
    src = folder / "input.icn"
    src.write_bytes(ICN)
    rasttools.pack(src, output=out)
    return PCX


def crop_bytes(out, folder):
    rasttools.crop(PCX, output=out)
    return ICN


def crop_path(out, folder):
    src = folder / "input.pcx"
    src.write_bytes(PCX)
    # A pathlib.Path goes in as str; the other kinds of name as given.
    rasttools.crop(str(src), output=str(out) if isinstance(out, pathlib.Path) else out)
    return ICN


WRITERS = {
    "pack bytes": pack_bytes,
    "pack path": pack_path,
    "crop bytes": crop_bytes,
    "crop path": crop_path,
}


def inputs_of(folder):
    return {"input.icn", "input.pcx"} & {p.name for p in folder.iterdir()}


def assert_nothing_else(folder, *names):
    """No temporary file or any other name is left in `folder`."""
    left = {p.name for p in folder.iterdir()} - inputs_of(folder)
    assert left == set(names)


@pytest.fixture
def umask():
    """Sets the umask for one test and puts the old one back."""
    before = os.umask(0o022)
    yield os.umask
    os.umask(before)


# ------------------------------------------------------- replaced or new


@pytest.mark.parametrize("mask", [0o022, 0o077], ids=lambda m: "umask %03o" % m)
@pytest.mark.parametrize("existing", [None, 0o640, 0o604, 0o666],
                         ids=lambda m: "new" if m is None else "replacing %03o" % m)
@pytest.mark.parametrize("writer", WRITERS)
def test_mode_of_new_and_replaced_outputs(tmp_path, umask, writer, existing, mask):
    out = tmp_path / "out.x"
    if existing is not None:
        out.write_bytes(b"old")
        os.chmod(out, existing)
        before = os.stat(out)
    umask(mask)
    expected = WRITERS[writer](out, tmp_path)
    umask(0o022)
    after = os.stat(out)
    assert out.read_bytes() == expected
    if existing is None:
        assert stat.S_IMODE(after.st_mode) == 0o666 & ~mask
    else:
        # A new file in its place, with the old one's bits.
        assert after.st_ino != before.st_ino
        assert stat.S_IMODE(after.st_mode) == existing
    assert_nothing_else(tmp_path, "out.x")


def other_group():
    """A group this process may give a file, other than its own."""
    if ROOT:
        return 65534 if os.getegid() != 65534 else 100
    groups = [g for g in os.getgroups() if g != os.getegid()]
    return groups[0] if groups else None


@pytest.mark.parametrize("writer", WRITERS)
def test_replaced_output_keeps_its_group(tmp_path, writer):
    group = other_group()
    need(group is not None, "this user is in no group besides its own")
    out = tmp_path / "out.x"
    out.write_bytes(b"old")
    os.chown(out, -1, group)
    os.chmod(out, 0o660)
    expected = WRITERS[writer](out, tmp_path)
    after = os.stat(out)
    assert out.read_bytes() == expected
    assert (after.st_gid, stat.S_IMODE(after.st_mode)) == (group, 0o660)


NOBODY = pwd.getpwnam("nobody").pw_uid
NOGROUP = grp.getgrnam("nogroup").gr_gid


def acl(*entries):
    """A POSIX ACL as the kernel keeps it in system.posix_acl_access (and
    _default): version 2, then (tag, permissions, id) entries in order of
    tag and id; -1 is an entry without an id."""
    return struct.pack("<I", 2) + b"".join(
        struct.pack("<HHI", tag, perms, ident & 0xFFFFFFFF) for tag, perms, ident in entries)


# user::rw-, user:nobody:rw-, group::r--, mask::rw-, other::r--
ACL = acl((1, 6, -1), (2, 6, NOBODY), (4, 4, -1), (0x10, 6, -1), (0x20, 4, -1))
# A folder's default, which its new files would take as their ACL.
DEFAULT_ACL = acl((1, 7, -1), (2, 7, 0), (4, 5, -1), (0x10, 7, -1), (0x20, 5, -1))


def xattr(path, name):
    try:
        return os.getxattr(path, name, follow_symlinks=False)
    except OSError:
        return None


@pytest.mark.parametrize("writer", WRITERS)
def test_a_replaced_output_keeps_owner_group_and_set_id_bits(tmp_path, writer):
    """Root gives the new file nobody's owner and group, so the set-user-ID
    and set-group-ID bits come too. nobody's own file loses them, as a
    write of it in place would: without CAP_FSETID the kernel clears
    set-user-ID, and set-group-ID where the group may execute the file."""
    owner = (NOBODY, NOGROUP) if ROOT else (os.geteuid(), os.getegid())
    mode = 0o6755 if ROOT else 0o755
    out = tmp_path / "out.x"
    out.write_bytes(b"old")
    os.chown(out, *owner)
    os.chmod(out, 0o6755)
    before = os.stat(out)
    expected = WRITERS[writer](out, tmp_path)
    after = os.stat(out)
    assert out.read_bytes() == expected
    assert after.st_ino != before.st_ino
    assert (after.st_uid, after.st_gid, stat.S_IMODE(after.st_mode)) == (*owner, mode)
    assert_nothing_else(tmp_path, "out.x")


# Each row: the file's own ACL, its folder's default ACL, and the ACL the
# replacement must have: the old file's, never one taken from the folder.
ACL_ROWS = {
    "its own ACL": (ACL, None, ACL),
    "the folder's default ACL": (None, DEFAULT_ACL, None),
    "both": (ACL, DEFAULT_ACL, ACL),
}


@pytest.mark.parametrize("row", ACL_ROWS)
@pytest.mark.parametrize("writer", WRITERS)
def test_a_replaced_output_keeps_its_acl_and_attributes(tmp_path, writer, row):
    own, default, expected_acl = ACL_ROWS[row]
    folder = tmp_path / "folder"
    folder.mkdir()
    out = folder / "out.x"
    out.write_bytes(b"old")
    os.chmod(out, 0o640)
    if own is not None:
        os.setxattr(out, "system.posix_acl_access", own)
    if default is not None:
        os.setxattr(folder, "system.posix_acl_default", default)
    os.setxattr(out, "user.tag", b"x")
    before = os.stat(out)
    expected = WRITERS[writer](out, folder)
    after = os.stat(out)
    assert out.read_bytes() == expected
    assert after.st_ino != before.st_ino
    assert xattr(out, "system.posix_acl_access") == expected_acl
    assert xattr(out, "user.tag") == b"x"
    assert stat.S_IMODE(after.st_mode) == stat.S_IMODE(before.st_mode)
    assert_nothing_else(folder, "out.x")


# ------------------------------------------------------- written in place


@pytest.mark.parametrize("writer", WRITERS)
def test_a_fifo_is_written_in_place(tmp_path, writer):
    fifo = tmp_path / "out.x"
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(fifo.read_bytes()), daemon=True)
    reader.start()
    try:
        if writer == "pack path":
            # rastpack writes the header again once the bands are known: a
            # FIFO cannot go back to its start, as rastpack itself finds.
            with pytest.raises(rasttools.Error, match="cannot seek back"):
                WRITERS[writer](fifo, tmp_path)
            expected = None
        else:
            expected = WRITERS[writer](fifo, tmp_path)
    finally:
        reader.join(10)
    assert not reader.is_alive()
    assert stat.S_ISFIFO(os.stat(fifo).st_mode)
    if expected is not None:
        assert got == [expected]
    assert_nothing_else(tmp_path, "out.x")


@pytest.mark.parametrize("writer", ["pack bytes", "crop bytes", "crop path"])
def test_a_device_is_written_in_place(tmp_path, writer):
    if ROOT:
        # A null device of the test's own: were it replaced, no harm done.
        device = tmp_path / "null"
        os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    else:
        device = pathlib.Path("/dev/null")
    before = os.stat(device)
    WRITERS[writer](device, tmp_path)
    after = os.stat(device)
    assert stat.S_ISCHR(after.st_mode)
    assert (after.st_ino, after.st_rdev) == (before.st_ino, before.st_rdev)
    assert_nothing_else(tmp_path, *(["null"] if ROOT else []))


@pytest.mark.parametrize("writer", WRITERS)
def test_a_hard_link_is_written_in_place(tmp_path, writer):
    first = tmp_path / "first.x"
    second = tmp_path / "second.x"
    first.write_bytes(b"old")
    os.link(first, second)
    inode = os.stat(first).st_ino
    expected = WRITERS[writer](first, tmp_path)
    assert first.read_bytes() == second.read_bytes() == expected
    assert os.stat(first).st_ino == os.stat(second).st_ino == inode
    assert os.stat(first).st_nlink == 2
    assert_nothing_else(tmp_path, "first.x", "second.x")


@pytest.mark.parametrize("dangling", [False, True], ids=["to a file", "dangling"])
@pytest.mark.parametrize("writer", WRITERS)
def test_a_symbolic_link_stays_and_its_file_is_replaced(tmp_path, writer, dangling):
    (tmp_path / "sub").mkdir()
    target = tmp_path / "sub" / "target.x"
    if not dangling:
        target.write_bytes(b"old")
        os.chmod(target, 0o640)
    link = tmp_path / "out.x"
    os.symlink("sub/target.x", link)
    expected = WRITERS[writer](link, tmp_path)
    assert os.path.islink(link) and os.readlink(link) == "sub/target.x"
    assert target.read_bytes() == expected
    if not dangling:
        assert stat.S_IMODE(os.stat(target).st_mode) == 0o640
    assert_nothing_else(tmp_path, "out.x", "sub")
    assert [p.name for p in (tmp_path / "sub").iterdir()] == ["target.x"]


# ------------------------------------------------------------ refused

# The programs' reasons for refusing an output. The module raises the same
# reason as rasttools.Error, without the full stop (as every text of the
# module is one sentence without one).
REASONS = {
    ("pack", "same file"): "input and output are the same file.",
    ("crop", "same file"): "input and output are the same file.",
    ("pack", "names swapped"):
        "output not replaced: input is a PCX file and output is not, so the names look swapped.",
    ("crop", "names swapped"): "output not replaced: it is a PCX file, so the names look swapped.",
    ("pack", "can not open"): "PCX file can not open.",
    ("crop", "can not open"): "ICN file can not open.",
}


def program(name):
    """A program of the build ($RASTPACK, $RASTCROP), else from PATH."""
    path = os.environ.get(name.upper()) or shutil.which(name)
    assert path, name + " is needed: set $" + name.upper() + " or put it on PATH"
    return path


# Each door into a conversion: it runs `conversion` from the file `src`
# into `out` and gives None when the output was written, else the refusal
# as (text, errno, filename); the programs have neither errno nor filename.
def through_program(conversion, src, out):
    name = "rastpack" if conversion == "pack" else "rastcrop"
    run = subprocess.run([program(name), str(src), str(out)], capture_output=True, text=True,
                         timeout=60)
    if run.returncode == 0 and run.stderr == "":
        return None
    # One message, its line ended, and status 1.
    assert run.returncode == 1 and run.stderr.endswith(".\n"), (run.returncode, run.stderr)
    assert run.stderr.count("\n") == 1, run.stderr
    return run.stderr[:-1], None, None


def through_python(conversion, data, out):
    try:
        getattr(rasttools, conversion)(data, output=out)
    except rasttools.Error as e:
        assert e.status is None
        return str(e), e.errno, e.filename
    return None


DOORS = {
    "program": through_program,
    "Python from a path": through_python,
    "Python from bytes": lambda conversion, src, out: through_python(
        conversion, src.read_bytes(), out),
}


def files_under(folder):
    """Every name under `folder` (not followed through links) with what
    must not change: its kind, inode, mode, owner, mtime and bytes (a
    FIFO's mtime is its writer's)."""
    seen = {}
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(base, name)
            st = os.lstat(path)
            data = pathlib.Path(path).read_bytes() if stat.S_ISREG(st.st_mode) else None
            mtime = None if stat.S_ISFIFO(st.st_mode) else st.st_mtime_ns
            seen[os.path.relpath(path, folder)] = (st.st_mode, st.st_ino, st.st_uid, mtime, data)
    return seen


def input_file(folder, data):
    src = folder / "input.x"
    src.write_bytes(data)
    os.chmod(src, 0o640)
    return src


# Each arrangement makes the input and the output in `folder` and gives
# (input, output, the input's bytes).
def same_file(data, spelling):
    """The input, `data` in a file, and `spelling` of it as the output."""
    def arrange(folder):
        src = input_file(folder, data)
        return src, spelling(folder, src), data
    return arrange


SPELLINGS = {
    "the same name": lambda folder, src: src,
    "another spelling": lambda folder, src: folder / "." / ".." / folder.name / src.name,
    "a symbolic link to it": lambda folder, src: (
        os.symlink(src.name, folder / "link.x"), folder / "link.x")[1],
    "a hard link to it": lambda folder, src: (
        os.link(src, folder / "link.x"), folder / "link.x")[1],
}


def over(data, existing):
    """The input, `data` in a file, and an output of the bytes `existing`
    (None: none)."""
    def arrange(folder):
        src = input_file(folder, data)
        out = folder / "out.x"
        if existing is not None:
            out.write_bytes(existing)
        return src, out, data
    return arrange


def from_a_fifo(data, existing):
    """`data` through a FIFO as the input, and an output of the bytes
    `existing`. The first bytes of a FIFO are the run's own: they are not
    looked at, and every byte must reach the conversion."""
    def arrange(folder):
        src = folder / "input.x"
        os.mkfifo(src)
        threading.Thread(target=src.write_bytes, args=(data,), daemon=True).start()
        out = folder / "out.x"
        out.write_bytes(existing)
        return src, out, data
    return arrange


def into_a_missing_folder(data):
    return lambda folder: (input_file(folder, data), folder / "no such folder" / "out.x", data)


def into_a_folder(data):
    def arrange(folder):
        (folder / "folder.x").mkdir()
        return input_file(folder, data), folder / "folder.x", data
    return arrange


def through_a_planted_link(data):
    """A link that nobody planted in a shared sticky folder, to root's file
    elsewhere: refused whatever the kernel's fs.protected_symlinks."""
    def arrange(folder):
        src = input_file(folder, data)
        sticky = sticky_folder(folder)
        (folder / "victim").mkdir()
        (folder / "victim" / "file.x").write_bytes(b"old")
        os.symlink(folder / "victim" / "file.x", sticky / "out.x")
        os.lchown(sticky / "out.x", NOBODY, NOGROUP)
        return src, sticky / "out.x", data
    return arrange


# An existing output of 128 bytes that begin as a PCX file's: it is one.
# 127 of them are no PCX file (the header is 128 bytes), nor is an empty file.
PCX_128 = PCX[:128]
PCX_127 = PCX[:127]

# Each row: the conversion, how its input and output are arranged, what
# every door must make of it (a refusal's reason, or "written"), the errno
# that Python gives with a refusal, and whether the row needs the input to
# be a file (bytes in memory are no file that the output could be).
ROWS = {
    **{"%s, the output is the input by %s" % (conversion, spelling): (
        conversion, same_file(ICN if conversion == "pack" else PCX, arrange), "same file", None,
        True) for conversion in ("pack", "crop") for spelling, arrange in SPELLINGS.items()},
    "crop over a PCX file of 128 bytes": (
        "crop", over(PCX, PCX_128), "names swapped", None, False),
    "crop over the first 127 bytes of a PCX file": (
        "crop", over(PCX, PCX_127), "written", None, False),
    "crop over a plain bitmap file": ("crop", over(PCX, ICN), "written", None, False),
    "pack from a PCX file over a plain bitmap file": (
        "pack", over(PCX, ICN), "names swapped", None, False),
    "pack from a PCX file over an empty file": (
        "pack", over(PCX, b""), "names swapped", None, False),
    "pack from a PCX file over the first 127 bytes of a PCX file": (
        "pack", over(PCX, PCX_127), "names swapped", None, False),
    "pack from a PCX file over a PCX file of 128 bytes": (
        "pack", over(PCX, PCX_128), "written", None, False),
    "pack from a PCX file into a new file": ("pack", over(PCX, None), "written", None, False),
    "pack from a plain bitmap over an empty file": (
        "pack", over(ICN, b""), "written", None, False),
    "pack from a PCX file through a FIFO over an empty file": (
        "pack", from_a_fifo(PCX, b""), "written", None, True),
    **{"%s into a missing folder" % conversion: (
        conversion, into_a_missing_folder(ICN if conversion == "pack" else PCX),
        "can not open", errno.ENOENT, False) for conversion in ("pack", "crop")},
    **{"%s into a folder" % conversion: (
        conversion, into_a_folder(ICN if conversion == "pack" else PCX), "can not open",
        errno.EISDIR, False) for conversion in ("pack", "crop")},
}

# What only root can arrange: the rerun as nobody leaves these out.
ROOT_ROWS = {
    "%s through a link planted in a sticky folder" % conversion: (
        conversion, through_a_planted_link(ICN if conversion == "pack" else PCX), "can not open",
        None, False) for conversion in ("pack", "crop")
}


def check_row(folder, row, door):
    conversion, arrange, outcome, error, _ = row
    src, out, data = arrange(folder)
    before = files_under(folder)
    expected = (rasttools.pack if conversion == "pack" else rasttools.crop)(data)
    got = DOORS[door](conversion, src, out)
    after = files_under(folder)
    if outcome == "written":
        assert got is None
        assert out.read_bytes() == expected
        changed = {name for name in before.keys() | after.keys()
                   if before.get(name) != after.get(name)}
        assert changed == {os.path.relpath(out, folder)}
        return
    reason = REASONS[(conversion, outcome)]
    if door == "program":
        assert got == (reason, None, None)
    else:
        assert got == (reason[:-1], error, out)
    # Refused before anything is written: every file as it was, no
    # temporary file left.
    assert after == before


# Every door of each row, but bytes in memory for a row that needs an input
# file: bytes are no file that the output could be, nor a FIFO.
DOOR_ROWS = [(row, door) for row in ROWS for door in DOORS
             if not (ROWS[row][4] and door == "Python from bytes")]


@pytest.mark.parametrize("row,door", DOOR_ROWS, ids=["%s: %s" % pair for pair in DOOR_ROWS])
def test_every_door_refuses_and_writes_alike(tmp_path, row, door):
    """rastpack and rastcrop, and Python's pack() and crop() from a path and
    from bytes, refuse the same outputs for the same reason, leaving every
    file as it was, and write the same others."""
    check_row(tmp_path, ROWS[row], door)


@root_only
@pytest.mark.parametrize("door", DOORS)
@pytest.mark.parametrize("row", ROOT_ROWS)
def test_every_door_refuses_a_planted_link(tmp_path, row, door):
    need(ROOT, "planting another user's link needs root")
    check_row(tmp_path, ROOT_ROWS[row], door)


BAD_PCX = bytes([10, 5, 0, 1]) + bytes(124)  # encoding byte 0: not run-length
SHORT_PCX = bytes([10, 5, 1, 1]) + bytes(60)  # half a header
BAD_ICN = bytes([1, 0, 1, 0, 0, 0, 1, 0, 0])  # a header of width 0
RAW = bytes(range(256)) * 4  # no header: the size given counts


def from_bytes(call, data, **options):
    return lambda out, folder: call(data, output=out, **options)


def from_path(call, name, data, **options):
    """`call` from the file `name` in `folder`, holding `data` (or a folder
    when `data` is None, or nothing when it is False)."""
    def run(out, folder):
        if data is None:
            (folder / name).mkdir()
        elif data is not False:
            (folder / name).write_bytes(data)
        call(folder / name, output=out, **options)
    return run


# Every failure found before the first byte is written, from bytes and from
# a path to a path, with what it raises.
FAILURES = {
    "crop, not run-length, from bytes": (rasttools.Error, from_bytes(rasttools.crop, BAD_PCX)),
    "crop, not run-length, from a path":
        (rasttools.Error, from_path(rasttools.crop, "input.pcx", BAD_PCX)),
    "crop, half a header, from bytes": (rasttools.Error, from_bytes(rasttools.crop, SHORT_PCX)),
    "crop, half a header, from a path":
        (rasttools.Error, from_path(rasttools.crop, "input.pcx", SHORT_PCX)),
    "crop, a folder as the input": (rasttools.Error, from_path(rasttools.crop, "input.pcx", None)),
    "crop, no input": (FileNotFoundError, from_path(rasttools.crop, "input.pcx", False)),
    "pack, a header of width 0, from bytes": (rasttools.Error, from_bytes(rasttools.pack, BAD_ICN)),
    "pack, a header of width 0, from a path":
        (rasttools.Error, from_path(rasttools.pack, "input.icn", BAD_ICN)),
    "pack, width 70000, from bytes":
        (rasttools.Error, from_bytes(rasttools.pack, RAW, width=70000)),
    "pack, width 70000, from a path":
        (rasttools.Error, from_path(rasttools.pack, "input.icn", RAW, width=70000)),
    "pack, height 0, from a path":
        (rasttools.Error, from_path(rasttools.pack, "input.icn", RAW, height=0)),
    "pack, no input": (FileNotFoundError, from_path(rasttools.pack, "input.icn", False)),
}


@pytest.mark.parametrize("linked", [False, True], ids=["a file", "a hard-linked file"])
@pytest.mark.parametrize("failure", FAILURES)
def test_a_failed_run_leaves_the_old_output_and_no_temporary_file(tmp_path, failure, linked):
    """A file is replaced only at the end, a hard-linked one is written in
    place: either way a failure before the first write leaves it whole."""
    out = tmp_path / "out.x"
    out.write_bytes(b"precious")
    os.chmod(out, 0o604)
    if linked:
        os.link(out, tmp_path / "second.x")
    before = os.stat(out)
    raised, run = FAILURES[failure]
    with pytest.raises(raised):
        run(out, tmp_path)
    after = os.stat(out)
    assert out.read_bytes() == b"precious"
    assert (after.st_ino, after.st_mode, after.st_nlink) == (
        before.st_ino, before.st_mode, before.st_nlink)
    if linked:
        assert (tmp_path / "second.x").read_bytes() == b"precious"
    assert_nothing_else(tmp_path, "out.x", *(["second.x"] if linked else []))


# ------------------------------------------------------- names and limits


@pytest.mark.parametrize("writer", WRITERS)
def test_an_output_name_of_250_bytes(tmp_path, writer):
    """The temporary name beside it must fit as well: new, then replaced."""
    name = "n" * 246 + ".pcx"
    out = tmp_path / name
    inodes = []
    for _ in range(2):
        expected = WRITERS[writer](out, tmp_path)
        assert out.read_bytes() == expected
        assert_nothing_else(tmp_path, name)
        inodes.append(os.stat(out).st_ino)
    assert inodes[0] != inodes[1]


class BytesPath:
    """An os.PathLike whose path is bytes."""

    def __init__(self, path):
        self.path = os.fsencode(path)

    def __fspath__(self):
        return self.path


# The kinds of output name that os takes, made from a pathlib.Path.
NAME_KINDS = {"str": str, "bytes": os.fsencode, "os.PathLike of bytes": BytesPath}


@pytest.mark.parametrize("kind", NAME_KINDS)
@pytest.mark.parametrize("writer", WRITERS)
def test_output_names_as_os_takes_them(tmp_path, writer, kind):
    """A name written, and one refused: its filename is the name as given."""
    out = NAME_KINDS[kind](tmp_path / "out.x")
    expected = WRITERS[writer](out, tmp_path)
    assert (tmp_path / "out.x").read_bytes() == expected
    missing = NAME_KINDS[kind](tmp_path / "no such folder" / "out.x")
    with pytest.raises(rasttools.Error) as raised:
        WRITERS[writer](missing, tmp_path)
    assert_cannot_open(raised.value, writer, errno.ENOENT)
    assert raised.value.filename is missing
    assert_nothing_else(tmp_path, "out.x")


FILE_SIZE_LIMIT = 1000 * 1024  # as ulimit -f 1000

# Run in a process of its own, under the file-size limit: the output's
# write error is to be raised (RAST_E_WRITE_FAILED, 8), not the process
# killed by SIGXFSZ.
LIMITED_RUN = """import resource, sys
import rasttools
source, out, how = sys.argv[1:]
hard = resource.getrlimit(resource.RLIMIT_FSIZE)[1]
resource.setrlimit(resource.RLIMIT_FSIZE, (%d, hard))
call = rasttools.pack if source.endswith(".icn") else rasttools.crop
try:
    call(source if how == "path" else open(source, "rb").read(), output=out)
except rasttools.Error as e:
    print(e.status, e)
else:
    print("no error")
""" % FILE_SIZE_LIMIT


@pytest.fixture(scope="module")
def big_inputs(tmp_path_factory):
    """5 MB of noise as a bitmap file and as the PCX file it packs to."""
    folder = tmp_path_factory.mktemp("big")
    noise = random.Random(27).randbytes(500 * 10000)
    icn = struct.pack("<4H", 1, 1, 4000, 10000) + noise
    (folder / "big.icn").write_bytes(icn)
    (folder / "big.pcx").write_bytes(rasttools.pack(icn))
    return folder


@pytest.mark.parametrize("how", ["path", "bytes"], ids=["from a path", "from bytes"])
@pytest.mark.parametrize("call", ["pack", "crop"])
def test_the_file_size_limit_is_a_write_error(tmp_path, big_inputs, call, how):
    source = big_inputs / ("big.icn" if call == "pack" else "big.pcx")
    assert source.stat().st_size > FILE_SIZE_LIMIT
    out = tmp_path / "out.x"
    out.write_bytes(b"old")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(rasttools.__file__)))
    run = subprocess.run([sys.executable, "-c", LIMITED_RUN, str(source), str(out), how],
                         env=env, capture_output=True, text=True, timeout=120)
    assert (run.returncode, run.stderr) == (0, "")
    assert run.stdout.startswith("8 "), run.stdout
    assert out.read_bytes() == b"old"
    assert_nothing_else(tmp_path, "out.x")


# ------------------------------------------------------------ sticky folders


def sticky_folder(parent):
    folder = parent / "sticky"
    folder.mkdir()
    os.chmod(folder, 0o1777)
    return folder


@pytest.mark.parametrize("writer", WRITERS)
def test_ones_own_link_in_a_sticky_folder_is_followed(tmp_path, writer):
    sticky = sticky_folder(tmp_path)
    (tmp_path / "sub").mkdir()
    target = tmp_path / "sub" / "file"
    target.write_bytes(b"old")
    os.symlink(target, sticky / "mine.x")
    expected = WRITERS[writer](sticky / "mine.x", sticky)
    assert (sticky / "mine.x").is_symlink()
    assert target.read_bytes() == expected
    assert_nothing_else(sticky, "mine.x")


# Other test runs on this machine (another build folder, another clone)
# set the same kernel settings: from its first setting on, this process
# holds the lock that they take for it, machine-wide.
MACHINE_LOCK = []


def hold_machine_lock():
    if not MACHINE_LOCK:
        lock = open("/tmp/rast-kernel-file-protections.lock", "ab")
        fcntl.flock(lock, fcntl.LOCK_EX)
        MACHINE_LOCK.append(lock)


@pytest.fixture
def sysctl():
    """Sets fs.NAME for one test (root only) and puts the old value back."""
    saved = {}

    def set_to(name, value):
        hold_machine_lock()
        path = pathlib.Path("/proc/sys/fs") / name
        try:
            saved.setdefault(path, path.read_text())
            path.write_text("%d\n" % value)
            now = path.read_text().strip()
        except OSError as e:
            now = str(e)
        need(now == str(value), "cannot set fs.%s to %d here (%s)" % (name, value, now))

    yield set_to
    for path, value in saved.items():
        path.write_text(value)


def assert_cannot_open(error, writer, number):
    """`error` is the "can not open" of the program that `writer` stands in
    for, with the errno `number`."""
    assert str(error) == REASONS[(writer.split()[0], "can not open")][:-1]
    assert (error.status, error.errno) == (None, number)


@root_only
@pytest.mark.parametrize("setting", [1, 0], ids=["protected_symlinks=1", "protected_symlinks=0"])
@pytest.mark.parametrize("writer", WRITERS)
def test_a_link_planted_in_a_sticky_folder_is_refused(tmp_path, sysctl, writer, setting):
    """Links that nobody planted for root in a shared sticky folder, to a
    file and to nothing: refused whatever the kernel's setting, with the
    programs' "can not open" and no errno (the refusal is the rules', not
    the system's), and nothing is written where they point."""
    need(ROOT, "planting another user's links needs root")
    sysctl("protected_symlinks", setting)
    sticky = sticky_folder(tmp_path)
    victim = tmp_path / "victim"
    victim.mkdir()
    (victim / "file").write_bytes(b"old")
    for name, to in (("out.x", victim / "file"), ("new.x", victim / "new")):
        os.symlink(to, sticky / name)
        os.lchown(sticky / name, NOBODY, NOGROUP)
    for name in ("out.x", "new.x"):
        with pytest.raises(rasttools.Error) as raised:
            WRITERS[writer](sticky / name, sticky)
        assert_cannot_open(raised.value, writer, None)
        assert (sticky / name).is_symlink()
    assert [p.name for p in victim.iterdir()] == ["file"]
    assert (victim / "file").read_bytes() == b"old"
    assert_nothing_else(sticky, "out.x", "new.x")


@root_only
@pytest.mark.parametrize("setting", [1, 0], ids=["protected_regular=1", "protected_regular=0"])
@pytest.mark.parametrize("writer", WRITERS)
def test_another_users_file_in_a_sticky_folder_opens_as_the_kernel_allows(
        tmp_path, sysctl, writer, setting):
    """nobody's file in root's shared sticky folder, written by root: the
    open is the kernel's to allow (fs.protected_regular), as for "> name"."""
    need(ROOT, "another user's file needs root")
    sysctl("protected_regular", setting)
    sticky = sticky_folder(tmp_path)
    theirs = sticky / "theirs.x"
    theirs.write_bytes(b"old")
    os.chown(theirs, NOBODY, NOGROUP)
    os.chmod(theirs, 0o664)
    before = os.stat(theirs)
    if setting:
        with pytest.raises(rasttools.Error) as raised:
            WRITERS[writer](theirs, sticky)
        assert_cannot_open(raised.value, writer, errno.EACCES)
        assert theirs.read_bytes() == b"old"
    else:
        expected = WRITERS[writer](theirs, sticky)
        assert theirs.read_bytes() == expected
    after = os.stat(theirs)
    assert (after.st_ino == before.st_ino) == bool(setting)
    assert (after.st_uid, after.st_gid, stat.S_IMODE(after.st_mode)) == (NOBODY, NOGROUP, 0o664)
    assert_nothing_else(sticky, "theirs.x")


# ------------------------------------------------------ as nobody


PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


@pytest.fixture(scope="module")
def nobody_copy():
    """A folder that `nobody` may read, with copies of the module, of this
    file, of the sample and of the programs (the build folder may be closed
    to it)."""
    need(ROOT, "running as nobody needs root")
    need(shutil.which("setpriv") is not None, "setpriv (util-linux) is missing")
    folder = tempfile.mkdtemp(prefix="rasttools-nobody-")
    try:
        os.chmod(folder, 0o755)
        shutil.copytree(os.path.dirname(rasttools.__file__), os.path.join(folder, "rasttools"))
        shutil.copy(__file__, os.path.join(folder, "test_outputs.py"))
        shutil.copy(SAMPLE, os.path.join(folder, "sample.icn"))
        for name in ("rastpack", "rastcrop"):
            shutil.copy(program(name), os.path.join(folder, name))
        for base, dirs, files in os.walk(folder):
            for name in dirs + files:
                os.chmod(os.path.join(base, name), 0o755)
        yield folder
    finally:
        shutil.rmtree(folder)


def as_nobody(copy, args, groups="--clear-groups", timeout=60):
    """Runs Python with `args` as nobody:nogroup in `copy`, on its copies."""
    env = dict(os.environ, PYTHONPATH=copy, RAST_SAMPLE=os.path.join(copy, "sample.icn"),
               RASTPACK=os.path.join(copy, "rastpack"), RASTCROP=os.path.join(copy, "rastcrop"),
               HOME=copy)
    return subprocess.run(
        ["setpriv", "--reuid=nobody", "--regid=nogroup", groups, "--", PYTHON, *args],
        cwd=copy, env=env, capture_output=True, text=True, timeout=timeout)


@pytest.fixture
def open_folder():
    """A folder that nobody may enter, for files that root arranges."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="rasttools-others-"))
    os.chmod(folder, 0o755)
    yield folder
    shutil.rmtree(folder)


FCAPS = struct.pack("<IIIII", 0x02000000, 1 << 13, 0, 0, 0)  # cap_net_raw permitted

# Files that root arranges, written by root and by nobody. Each row: the
# folder's owner and mode; the file's owner, group and mode; file
# capabilities or not; then for each user whether the file is replaced or
# written in place, and its mode afterwards (None: the kernel's to change
# at a write in place). Owner and group stay the file's own throughout:
# where nobody cannot give them to a new file, it writes in place. A file
# capability never stays: the kernel takes it away at every write of the
# file, so the replacement goes without it too.
OTHERS_ROWS = {
    "root's 0666 file in nobody's folder": (
        (NOBODY, 0o755), (0, 0, 0o666), False,
        {"root": ("replaced", 0o666), "nobody": ("in place", 0o666)}),
    "nobody's file in group root, set-group-ID": (
        (NOBODY, 0o755), (NOBODY, 0, 0o2664), False,
        {"root": ("replaced", 0o2664), "nobody": ("in place", None)}),
    "nobody's file with capabilities": (
        (NOBODY, 0o755), (NOBODY, NOGROUP, 0o755), True,
        {"root": ("replaced", 0o755), "nobody": ("replaced", 0o755)}),
    "root's 0666 file in root's sticky folder": (
        (0, 0o1777), (0, 0, 0o666), False,
        {"root": ("replaced", 0o666), "nobody": ("in place", 0o666)}),
}

# What nobody runs: one writer of the table on `out`.
WRITE_AS_NOBODY = ("import pathlib, sys, test_outputs as t\n"
                   "t.WRITERS[sys.argv[1]](pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3]))")


@root_only
@pytest.mark.parametrize("user", ["root", "nobody"])
@pytest.mark.parametrize("row", OTHERS_ROWS)
@pytest.mark.parametrize("writer", WRITERS)
def test_another_users_file(open_folder, nobody_copy, writer, row, user):
    (folder_owner, folder_mode), (uid, gid, mode), caps, outcomes = OTHERS_ROWS[row]
    placement, mode_after = outcomes[user]
    folder = open_folder / "folder"
    folder.mkdir()
    os.chown(folder, folder_owner, -1)
    os.chmod(folder, folder_mode)
    out = folder / "out.x"
    out.write_bytes(b"old")
    os.chown(out, uid, gid)
    os.chmod(out, mode)
    if caps:
        os.setxattr(out, "security.capability", FCAPS)
    before = os.stat(out)
    if user == "root":
        expected = WRITERS[writer](out, folder)
    else:
        expected = PCX if writer.startswith("pack") else ICN
        run = as_nobody(nobody_copy, ["-c", WRITE_AS_NOBODY, writer, str(out), str(folder)])
        assert run.returncode == 0, run.stdout + run.stderr
    after = os.stat(out)
    assert out.read_bytes() == expected
    assert (after.st_ino == before.st_ino) == (placement == "in place")
    assert (after.st_uid, after.st_gid) == (uid, gid)
    if mode_after is not None:
        assert stat.S_IMODE(after.st_mode) == mode_after
    if caps:
        assert xattr(out, "security.capability") is None
    assert_nothing_else(folder, "out.x")


def test_the_table_as_nobody(nobody_copy):
    """The whole table once more as `nobody` (with one more group, so that
    a group can be kept), but for what only root can arrange."""
    deselect = []
    for name in ["test_the_table_as_nobody"] + ROOT_ONLY:
        deselect += ["--deselect", "test_outputs.py::" + name]
    run = as_nobody(nobody_copy, ["-m", "pytest", "-q", "-p", "no:cacheprovider", "-rs",
                                  "test_outputs.py", *deselect],
                    groups="--groups=100", timeout=600)
    summary = run.stdout.strip().splitlines()[-1] if run.stdout.strip() else ""
    print("as nobody:", summary)
    assert run.returncode == 0, run.stdout + run.stderr
    assert " passed" in summary, summary
    for word in ("failed", "skipped", "error"):
        assert word not in summary, summary
