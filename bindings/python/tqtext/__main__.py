"""python3 -m tqtext detect|convert FILE... : the package from the shell.

``detect`` prints one line per file, as ``tqdump --detect`` does (and with
``--json`` its JSON object):
``FILE<TAB>code<TAB>name<TAB>step<TAB>content<TAB>iana`` ("-" for what the
library does not say).
``convert`` writes each file's text, UTF-8, to standard output. ``-`` is
standard input. A file that fails is one line on stderr and the others go
on; the exit status is 0 when every file succeeded, 1 when one failed (or
the output could not be written), 2 for a bad command line.
"""
import argparse
import errno
import json
import os
import sys
from typing import List, Optional

import tqtext

PROG = "tqtext"


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="python3 -m tqtext", description=(
        "Detect the encoding of documents, or convert them to UTF-8 text, through the tqtext "
        "reader."))
    parser.add_argument("-V", "--version", action="version",
                        version=f"tqtext {tqtext.__version__}")
    commands = parser.add_subparsers(dest="command", metavar="detect|convert", required=True)
    for name, text in (("detect", "what detection decides, one line per file"),
                       ("convert", "each file's text, as UTF-8, to standard output")):
        command = commands.add_parser(name, help=text, description=text)
        command.add_argument("files", nargs="+", metavar="FILE", help="a file; - for stdin")
        command.add_argument("--encoding", metavar="NAME",
                             help="force the charset (any name Python's codecs or iconv "
                                  "know, or a CharsetCode); detection is not asked")
        command.add_argument("--default-charset", metavar="N|NAME",
                             help="the charset when detection finds none (default 1252)")
        command.add_argument("--no-detect", action="store_true", help="skip detection")
        command.add_argument("--no-lang-detect", action="store_true",
                             help="never ask the charset-detection plug-in")
        if name == "detect":
            command.add_argument("--json", action="store_true", help="one JSON object per file")
        else:
            command.add_argument("--errors", choices=("replace", "strict", "ignore"),
                                 default="replace",
                                 help="bytes that do not decode: U+FFFD (replace, the "
                                      "default), a failure (strict) or dropped (ignore)")
    return parser


def _charset(value: str):
    return int(value) if value.isdigit() else value


def _options(args: argparse.Namespace) -> dict:
    options = {}
    if args.encoding is not None:
        options["encoding"] = _charset(args.encoding)
    if args.default_charset is not None:
        options["default_charset"] = _charset(args.default_charset)
    if args.no_detect:
        options["detect"] = False
    if args.no_lang_detect:
        options["lang_detect"] = False
    if getattr(args, "errors", "replace") != "replace":
        options["errors"] = args.errors
    return options


def _line(path: str, d: tqtext.Detection) -> str:
    return "\t".join([path, str(d.code), d.name or "-", d.step, d.content or "-", d.iana or "-"])


def _json(path: str, d: tqtext.Detection) -> str:
    # tqdump --detect --format json's object.
    return json.dumps({"file": path, "detect": d.detected,
                       "charset": {"code": d.code, "name": d.name, "iana": d.iana,
                                   "decidedBy": d.step},
                       "content": d.content}, ensure_ascii=False, separators=(",", ":"))


def _run(args: argparse.Namespace, out) -> int:
    options = _options(args)
    status = 0
    for path in args.files:
        source = sys.stdin.buffer if path == "-" else path
        try:
            if args.command == "detect":
                d = tqtext.detect(source, **options)
                out.write(((_json if args.json else _line)(path, d) + "\n").encode("utf-8"))
            else:
                tqtext.convert(source, out, **options)
        except tqtext.LibraryError as failure:
            print(f"{PROG}: {failure}", file=sys.stderr)
            return 1
        except (tqtext.Error, OSError) as failure:
            if isinstance(failure, OSError) and not isinstance(failure, tqtext.Error):
                raise  # the output's, not the document's
            text = str(failure)
            if not text.startswith(path + ":"):
                text = f"{path}: {text}"
            print(f"{PROG}: {text}", file=sys.stderr)
            status = 1
        out.flush()
    return status


def main(argv: Optional[List[str]] = None) -> int:
    args = _parser().parse_args(argv)
    for name in ("encoding", "default_charset"):
        value = getattr(args, name)
        if value is not None:
            try:
                tqtext.charset_code(_charset(value))
            except tqtext.LibraryError as failure:
                print(f"{PROG}: {failure}", file=sys.stderr)
                return 1
            except LookupError as failure:
                print(f"{PROG}: --{name.replace('_', '-')}: {failure}", file=sys.stderr)
                return 2
    if args.encoding is not None and args.default_charset is not None:
        print(f"{PROG}: --encoding forces the charset; --default-charset contradicts it",
              file=sys.stderr)
        return 2
    try:
        return _run(args, sys.stdout.buffer)
    except KeyboardInterrupt:
        print(f"{PROG}: interrupted", file=sys.stderr)
        return 130
    except NotImplementedError as failure:
        print(f"{PROG}: {failure}", file=sys.stderr)
        return 2
    except OSError as failure:
        if failure.errno == errno.EPIPE:
            # The reader of the output went away: nothing more to say.
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, sys.stdout.fileno())
            return 1
        print(f"{PROG}: output: {failure.strerror or failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
