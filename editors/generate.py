#!/usr/bin/env python3
"""Writes the editors' syntax files from the markup's syntax description.

    generate.py DESCRIPTION.json OUTDIR

writes OUTDIR/vim/syntax/kap.vim (Vim and Neovim) and
OUTDIR/vscode/syntaxes/kap.tmLanguage.json (the TextMate grammar of the VS
Code extension). The keywords come from the description, which the build
writes from the keyword table; what is written here is the shape of a line,
the same for every keyword of a kind.

Every line of a document is one of these, decided by the line alone and by
whether the line before it is a command that takes an argument:

  - the argument of such a command: the whole line, whatever it looks like
    (a path, in `\\include`'s marked form with its `ts:` and `te:` parts);
  - a keyword, exactly as written (no blanks, case counts), coloured by its
    kind;
  - a comment: its first character is `#`;
  - a line that only looks like a keyword (blanks around it, the case of a
    letter, one character after it): a text line that the reader shows as
    nothing, so it is marked as a problem, as `--check` marks it;
  - a text line: RTF as it stands, its control words, `\\'hh`, `\\uN`,
    control symbols and groups shown as such, a `\\'` without two
    hexadecimal digits and a single backslash at the end as problems.

Each kind of token has one name in every editor, in the table TOKENS below.
"""

import json
import os
import re
import sys

# kind: (Vim group, the Vim group it is linked to, TextMate scope)
TOKENS = {
    "preset": ("kapPreset", "Statement", "keyword.control.preset.kap"),
    "attribute": ("kapAttribute", "Type", "storage.modifier.attribute.kap"),
    "break": ("kapBreak", "Special", "keyword.operator.break.kap"),
    "file": ("kapFile", "Include", "keyword.control.import.file.kap"),
    "output": ("kapOutput", "PreProc", "keyword.other.output.kap"),
    "local": ("kapLocal", "Define", "keyword.other.local.kap"),
    "path": ("kapPath", "String", "string.unquoted.path.kap"),
    "output path": ("kapOutputPath", "Underlined", "string.unquoted.output-path.kap"),
    "prefix": ("kapPrefix", "String", "string.unquoted.prefix.kap"),
    "marker key": ("kapMarkerKey", "Keyword", "keyword.operator.marker.kap"),
    "marker": ("kapMarker", "Constant", "constant.other.marker.kap"),
    "comment": ("kapComment", "Comment", "comment.line.number-sign.kap"),
    "text": ("kapText", None, "meta.paragraph.text.kap"),
    "control word": ("kapControlWord", "Identifier", "support.function.control-word.kap"),
    "unicode": ("kapUnicode", "SpecialChar", "constant.character.escape.unicode.kap"),
    "hex": ("kapHex", "SpecialChar", "constant.character.escape.hex.kap"),
    "symbol": ("kapSymbol", "SpecialChar", "constant.character.escape.symbol.kap"),
    "group": ("kapGroup", "Delimiter", "punctuation.section.group.kap"),
    "lookalike": ("kapLookalike", "Error", "invalid.illegal.lookalike.kap"),
    "bad hex": ("kapBadHex", "Error", "invalid.illegal.hex.kap"),
    "end backslash": ("kapEndBackslash", "WarningMsg", "invalid.deprecated.end-backslash.kap"),
}

KINDS = ["preset", "attribute", "break", "file", "output", "local"]
ARGUMENT_KINDS = ["path", "marked path", "output path", "prefix"]


def vim_group(kind):
    return TOKENS[kind][0]


def scope(kind):
    return TOKENS[kind][2]


def load(path):
    with open(path, encoding="utf-8") as f:
        keywords = json.load(f)["keywords"]
    for keyword in keywords:
        if keyword["kind"] not in KINDS:
            sys.exit(f"generate.py: {keyword['text']}: unknown kind {keyword['kind']!r}")
        if keyword["argumentKind"] not in ARGUMENT_KINDS + [""]:
            sys.exit(f"generate.py: {keyword['text']}: unknown argument {keyword['argumentKind']!r}")
    return keywords


# A lookalike is a keyword with one character after it only where that
# character makes no other RTF of it: a brace or a backslash starts
# something of its own, and a letter after a keyword's last letter makes a
# longer control word (`\pard`, `\boldx`), which is taken as meant.
def lookalike_groups(keywords):
    ends_in_letter = [k["text"] for k in keywords if k["text"][-1].isalpha()]
    ends_otherwise = [k["text"] for k in keywords if not k["text"][-1].isalpha()]
    return ends_in_letter, ends_otherwise


def keyword_rows(keywords):
    """The keywords by kind and by what their argument is: one rule each."""
    rows = []
    for kind in KINDS:
        for argument in [""] + ARGUMENT_KINDS:
            texts = [k["text"] for k in keywords if k["kind"] == kind and k["argumentKind"] == argument]
            if texts:
                rows.append((kind, argument, texts))
    return rows


# ---- Vim ---------------------------------------------------------------------


def vim_literal(text):
    return "".join("\\" + c if c in "\\/.*[]~^$" else c for c in text)


def vim_alternatives(texts):
    return "\\%(" + "\\|".join(vim_literal(t) for t in sorted(texts)) + "\\)"


def vim_syntax(keywords):
    lines = [
        '" Vim syntax file',
        '" Language: KAP markup (a line-oriented markup that KAP converts to RTF)',
        '" Generated from the keyword table by editors/generate.py; do not edit.',
        "",
        'if exists("b:current_syntax")',
        "  finish",
        "endif",
        "",
        "syntax case match",
        "",
        '" Whether a line is an argument depends on every line before it (a',
        '" command\'s argument can look like a command that takes one), so the',
        '" colours are worked out from the top.',
        "syntax sync fromstart",
        "",
        '" A text line: RTF as it stands. Defined first, so that every kind of line',
        '" below, which starts at the same place, takes precedence over it.',
        "syntax match kapText /^.*$/ contains=kapControlWord,kapUnicode,kapHex,kapBadHex,kapSymbol,"
        "kapEndBackslash,kapGroup",
        "syntax match kapControlWord /\\\\[a-zA-Z]\\+\\%(-\\=[0-9]\\+\\)\\=/ contained",
        "syntax match kapUnicode /\\\\u-\\=[0-9]\\+/ contained",
        "syntax match kapHex /\\\\'[0-9a-fA-F]\\{2}/ contained",
        "syntax match kapBadHex /\\\\'\\%([0-9a-fA-F]\\{2}\\)\\@!/ contained",
        "syntax match kapSymbol /\\\\[^a-zA-Z']/ contained",
        '" A backslash that ends the line: a pair before it is a control symbol',
        '" already, matched from the left.',
        "syntax match kapEndBackslash /\\\\$/ contained",
        "syntax match kapGroup /[{}]/ contained",
        "",
    ]
    ends_in_letter, ends_otherwise = lookalike_groups(keywords)
    lines += [
        '" Lines that only look like a keyword: blanks around it, the case of a',
        '" letter, or one character after it. Text to the reader, which shows nothing.',
        "syntax match kapLookalike /\\c^[ \\t]*\\%(" + vim_alternatives(ends_in_letter) + "[^{}\\\\a-zA-Z]\\="
        + "\\|" + vim_alternatives(ends_otherwise) + "[^{}\\\\]\\=\\)[ \\t]*$/",
        "",
        "syntax match kapComment /^#.*$/",
        "",
        '" The keywords, each a whole line exactly. The argument of one that takes',
        '" it is the whole next line, tried before anything else there (nextgroup),',
        '" so it is never a command, a comment or text, whatever it looks like.',
    ]
    argument_groups = {
        "path": "kapPath",
        "marked path": "kapMarkedPath",
        "output path": "kapOutputPath",
        "prefix": "kapPrefix",
    }
    for kind, argument, texts in keyword_rows(keywords):
        line = f"syntax match {vim_group(kind)} /^{vim_alternatives(texts)}$/"
        if argument:
            line += f" nextgroup={argument_groups[argument]} skipnl"
        lines.append(line)
    lines += [
        "",
        "syntax match kapPath /^.*$/ contained",
        "syntax match kapOutputPath /^.*$/ contained",
        "syntax match kapPrefix /^.*$/ contained",
        '" `path ts:START te:END`: the markers from the first `ts:` on.',
        "syntax match kapMarkedPath /^.*$/ contained contains=kapMarker",
        "syntax match kapMarker /ts:.*$/ contained contains=kapMarkerKey",
        "syntax match kapMarkerKey /t[se]:/ contained",
        "",
        '" The marked path is a path in colour; a group of its own holds the markers.',
        "highlight default link kapMarkedPath kapPath",
    ]
    for kind, (group, link, _) in TOKENS.items():
        if link:
            lines.append(f"highlight default link {group} {link}")
    lines += ["", 'let b:current_syntax = "kap"', ""]
    return "\n".join(lines)


# ---- TextMate ----------------------------------------------------------------


def onig_alternatives(texts):
    return "(?:" + "|".join(re.escape(t) for t in sorted(texts)) + ")"


def argument_end(argument):
    """The rule's end: the whole next line, as the argument."""
    if argument == "marked path":
        return {
            "end": "^(?:(.*?)(ts:)(.*)|(.*))$",
            "endCaptures": {
                "1": {"name": scope("path")},
                "2": {"name": scope("marker key")},
                "3": {"name": scope("marker"), "patterns": [{"match": "te:", "name": scope("marker key")}]},
                "4": {"name": scope("path")},
            },
        }
    return {"end": "^(.*)$", "endCaptures": {"1": {"name": scope(argument)}}}


def textmate_grammar(keywords):
    patterns = []
    for kind, argument, texts in keyword_rows(keywords):
        if not argument:
            patterns.append({"match": "^" + onig_alternatives(texts) + "$", "name": scope(kind)})
            continue
        # The grammar is matched a line at a time: the rule begins at the
        # keyword line, and its end can only match at the start of a line
        # (never after the keyword line's own end), so it takes the next
        # line whole, before any other rule sees it.
        rule = {"begin": "^(" + onig_alternatives(texts) + ")$", "beginCaptures": {"1": {"name": scope(kind)}}}
        rule.update(argument_end(argument))
        patterns.append(rule)
    ends_in_letter, ends_otherwise = lookalike_groups(keywords)
    patterns += [
        {
            "match": "^[ \\t]*(?i:" + onig_alternatives(ends_in_letter) + "[^{}\\\\a-zA-Z\\n]?|"
            + onig_alternatives(ends_otherwise) + "[^{}\\\\\\n]?)[ \\t]*$",
            "name": scope("lookalike"),
        },
        {"match": "^#.*$", "name": scope("comment")},
        {"match": "^.+$", "name": scope("text"), "captures": {"0": {"patterns": [{"include": "#rtf"}]}}},
    ]
    rtf = [
        {"match": "\\\\u-?[0-9]+", "name": scope("unicode")},
        {"match": "\\\\[a-zA-Z]+(?:-?[0-9]+)?", "name": scope("control word")},
        {"match": "\\\\'[0-9a-fA-F]{2}", "name": scope("hex")},
        {"match": "\\\\'", "name": scope("bad hex")},
        {"match": "\\\\$", "name": scope("end backslash")},
        {"match": "\\\\[^a-zA-Z'\\n]", "name": scope("symbol")},
        {"match": "[{}]", "name": scope("group")},
    ]
    return {
        "$comment": "Generated from the keyword table by editors/generate.py; do not edit.",
        "name": "KAP",
        "scopeName": "source.kap",
        "fileTypes": ["kap"],
        "patterns": patterns,
        "repository": {"rtf": {"patterns": rtf}},
    }


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: generate.py DESCRIPTION.json OUTDIR")
    keywords = load(sys.argv[1])
    out = sys.argv[2]
    write(os.path.join(out, "vim", "syntax", "kap.vim"), vim_syntax(keywords))
    write(os.path.join(out, "vscode", "syntaxes", "kap.tmLanguage.json"),
          json.dumps(textmate_grammar(keywords), indent=2) + "\n")


if __name__ == "__main__":
    main()
