"""End-to-end harness: runs the real executable in a fresh temporary directory.

The executable is copied into the directory (the program finds its own files
beside itself). NORVO_EXE names the test build of the program (norvo-test:
the shipped sources and one that fixes the clock at the moment that
NORVO_TEST_CLOCK names, which every run sets unless told otherwise);
NORVO_EXE_SHIPPED names the shipped norvo, for the suites that check the
program itself. For the Win32 build they name norvo-test.exe and norvo.exe,
and NORVO_WRAPPER is "wine". Console text arrives on standard error, reports
on standard output; both are compared as CP866 bytes.
"""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

FIXED_CLOCK = "2026-03-05 09:07:04"


def cp(text):
    """A system text as the CP866 bytes the program writes."""
    return text.encode("cp866")


def exe_for(profile="win32"):
    var = {"win32": "NORVO_EXE", "dpmi16": "NORVO_EXE_DPMI16", "dpmi32": "NORVO_EXE_DPMI32",
           "shipped": "NORVO_EXE_SHIPPED"}[profile]
    return os.environ.get(var)


def on_wine():
    return bool(os.environ.get("NORVO_WRAPPER"))


class Result:
    def __init__(self, proc):
        self.rc = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr  # the console

    @property
    def console(self):
        return self.err

    def __repr__(self):
        return f"rc={self.rc}\n--- console\n{self.err.decode('cp866', 'replace')}\n--- stdout\n{self.out.decode('cp866', 'replace')}"


class Sandbox:
    """A temporary directory holding a copy of the executable."""

    def __init__(self, profile="win32"):
        src = exe_for(profile)
        if not src:
            raise unittest.SkipTest(f"no executable for profile {profile}")
        self.tmp = tempfile.TemporaryDirectory(prefix="norvo-e2e-")
        self.dir = Path(self.tmp.name)
        self.exe_name = "norvo.exe" if src.lower().endswith(".exe") else "norvo"
        shutil.copy2(src, self.dir / self.exe_name)

    def close(self):
        self.tmp.cleanup()

    def path(self, rel):
        return self.dir / rel

    def write(self, rel, data, mtime=None):
        """Writes bytes (str is encoded as CP866); mtime in seconds since 1970."""
        p = self.dir / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(data, str):
            data = data.encode("cp866")
        p.write_bytes(data)
        if mtime is not None:
            os.utime(p, (mtime, mtime))
        return p

    def read(self, rel):
        return (self.dir / rel).read_bytes()

    def exists(self, rel):
        return (self.dir / rel).exists()

    def touch_later(self, rel, seconds=4):
        """Moves a file's time forward (packed DOS times have 2-second steps)."""
        p = self.dir / rel
        st = p.stat()
        os.utime(p, (st.st_atime + seconds, st.st_mtime + seconds))

    def _command(self, args, clock, env):
        cmd = [str(self.dir / self.exe_name), *args]
        wrapper = os.environ.get("NORVO_WRAPPER")
        if wrapper:
            cmd = wrapper.split() + cmd
        e = dict(os.environ)
        e.pop("NORVO_TEST_CLOCK", None)
        if clock:
            e["NORVO_TEST_CLOCK"] = clock
        e.setdefault("WINEDEBUG", "-all")
        e["LANG"] = "C"
        e["LC_ALL"] = "C"
        if env:
            e.update(env)
        return cmd, e

    def run(self, *args, clock=FIXED_CLOCK, env=None, cwd=None, timeout=120):
        cmd, e = self._command(args, clock, env)
        proc = subprocess.run(cmd, cwd=str(cwd or self.dir), env=e, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return Result(proc)

    def start(self, *args, clock=FIXED_CLOCK, env=None, output=True):
        """Starts a run without waiting for it (for runs alongside other
        processes, or killed); finish() waits for it and gives its Result.
        Without output, its console and output go nowhere."""
        cmd, e = self._command(args, clock, env)
        pipe = subprocess.PIPE if output else subprocess.DEVNULL
        return Started(subprocess.Popen(cmd, cwd=str(self.dir), env=e, stdin=subprocess.DEVNULL,
                                        stdout=pipe, stderr=pipe))


class Started:
    """A run of the program under way (Sandbox.start)."""

    def __init__(self, proc):
        self.proc = proc

    def finish(self, timeout=120):
        out, err = self.proc.communicate(timeout=timeout)
        self.proc.stdout, self.proc.stderr = out or b"", err or b""
        return Result(self.proc)


class NorvoTestCase(unittest.TestCase):
    profile = "win32"

    def setUp(self):
        self.box = Sandbox(self.profile)
        self.addCleanup(self.box.close)

    def assertBytes(self, actual, expected, msg=None):
        if actual != expected:
            self.fail((msg or "bytes differ") + "\n--- expected\n" + repr(expected) + "\n--- actual\n" + repr(actual))


def main():
    unittest.main(verbosity=2)
