#!/usr/bin/env python3
"""Runs one Java test program of the vektest package against libvekjni.so.

The program runs as `java -Xcheck:jni -Djava.library.path=<libdir> -cp <classes> <class>`.
The test fails on a non-zero exit, or on any "WARNING in native method" or "FATAL ERROR in
native method" line in its output.

Before the run this lays the test's site in a scratch directory: a gateway configuration
directory (vekweb.ini, cache and log directories, the CGI program beside it for comparisons),
and, as asked with --setup, the sample archive, the serving program over it, or the odd
configurations of the initialize cases. The gateway reads its locale from the fixed
/opt/varnel/www/locale: in a private mount namespace (where the host allows one) that path is
the build tree's locale, or a locale without conversion tables; otherwise the build tree's
locale is laid there for the length of the test.

With --asan the library is built under AddressSanitizer: its runtime is preloaded into the
virtual machine (which handles SIGSEGV itself, hence handle_segv=0) and LeakSanitizer runs at
exit with the virtual machine's own libraries suppressed.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

USER = "reader"
PASSWORD = "Vk-2026a"
LATIN_PASSWORD = b"P\xe9-2026"
LOCALE = "/opt/varnel/www/locale"
BAD_LINES = ("WARNING in native method", "FATAL ERROR in native method")


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def ini(top, extra=""):
    return (
        "[configuration]\n"
        "Codepage=819\n"
        "Language=ENU\n"
        f"CacheDir={top}/cache\n"
        "CacheDocs=1\n"
        "ImageDir=/images/\n"
        "\n[debug]\n"
        "Log=1\n"
        f"LogDir={top}/log\n"
        "\n[security]\n"
        f"CookieKeyFile={top}/keys/cookie.key\n" + extra
    )


def lay_site(args, top, props):
    for d in ("cache", "log", "keys", "cfg", "noini", "nocat"):
        os.mkdir(os.path.join(top, d), 0o700)
    write(os.path.join(top, "keys/cookie.key"), "9f" * 32 + "\n")
    os.chmod(os.path.join(top, "keys/cookie.key"), 0o600)
    extra = ""
    if "archive" in args.setup or "latin" in args.setup:
        archive = os.path.join(top, "archive")
        # "latin": the password holds a character beyond ASCII, stored as its ISO 8859-1
        # byte (the archive's code page 819); the test program knows it as "P\u00e9-2026".
        password = LATIN_PASSWORD if "latin" in args.setup else PASSWORD.encode()
        subprocess.run([args.vekarchive.encode(), archive.encode(), USER.encode(), password],
                       check=True, stdout=subprocess.DEVNULL)
        extra = f"\n[@SRV@_archive]\nPROTOCOL=1\nDIRECTORY={archive}\n"
        props["vek.archive"] = archive
        props["vek.user"] = USER
        props["vek.password"] = PASSWORD
    write(os.path.join(top, "cfg/vekweb.ini"), ini(top, extra))
    # The catalogue of a language that is not installed.
    write(os.path.join(top, "nocat/vekweb.ini"), ini(top).replace("Language=ENU", "Language=XYZ"))
    # The CGI program beside the configuration: it reads the vekweb.ini of its own directory.
    os.symlink(args.vekweb, os.path.join(top, "cfg/vekweb"))
    props["vek.top"] = top
    props["vek.cfg"] = os.path.join(top, "cfg")
    props["vek.noini"] = os.path.join(top, "noini")
    props["vek.nocat"] = os.path.join(top, "nocat")
    props["vek.log"] = os.path.join(top, "log/vekweb.log")
    props["vek.cache"] = os.path.join(top, "cache")


def locale_dir(args, top):
    if "no-tables" not in args.setup:
        return args.locale
    # The catalogue without the code-page engine's tables: the engine cannot start.
    bare = os.path.join(top, "locale-bare")
    os.mkdir(bare)
    for entry in os.listdir(args.locale):
        src = os.path.join(args.locale, entry)
        if os.path.isdir(src) and entry != "uconvtab":
            shutil.copytree(src, os.path.join(bare, entry))
    return bare


def start_server(args, top, props):
    env = dict(os.environ, XQLOCPATH=args.locale)
    proc = subprocess.Popen([args.vekserve, "0", os.path.join(top, "archive")], env=env,
                            stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if not line.startswith("listening 127.0.0.1:"):
        proc.kill()
        proc.wait()
        sys.exit(f"the serving program did not start: {line!r}")
    props["vek.port"] = line.strip().rsplit(":", 1)[1]
    props["vek.serverpid"] = str(proc.pid)
    return proc


def namespace_works():
    try:
        r = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return r.returncode == 0
    except OSError:
        return False


class LaidLocale:
    """The build tree's locale at the fixed path, and whatever of it this made removed."""

    def __init__(self, target):
        self.made = []
        for d in ("/opt/varnel", "/opt/varnel/www"):
            if not os.path.isdir(d):
                os.mkdir(d, 0o755)
                self.made.insert(0, d)
        if not os.path.lexists(LOCALE):
            os.symlink(target, LOCALE)
            self.made.insert(0, LOCALE)

    def remove(self):
        for p in self.made:
            if os.path.islink(p):
                os.unlink(p)
            else:
                try:
                    os.rmdir(p)
                except OSError:
                    pass


def asan_env(env, top):
    runtime = subprocess.run(["gcc", "-print-file-name=libasan.so"], capture_output=True,
                             text=True).stdout.strip()
    supp = os.path.join(top, "lsan.supp")
    # The virtual machine's own libraries, and OpenSSL's per-thread random generators (held
    # from thread-local storage, which the scan leaves out, see below).
    write(supp, "".join(f"leak:{lib}\n" for lib in (
        "libjvm.so", "libjli.so", "libjava.so", "libzip.so", "libnio.so", "libnet.so",
        "libverify.so", "libjimage.so", "libc.so", "ld-linux", "libcrypto.so")))
    env["LD_PRELOAD"] = runtime
    env["ASAN_OPTIONS"] = ("handle_segv=0:detect_leaks=1:abort_on_error=0:exitcode=23:"
                           "allow_user_segv_handler=1:detect_stack_use_after_return=0:"
                           "fast_unwind_on_malloc=0")
    extra = os.environ.get("LSAN_OPTIONS")
    # The virtual machine's thread-local areas are not readable to the leak checker's scan
    # (it stops on a fault there), and the library keeps no heap block reachable only from
    # thread-local storage: they are left out of the roots.
    env["LSAN_OPTIONS"] = f"suppressions={supp}:print_suppressions=0:use_tls=0" + (
        ":" + extra if extra else "")
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--java", required=True)
    p.add_argument("--libdir", required=True)
    p.add_argument("--classes", required=True)
    p.add_argument("--locale", required=True)
    p.add_argument("--vekweb", required=True)
    p.add_argument("--vekarchive", required=True)
    p.add_argument("--vekserve", required=True)
    p.add_argument("--setup", action="append", default=[],
                   choices=["archive", "latin", "serve", "no-tables"])
    p.add_argument("--asan", action="store_true")
    p.add_argument("cls")
    p.add_argument("args", nargs="*")
    args = p.parse_args()

    top = tempfile.mkdtemp(prefix="vekjni_")
    os.chmod(top, 0o700)
    server = None
    laid = None
    try:
        props = {}
        lay_site(args, top, props)
        if "serve" in args.setup:
            server = start_server(args, top, props)
            # The gateway's own requests reach the serving program as the server "served".
            with open(os.path.join(top, "cfg/vekweb.ini"), "a", encoding="utf-8") as f:
                f.write(f"\n[@SRV@_served]\nHOST=127.0.0.1\nPORT={props['vek.port']}\n"
                        "PROTOCOL=0\n")
        locale = locale_dir(args, top)
        cmd = [args.java, "-Xcheck:jni", f"-Djava.library.path={args.libdir}",
               "-cp", args.classes]
        cmd += [f"-D{k}={v}" for k, v in sorted(props.items())]
        cmd += [args.cls] + args.args
        env = dict(os.environ)
        if args.asan:
            asan_env(env, top)
        if namespace_works():
            script = ('mount -t tmpfs -o mode=755 tmpfs /opt && mkdir -p /opt/varnel/www && '
                      'ln -s "$0" /opt/varnel/www/locale && exec "$@"')
            cmd = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                   locale] + cmd
        elif "no-tables" in args.setup:
            print("no private mount namespace: the locale without tables cannot be laid")
            return 77
        else:
            laid = LaidLocale(locale)
        r = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, errors="replace", timeout=280)
        sys.stdout.write(r.stdout)
        bad = [line for line in r.stdout.splitlines() if any(b in line for b in BAD_LINES)]
        if bad:
            print("JNI check reported:\n" + "\n".join(bad))
            return 1
        if r.returncode != 0:
            print(f"exit status {r.returncode}")
            return 1
        return 0
    finally:
        if server is not None:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        if laid is not None:
            laid.remove()
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
