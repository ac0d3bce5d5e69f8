// The page's editor: CodeMirror with the markup's colours, line numbers, the
// findings of --check under their columns and in the gutter, keywords
// completed after a `\` at a line's start and explained on hover. Bundled
// into the page's own editor.js with the syntax description the build
// writes from the keyword table, so the page fetches nothing for it.
import { autocompletion, closeCompletion, completionKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { syntaxHighlighting, syntaxTreeAvailable } from "@codemirror/language";
import { lintGutter, lintKeymap, setDiagnostics } from "@codemirror/lint";
import { searchKeymap } from "@codemirror/search";
import { EditorState } from "@codemirror/state";
import {
  drawSelection,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  hoverTooltip,
  keymap,
  lineNumbers,
} from "@codemirror/view";
import { tagHighlighter } from "@lezer/highlight";
import syntax from "kap-syntax.json";
import { isArgumentLine, kapLanguage, keywordTable, lookalikeOf, tokenTags } from "./kap-language.js";

const keywords = keywordTable(syntax);

const highlighter = tagHighlighter(
  Object.entries(tokenTags).map(([className, tag]) => ({ tag, class: className })),
);

const lineTextOf = (state) => (n) => state.doc.line(n).text;

// Keywords are whole lines: on a line that is no argument and holds nothing
// but a `\` and what may still become a keyword, the keywords that begin
// with what is written up to the cursor, each with its meaning. A line with
// text after it is left as it is: a keyword there would be no command.
function completeKeyword(context) {
  const line = context.state.doc.lineAt(context.pos);
  if (!/^\\[^\s\\{}]*$/.test(line.text)) return null;
  const written = line.text.slice(0, context.pos - line.from);
  if (isArgumentLine(keywords, lineTextOf(context.state), line.number)) return null;
  const options = syntax.keywords
    .filter((keyword) => keyword.text.startsWith(written))
    .map((keyword) => ({
      label: keyword.text,
      type: "keyword",
      detail: keyword.argument === "" ? keyword.kind : `${keyword.kind}; next line: ${keyword.argument}`,
      info: keyword.meaning,
    }));
  return options.length === 0 ? null : { from: line.from, to: line.to, options, filter: false };
}

function tip(title, lines) {
  const dom = document.createElement("div");
  dom.className = "kap-hover";
  const head = document.createElement("code");
  head.textContent = title;
  dom.append(head);
  for (const text of lines) {
    const line = document.createElement("div");
    line.textContent = text;
    dom.append(line);
  }
  return dom;
}

// What a line is, for the pointer resting on it: a keyword's meaning, the
// argument's keyword, or the keyword a lookalike is not.
const explain = hoverTooltip((view, pos) => {
  const line = view.state.doc.lineAt(pos);
  if (line.length === 0) return null;
  let dom = null;
  const lineText = lineTextOf(view.state);
  if (isArgumentLine(keywords, lineText, line.number)) {
    const of = keywords.get(lineText(line.number - 1));
    dom = tip(of.argument, [`the line after ${of.text}, never a command`]);
  } else if (line.text[0] === "#") {
    return null;
  } else if (keywords.has(line.text)) {
    const keyword = keywords.get(line.text);
    dom = tip(keyword.text, [
      keyword.meaning,
      keyword.argument === "" ? keyword.kind : `${keyword.kind}; the next line: ${keyword.argument}`,
    ]);
  } else {
    const keyword = lookalikeOf(keywords, line.text);
    if (keyword === null) return null;
    dom = tip(keyword.text, [`this line is text, not the keyword ${keyword.text}: ${keyword.meaning}`]);
  }
  return { pos: line.from, end: line.to, above: true, create: () => ({ dom }) };
});

// `onChange` is called after every change of the text.
export function create(parent, { text, onChange }) {
  return new EditorView({
    parent,
    state: EditorState.create({
      doc: text,
      extensions: [
        lineNumbers(),
        // Text lines are paragraphs, often long: wrapped, as the text area did.
        EditorView.lineWrapping,
        highlightActiveLineGutter(),
        highlightSpecialChars(),
        history(),
        drawSelection(),
        highlightActiveLine(),
        kapLanguage(syntax),
        syntaxHighlighting(highlighter),
        autocompletion({ override: [completeKeyword], icons: false }),
        lintGutter(),
        explain,
        keymap.of([...completionKeymap, ...defaultKeymap, ...historyKeymap, ...searchKeymap, ...lintKeymap]),
        // The page's policy lets only style elements with this nonce apply.
        EditorView.cspNonce.of("kap-editor"),
        EditorView.contentAttributes.of({ "aria-label": "The document's markup", spellcheck: "false" }),
        EditorView.updateListener.of((update) => {
          if (update.docChanged) onChange();
        }),
      ],
    }),
  });
}

export function textOf(view) {
  return view.state.doc.toString();
}

export function setText(view, text) {
  closeCompletion(view);
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
}

// The offset in `line` of its character `column` (counted from 1, as KAP
// counts the characters of a UTF-8 line).
function offsetOfColumn(line, column) {
  let offset = 0;
  for (let n = 1; n < column && offset < line.length; ++n) offset += line.codePointAt(offset) > 0xffff ? 2 : 1;
  return offset;
}

// Where a finding lies in the editor: from its column over the RTF word
// there, or its whole line when it names no column.
function rangeOf(doc, lineNumber, column) {
  const line = doc.line(Math.min(Math.max(lineNumber, 1), doc.lines));
  if (!(column > 0)) return { from: line.from, to: line.to };
  const start = offsetOfColumn(line.text, column);
  const word = /^\\(?:'[0-9A-Fa-f]{0,2}|[A-Za-z]+(?:-?\d+)?|.)?/.exec(line.text.slice(start));
  const length = word && word[0].length > 0 ? word[0].length : 1;
  return { from: line.from + start, to: Math.min(line.to, line.from + start + length) };
}

// `findings` are those of the document itself: {line, column, severity, message}.
export function showFindings(view, findings) {
  const doc = view.state.doc;
  const diagnostics = findings.map((finding) => ({
    ...rangeOf(doc, finding.line, finding.column),
    severity: finding.severity,
    message: finding.message,
    source: "kap --check",
  }));
  view.dispatch(setDiagnostics(view.state, diagnostics));
}

// Moves the cursor to a finding and selects what it names.
export function selectFinding(view, line, column) {
  const { from, to } = rangeOf(view.state.doc, line, column);
  view.dispatch({ selection: { anchor: from, head: to }, scrollIntoView: true });
  view.focus();
}

export function viewOf(element) {
  return EditorView.findFromDOM(element.querySelector(".cm-editor") || element);
}

export function selectedText(view) {
  const { from, to } = view.state.selection.main;
  return view.state.sliceDoc(from, to);
}

// The argument of the document's first `\local` command, or "" without one.
export function localPrefixOf(view) {
  const doc = view.state.doc;
  for (let n = 1; n < doc.lines; ++n) {
    const keyword = keywords.get(doc.line(n).text);
    if (keyword === undefined || keyword.argument === "") continue;
    if (keyword.text === "\\local") return doc.line(n + 1).text;
    ++n;  // the argument, never a command
  }
  return "";
}

// The effect that scrolls `pos` into view.
export function scrollTo(view, pos) {
  return EditorView.scrollIntoView(pos, { y: "end" });
}

// Whether the editor has read the whole text (it reads on while idle).
export function readThrough(view) {
  return syntaxTreeAvailable(view.state, view.state.doc.length);
}
