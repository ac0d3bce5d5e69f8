// How the page's editor reads the markup, line by line as KAP does: a line is
// a keyword only when it is one exactly, the line after a keyword that takes
// an argument is that argument whatever it reads, a comment starts with `#`,
// and every other line is text, RTF as it stands. The keywords come from the
// syntax description that the build writes from the keyword table.
import { StreamLanguage } from "@codemirror/language";
import { Tag, tags } from "@lezer/highlight";

// The class each kind of token gets: the page's stylesheet colours them, and
// the browser test reads them back.
export const tokenClasses = {
  preset: "kap-preset",
  attribute: "kap-attribute",
  break: "kap-break",
  file: "kap-file",
  output: "kap-output",
  local: "kap-local",
  argument: "kap-argument",
  marker: "kap-marker",
  markerText: "kap-marker-text",
  comment: "kap-comment",
  lookalike: "kap-lookalike",
  rtfWord: "kap-rtf-word",
  rtfHex: "kap-rtf-hex",
  rtfUnicode: "kap-rtf-unicode",
  rtfSymbol: "kap-rtf-symbol",
  rtfGroup: "kap-rtf-group",
};

const parents = {
  comment: tags.lineComment,
  lookalike: tags.invalid,
  argument: tags.string,
  markerText: tags.string,
  marker: tags.operator,
};
// Keyed by the class: the tokens carry these names, for which CodeMirror
// has no meaning of its own (a token named "attribute" it would take for an
// attribute name).
export const tokenTags = Object.fromEntries(
  Object.entries(tokenClasses).map(([name, className]) => [
    className,
    parents[name] ? Tag.define(parents[name]) : Tag.define(tags.keyword),
  ]),
);

// The keywords of the description, by their text.
export function keywordTable(syntax) {
  return new Map(syntax.keywords.map((keyword) => [keyword.text, keyword]));
}

const isBlank = (c) => c === " " || c === "\t";
const isLetter = (c) => /^[A-Za-z]$/.test(c);

// The keyword a text line differs from only by blanks around it, the case of
// its letters or one character after it, as --check tells them; a character
// after it that makes other RTF of it (a brace, a backslash, a letter after
// a keyword's last letter, as in `\pard`) is taken as meant.
export function lookalikeOf(keywords, line) {
  let first = 0;
  let end = line.length;
  while (first < end && isBlank(line[first])) ++first;
  while (end > first && isBlank(line[end - 1])) --end;
  const trimmed = line.slice(first, end);
  if (trimmed.length < 2 || trimmed.length > longestKeyword(keywords) + 1 || trimmed[0] !== "\\") return null;
  const lower = trimmed.replace(/[A-Z]/g, (c) => c.toLowerCase());
  let keyword = keywords.get(lower);
  if (keyword === undefined) {
    const last = trimmed[trimmed.length - 1];
    keyword = keywords.get(lower.slice(0, -1));
    if (keyword === undefined) return null;
    if (last === "{" || last === "}" || last === "\\" || (isLetter(last) && isLetter(keyword.text[keyword.text.length - 1])))
      return null;
  }
  return keyword;
}

const longest = new WeakMap();
function longestKeyword(keywords) {
  if (!longest.has(keywords)) longest.set(keywords, Math.max(...[...keywords.keys()].map((text) => text.length)));
  return longest.get(keywords);
}

// Whether line `number` (from 1) of `lineText` is the argument of the line
// before it. Keywords that take one, one after another, pair up from the
// first of them: the first is a command, the second its argument, the third
// a command again.
export function isArgumentLine(keywords, lineText, number) {
  let takers = 0;
  for (let n = number - 1; n >= 1; --n) {
    const keyword = keywords.get(lineText(n));
    if (keyword === undefined || keyword.argument === "") break;
    ++takers;
  }
  return takers % 2 === 1;
}

// The marked form of an include's argument, cut by position as KAP cuts it:
// the path is everything before the byte in front of the first `ts:`, the
// end marker everything after the first `te:` behind it, the start marker
// what lies between, less one separator byte at each end. Gives the pieces
// as [end, token] from the start of the line.
function markedPieces(line) {
  const start = line.indexOf("ts:");
  const pieces = [];
  if (start > 1) pieces.push([start - 1, "argument"]);
  if (start > 0) pieces.push([start, null]);
  pieces.push([start + 3, "marker"]);
  const finish = line.indexOf("te:", start + 3);
  if (finish === -1) {
    if (line.length > start + 3) pieces.push([line.length, "markerText"]);
    return pieces;
  }
  if (finish > start + 3) pieces.push([finish, "markerText"]);
  pieces.push([finish + 3, "marker"]);
  if (line.length > finish + 3) pieces.push([line.length, "markerText"]);
  return pieces;
}

// One token of RTF in a text line: a control word (`\b`, `\fs20`, with the
// blank that ends it), `\uN`, `\'hh`, a control symbol (`\\`, `\{`), a brace.
function rtfToken(stream) {
  const c = stream.next();
  if (c === "{" || c === "}") return "rtfGroup";
  if (c !== "\\") {
    stream.match(/^[^\\{}]+/);
    return null;
  }
  if (stream.match(/^u-?\d+ ?/)) return "rtfUnicode";
  if (stream.match(/^[A-Za-z]+(-?\d+)? ?/)) return "rtfWord";
  if (stream.match(/^'[0-9A-Fa-f]{2}/)) return "rtfHex";
  stream.next();
  return "rtfSymbol";
}

// The token at the stream, by its name in tokenClasses (null for plain text).
function lineToken(keywords, stream, state) {
  if (stream.sol()) {
    const line = stream.string;
    state.pieces = null;
    if (state.argument !== "") {
      const of = state.argument;
      state.argument = "";
      if (of !== "\\include" || !line.includes("ts:")) {
        stream.skipToEnd();
        return "argument";
      }
      state.pieces = markedPieces(line);
    } else if (line[0] === "#") {
      stream.skipToEnd();
      return "comment";
    } else if (keywords.has(line)) {
      const keyword = keywords.get(line);
      if (keyword.argument !== "") state.argument = line;
      stream.skipToEnd();
      return keyword.kind;
    } else if (lookalikeOf(keywords, line) !== null) {
      stream.skipToEnd();
      return "lookalike";
    }
  }
  if (state.pieces) {
    if (state.pieces.length === 0) {
      stream.skipToEnd();
      return "argument";
    }
    const [end, token] = state.pieces.shift();
    stream.pos = Math.max(end, stream.pos + 1);
    return token;
  }
  return rtfToken(stream);
}

export function kapLanguage(syntax) {
  const keywords = keywordTable(syntax);
  return StreamLanguage.define({
    name: "kap",
    // argument: the keyword whose argument the next line is, or "";
    // pieces: what is left of a marked include's argument on this line.
    startState: () => ({ argument: "", pieces: null }),
    copyState: (state) => ({ ...state, pieces: state.pieces && [...state.pieces] }),
    blankLine(state) {
      state.argument = "";
    },
    token(stream, state) {
      const name = lineToken(keywords, stream, state);
      return name === null ? null : tokenClasses[name];
    },
    tokenTable: tokenTags,
    languageData: { commentTokens: { line: "#" } },
  });
}
