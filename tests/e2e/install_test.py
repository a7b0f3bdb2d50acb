#!/usr/bin/env python3
"""Installs the build into a temporary prefix and checks the installation:
the files are where they belong, the installed tqdump finds the installed
reader and plug-in directory by itself, and a small consumer builds and runs
against it both through find_package(tqtext) and through pkg-config.

Paths come from the environment: TQ_BINARY_DIR (the build to install),
TQ_SOURCE_DIR, TQ_CMAKE, TQ_CC with TQ_CFLAGS, and TQ_TOOLCHAIN (the build's
toolchain file, if any, so that a 32-bit build gets a 32-bit consumer).
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BINARY = os.environ["TQ_BINARY_DIR"]
SOURCE = os.environ["TQ_SOURCE_DIR"]
CMAKE = os.environ.get("TQ_CMAKE", "cmake")
CC = os.environ.get("TQ_CC", "cc")
CFLAGS = os.environ.get("TQ_CFLAGS", "").split()
TOOLCHAIN = os.environ.get("TQ_TOOLCHAIN", "")
CONSUMER = os.path.join(SOURCE, "tests", "e2e", "consumer")
TEXT_CONSUMER = os.path.join(SOURCE, "tests", "e2e", "text_consumer")


# Run with the loader's own search path only.
NO_LIBRARY_PATH = {"LD_LIBRARY_PATH": None}


def run(*command, env=None):
    full_env = dict(os.environ)
    for name, value in (env or {}).items():
        if value is None:
            full_env.pop(name, None)
        else:
            full_env[name] = value
    result = subprocess.run([str(c) for c in command], capture_output=True, env=full_env,
                            timeout=300)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} failed ({result.returncode}):\n"
                             f"{result.stdout.decode()}{result.stderr.decode()}")
    return result


class TestInstall(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.prefix = os.path.join(cls.tmp, "prefix")
        run(CMAKE, "--install", BINARY, "--prefix", cls.prefix)
        [cls.libdir] = [os.path.dirname(p) for p in
                        glob.glob(os.path.join(cls.prefix, "lib*", "**", "libtqtext.so"),
                                  recursive=True)]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_files(self):
        for header in ["tqtext.h", "host.h", "tokens.h", "platform.h"]:
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, "include", "tq", header)))
        self.assertTrue(os.path.islink(os.path.join(self.libdir, "libtqtext.so")))
        self.assertTrue(os.path.isfile(os.path.join(self.libdir, "libtqtext.so.1")))
        self.assertTrue(os.path.isfile(os.path.join(self.libdir, "cmake", "tqtext",
                                                    "tqtextConfig.cmake")))
        self.assertTrue(os.path.isfile(os.path.join(self.libdir, "pkgconfig", "tqtext.pc")))
        self.assertTrue(os.access(os.path.join(self.prefix, "bin", "tqdump"), os.X_OK))
        self.assertTrue(os.path.isdir(os.path.join(self.libdir, "plugins")))
        # The manual page and the bash completion, where bash-completion looks.
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "share", "man", "man1",
                                                    "tqdump.1")))
        completion = os.path.join(self.prefix, "share", "bash-completion", "completions",
                                  "tqdump")
        self.assertIn("complete -o filenames -F _tqdump tqdump", open(completion).read())
        # Nothing of the tests, the static libraries or GoogleTest.
        self.assertEqual(glob.glob(os.path.join(self.prefix, "**", "*gtest*"), recursive=True), [])
        self.assertEqual(glob.glob(os.path.join(self.prefix, "**", "*.a"), recursive=True), [])

    def test_installed_tqdump_finds_its_reader_and_plugins(self):
        tqdump = os.path.join(self.prefix, "bin", "tqdump")
        version = run(tqdump, "--version").stdout.decode().splitlines()
        self.assertEqual(version[1], "reader library: " +
                         os.path.join(self.libdir, "libtqtext.so.1"))
        self.assertEqual(version[2], "plug-in directory: " + os.path.join(self.libdir, "plugins"))
        sample = os.path.join(SOURCE, "examples", "windows-1252.txt")
        result = run(tqdump, "--format", "json", sample)
        self.assertIn(b'"errors":[]', result.stdout)
        # A build with the plug-in installs it where the installed tqdump
        # looks by default.
        if os.path.exists(os.path.join(BINARY, "lib", "plugins", "libzplangdetect.so")):
            installed = os.path.join(self.libdir, "plugins", "libzplangdetect.so")
            self.assertTrue(os.path.isfile(installed))
            self.assertIn(f'"path":"{installed}","loaded":true'.encode(), result.stdout)

    def test_consumer_through_cmake(self):
        build = os.path.join(self.tmp, "cmake-consumer")
        configure = [CMAKE, "-S", CONSUMER, "-B", build, "-DCMAKE_PREFIX_PATH=" + self.prefix,
                     "-DCMAKE_C_COMPILER=" + CC, "-DCMAKE_BUILD_TYPE=Release"]
        if TOOLCHAIN:
            configure.append("-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN)
        run(*configure)
        run(CMAKE, "--build", build)
        result = run(os.path.join(build, "consumer"))
        self.assertIn(b"consumer: converted", result.stdout)

    def test_consumer_through_pkg_config(self):
        env = {"PKG_CONFIG_PATH": os.path.join(self.libdir, "pkgconfig")}
        flags = run("pkg-config", "--cflags", "--libs", "tqtext", env=env).stdout.decode().split()
        self.assertIn("-ltqtext", flags)
        program = os.path.join(self.tmp, "pkg-config-consumer")
        run(CC, *CFLAGS, "-std=c99", "-Wall", "-Werror", os.path.join(CONSUMER, "consumer.c"),
            "-o", program, *flags)
        # The run path comes from pkg-config: no LD_LIBRARY_PATH needed.
        result = run(program, env=NO_LIBRARY_PATH)
        self.assertIn(b"consumer: converted", result.stdout)

    def test_text_api_consumer(self):
        """The text API beside the reader: header, library, the CMake
        component "text" and the pkg-config entry tqtext_text; the installed
        library finds the installed reader by itself."""
        if not glob.glob(os.path.join(BINARY, "lib", "libtqtext_text.so*")):
            self.skipTest("this build has no text API")
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "include", "tq",
                                                    "tqtext_text.h")))
        self.assertTrue(os.path.isfile(os.path.join(self.libdir, "libtqtext_text.so.1")))
        sample = os.path.join(SOURCE, "examples", "utf-8.txt")
        expected = run(os.path.join(self.prefix, "bin", "tqdump"), "--format", "text",
                       sample).stdout
        build = os.path.join(self.tmp, "text-consumer")
        configure = [CMAKE, "-S", TEXT_CONSUMER, "-B", build,
                     "-DCMAKE_PREFIX_PATH=" + self.prefix, "-DCMAKE_C_COMPILER=" + CC,
                     "-DCMAKE_BUILD_TYPE=Release"]
        if TOOLCHAIN:
            configure.append("-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN)
        run(*configure)
        run(CMAKE, "--build", build)
        result = run(os.path.join(build, "text_consumer"), sample)
        self.assertEqual(result.stdout, expected)
        self.assertEqual(result.stderr, b"53 UTF-8 utf-8\n")
        env = {"PKG_CONFIG_PATH": os.path.join(self.libdir, "pkgconfig")}
        flags = run("pkg-config", "--cflags", "--libs", "tqtext_text",
                    env=env).stdout.decode().split()
        self.assertIn("-ltqtext_text", flags)
        program = os.path.join(self.tmp, "pkg-config-text-consumer")
        run(CC, *CFLAGS, "-std=c99", "-Wall", "-Werror",
            os.path.join(TEXT_CONSUMER, "text_consumer.c"), "-o", program, *flags)
        self.assertEqual(run(program, sample, env=NO_LIBRARY_PATH).stdout, expected)

    def test_readme_quick_start(self):
        """The README's quick start, CLI and C, line by line against this
        installation in place of /opt/tqtext, from a folder that sees the
        tree's examples/ and tests/. Each part is five lines."""
        if not glob.glob(os.path.join(BINARY, "lib", "libtqtext_text.so*")):
            self.skipTest("this build has no text API")
        blocks, heights = quick_start_blocks()
        self.assertEqual(heights[1:], [5, 5, 5, 5])
        [export] = [line for line in blocks[0] if line.startswith("export ")]
        work = os.path.join(self.tmp, "quick-start")
        os.mkdir(work)
        for folder in ["examples", "tests"]:
            os.symlink(os.path.join(SOURCE, folder), os.path.join(work, folder))
        env = {"LD_LIBRARY_PATH": None, "MANPAGER": "cat", "MANWIDTH": "80",
               "CC": None, "PKG_CONFIG_PATH": None}
        outputs = []
        for line in blocks[1] + blocks[2]:
            command = export.replace("/opt/tqtext", self.prefix) + "\n" + line
            if CC != "cc":
                command = f"cc() {{ {CC} {' '.join(CFLAGS)} \"$@\"; }}\n" + command
            result = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=work,
                                    capture_output=True, timeout=120,
                                    env={k: v for k, v in {**os.environ, **env}.items()
                                         if v is not None})
            self.assertEqual(result.returncode, 0, f"{line}\n{result.stderr.decode()}")
            outputs.append(result.stdout.decode())
        cli, c = outputs[:5], outputs[5:]
        self.assertIn("examples/utf-8.txt\t53\tUTF-8\tutf-8\t", cli[0])
        self.assertEqual(cli[3].strip(), str(len(glob.glob(os.path.join(SOURCE, "examples",
                                                                        "*.txt")))))
        self.assertIn("--buffer-size", cli[4])
        with open(os.path.join(SOURCE, "examples", "utf-8.txt"), "rb") as f:
            self.assertEqual(c[1].encode(), f.read())
        self.assertIn("Four-byte Unicode", c[2])
        self.assertEqual(c[3], "exit status 1\n")


def quick_start_blocks():
    """The shell blocks of the README's quick start as commands (a line that
    ends in a backslash joined with the next), and each block's lines."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    section = readme.split("\n## Quick start\n", 1)[1].split("\n## ", 1)[0]
    blocks, heights = [], []
    for block in section.split("```sh\n")[1:]:
        text = block.split("```", 1)[0]
        heights.append(len(text.splitlines()))
        blocks.append(text.replace("\\\n", "").splitlines())
    return blocks, heights


if __name__ == "__main__":
    unittest.main(verbosity=2)
