#!/usr/bin/env python3
"""Makes tqdump's manual page and its bash completion from `tqdump --help`,
so that both say what the program takes and nothing else.

Usage: tqdump_help_docs.py TQDUMP VERSION MAN_PAGE COMPLETION

The help is read as tqdump writes it: usage lines, a paragraph, sections
headed "Name:" whose option lines begin with two spaces and "-" (a value
named in capitals after the option; the description at column 26, on the
same line or the next), then closing paragraphs ("Exit status: ..." among
them). Run as a module, `parse_help(text)` gives the parts to tests.
"""
import re
import subprocess
import sys

OPTION = re.compile(r"^  ((?:-[A-Za-z], )?--[a-z][a-z-]*)(?: ([A-Z][A-Z|]*))?(?:\s{2,}(.*))?$")


def parse_help(text):
    """(usage lines, description, [(section, [(names, value, description)])],
    [closing paragraphs])."""
    paragraphs = text.rstrip("\n").split("\n\n")
    usage = [line.split(None, 1)[1] if i == 0 else line.strip()
             for i, line in enumerate(paragraphs[0].splitlines())]
    description = " ".join(paragraphs[1].split())
    sections, closing = [], []
    for paragraph in paragraphs[2:]:
        lines = paragraph.splitlines()
        if re.fullmatch(r"[A-Z][a-z]+:", lines[0]):
            options = []
            for line in lines[1:]:
                match = OPTION.match(line)
                if match:
                    names = [n.strip() for n in match.group(1).split(",")]
                    options.append([names, match.group(2), match.group(3) or ""])
                elif options and line.startswith(" " * 25):
                    options[-1][2] = (options[-1][2] + " " + line.strip()).strip()
                else:
                    raise ValueError(f"help line not understood: {line!r}")
            sections.append((lines[0][:-1], [tuple(o) for o in options]))
        else:
            closing.append(" ".join(paragraph.split()))
    return usage, description, sections, closing


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def man_page(help_text, version):
    usage, description, sections, closing = parse_help(help_text)
    out = [f'.TH TQDUMP 1 "" "tqdump {version}" "User Commands"', ".SH NAME",
           "tqdump \\- show what the tqtext reader makes of plain\\-text documents",
           ".SH SYNOPSIS"]
    for i, line in enumerate(usage):
        if i:
            out.append(".br")
        command, _, rest = line.partition(" ")
        out.append(f".B {command}\n{roff(rest)}")
    out += [".SH DESCRIPTION", roff(description), ".SH OPTIONS"]
    for section, options in sections:
        out.append(f".SS {section}")
        for names, value, text in options:
            head = ", ".join(f"\\fB{roff(n)}\\fR" for n in names)
            if value:
                head += f" \\fI{roff(value)}\\fR"
            out += [".TP", head, roff(text)]
    notes = [p for p in closing if not p.startswith("Exit status:")]
    status = [p for p in closing if p.startswith("Exit status:")]
    if notes:
        out.append(".SH NOTES")
        for i, paragraph in enumerate(notes):
            if i:
                out.append(".PP")
            out.append(roff(paragraph))
    for paragraph in status:
        out += [".SH EXIT STATUS", roff(paragraph[len("Exit status:"):].strip())]
    return "\n".join(out) + "\n"


def completion(help_text, charsets):
    _, _, sections, _ = parse_help(help_text)
    words, valued = [], []
    for _, options in sections:
        for names, value, _ in options:
            words += names
            if value:
                valued += names
    formats = "records raw text json"
    return f"""# bash completion for tqdump, made from its --help
_tqdump() {{
  local cur prev
  COMPREPLY=()
  cur=${{COMP_WORDS[COMP_CWORD]}}
  prev=${{COMP_WORDS[COMP_CWORD-1]}}
  case $prev in
    --format) COMPREPLY=($(compgen -W '{formats}' -- "$cur")); return ;;
    --default-charset)
      # Names in any case, as tqdump takes them.
      local name
      for name in {" ".join(charsets)}; do
        [[ ${{name,,}} == "${{cur,,}}"* ]] && COMPREPLY+=("$name")
      done
      return ;;
    --library) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --plugin-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    {"|".join(v for v in valued if v not in ("--format", "--default-charset", "--library", "--plugin-dir"))}) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '{" ".join(words)}' -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}}
complete -o filenames -F _tqdump tqdump
"""


def main():
    tqdump, version, man_path, completion_path = sys.argv[1:]
    help_text = subprocess.run([tqdump, "--help"], capture_output=True, check=True,
                               text=True).stdout
    listed = subprocess.run([tqdump, "--list-charsets"], capture_output=True, check=True,
                            text=True).stdout
    charsets = [line.split("\t")[1] for line in listed.splitlines() if "\t" in line]
    with open(man_path, "w", encoding="utf-8") as f:
        f.write(man_page(help_text, version))
    with open(completion_path, "w", encoding="utf-8") as f:
        f.write(completion(help_text, charsets))


if __name__ == "__main__":
    main()
