"""Outputs by name from Python: written by the rules the programs follow
for theirs, a table of cases for each way the module writes a path.

Run as root, the table is run once more as `nobody` (setpriv), from a copy
of the module and of this file that `nobody` may read. Under CI=true a
missing privilege or tool is a failure, never a skip."""

import os
import pathlib
import shutil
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
    rasttools.crop(str(src), output=str(out))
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


SPELLINGS = {
    "the same name": lambda folder, src: src,
    "another spelling": lambda folder, src: folder / "." / ".." / folder.name / src.name,
    "a symbolic link to it": lambda folder, src: (
        os.symlink(src.name, folder / "link.x"), folder / "link.x")[1],
    "a hard link to it": lambda folder, src: (
        os.link(src, folder / "link.x"), folder / "link.x")[1],
}


@pytest.mark.parametrize("spelling", SPELLINGS)
@pytest.mark.parametrize("call", ["pack", "crop"])
def test_an_output_that_is_the_input_is_refused(tmp_path, call, spelling):
    src = tmp_path / "input.x"
    data = ICN if call == "pack" else PCX
    src.write_bytes(data)
    os.chmod(src, 0o640)
    before = os.stat(src)
    out = SPELLINGS[spelling](tmp_path, src)
    with pytest.raises(rasttools.Error) as raised:
        getattr(rasttools, call)(src, output=out)
    assert str(raised.value) == "input and output are the same file"
    assert raised.value.status is None
    after = os.stat(src)
    assert src.read_bytes() == data
    assert (after.st_ino, after.st_mode, after.st_mtime_ns) == (
        before.st_ino, before.st_mode, before.st_mtime_ns)
    assert_nothing_else(tmp_path, *{"input.x", pathlib.Path(out).name})


BAD_PCX = bytes([10, 5, 0, 1]) + bytes(124)  # encoding byte 0: not run-length
BAD_ICN = bytes([1, 0, 1, 0, 0, 0, 1, 0, 0])  # a header of width 0

FAILURES = {
    "crop of a PCX file that is not run-length, from bytes":
        lambda out, folder: rasttools.crop(BAD_PCX, output=out),
    "the same, from a path": lambda out, folder: (
        (folder / "input.pcx").write_bytes(BAD_PCX),
        rasttools.crop(folder / "input.pcx", output=out)),
    "pack of a bitmap of width 0, from bytes":
        lambda out, folder: rasttools.pack(BAD_ICN, output=out),
    "the same, from a path": lambda out, folder: (
        (folder / "input.icn").write_bytes(BAD_ICN),
        rasttools.pack(folder / "input.icn", output=out)),
    "a folder as the input": lambda out, folder: (
        (folder / "input.pcx").mkdir(), rasttools.crop(folder / "input.pcx", output=out)),
}


@pytest.mark.parametrize("failure", FAILURES)
def test_a_failed_run_leaves_the_old_output_and_no_temporary_file(tmp_path, failure):
    out = tmp_path / "out.x"
    out.write_bytes(b"precious")
    os.chmod(out, 0o604)
    before = os.stat(out)
    with pytest.raises(rasttools.Error):
        FAILURES[failure](out, tmp_path)
    after = os.stat(out)
    assert out.read_bytes() == b"precious"
    assert (after.st_ino, after.st_mode) == (before.st_ino, before.st_mode)
    assert_nothing_else(tmp_path, "out.x")


@pytest.mark.parametrize("writer", WRITERS)
def test_an_output_that_cannot_be_opened_raises_oserror(tmp_path, writer):
    with pytest.raises(FileNotFoundError) as missing:
        WRITERS[writer](tmp_path / "no such folder" / "out.x", tmp_path)
    assert missing.value.filename is not None
    assert pathlib.Path(missing.value.filename).name == "out.x"
    (tmp_path / "folder").mkdir()
    with pytest.raises(IsADirectoryError):
        WRITERS[writer](tmp_path / "folder", tmp_path)
    assert_nothing_else(tmp_path, "folder")


# ----------------------------------------------------------- as nobody


def test_the_table_as_nobody():
    """The whole table once more as `nobody` (with one more group, so that
    a group can be kept), from copies that `nobody` may read."""
    need(ROOT, "running the table as nobody needs root")
    need(shutil.which("setpriv") is not None, "setpriv (util-linux) is missing")
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    folder = tempfile.mkdtemp(prefix="rasttools-nobody-")
    try:
        os.chmod(folder, 0o755)
        shutil.copytree(os.path.dirname(rasttools.__file__), os.path.join(folder, "rasttools"))
        shutil.copy(__file__, os.path.join(folder, "test_outputs.py"))
        shutil.copy(SAMPLE, os.path.join(folder, "sample.icn"))
        for base, dirs, files in os.walk(folder):
            for name in dirs + files:
                os.chmod(os.path.join(base, name), 0o755)
        env = dict(os.environ, PYTHONPATH=folder, RAST_SAMPLE=os.path.join(folder, "sample.icn"), HOME=folder)
        run = subprocess.run(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--groups=100", "--",
             python, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-rs",
             "test_outputs.py", "--deselect", "test_outputs.py::test_the_table_as_nobody"],
            cwd=folder, env=env, capture_output=True, text=True, timeout=600)
    finally:
        shutil.rmtree(folder)
    summary = run.stdout.strip().splitlines()[-1] if run.stdout.strip() else ""
    print("as nobody:", summary)
    assert run.returncode == 0, run.stdout + run.stderr
    assert " passed" in summary, summary
    for word in ("failed", "skipped", "error"):
        assert word not in summary, summary
