// The page of KAP in the browser. The converter itself is kap_web.wasm: the
// same conversion and the same --check as the command-line program's, over
// files held in memory. The editor is editor.js (CodeMirror with the
// markup's colours). This script only holds the page's state (the editor's
// text, the added files and folders), hands it to the converter after each
// pause in typing, and shows what comes back: the findings, in the list and
// in the editor, the preview (drawn by rtf.js), the download and the closing
// message.
"use strict";

const tourFolder = "examples/tour/";
const tourFiles = ["tour-include.txt", "tour-diagram.txt", "tour-picture.png", "tour-picture.jpg"];
const pauseMs = 150;

const page = {
  kap: null,
  editor: null,
  folderChosen: false,       // once the folder is typed, it stays as typed
  files: new Map(),          // name with folders → Uint8Array
  folders: new Set(["build"]), // folders no file lies in; the tour writes build/tour.rtf
  edit: 0,                   // counts every change; #status tells which one it shows
  editAt: 0,                 // when the edit began: its key's press, when a key made it
  keyAt: 0,                  // the last key pressed in the editor
  keyMs: 0,                  // from that key to the editor's change
  timer: 0,
  url: "",
};

const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder();

async function fetchBytes(path) {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${path}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

// ---- The files ------------------------------------------------------------

// Where the document's relative paths look: after its first `\local`'s
// prefix when that is a folder below the top, else in the top folder, which
// every path resolves from.
function documentFolder() {
  const prefix = KapEditor.localPrefixOf(page.editor).replace(/^\/+/, "");
  const folder = prefix.endsWith("/") && !prefix.split("/").includes("..") ? prefix : "";
  return { prefix, folder };
}

// Added files land where the document's paths look, until a folder is typed.
function followFolder() {
  const { prefix, folder } = documentFolder();
  if (!page.folderChosen) $("folder").value = folder;
  const where = folderPrefix();
  const look = prefix === "" ? "paths resolve from the top folder" : `paths resolve from the top folder, after \\local ${prefix}`;
  $("folder-hint").textContent =
    where === folder ? `${look}: added files go there` : `${look}; added files go to ${where === "" ? "the top folder" : where}`;
}

function folderPrefix() {
  const folder = $("folder").value.trim().replace(/^\/+/, "");
  return folder === "" || folder.endsWith("/") ? folder : folder + "/";
}

function showFiles() {
  const list = $("file-list");
  list.replaceChildren();
  const rows = [...[...page.folders].map((name) => [name + "/", null]), ...page.files].sort((a, b) =>
    a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0,
  );
  for (const [name, bytes] of rows) {
    const item = document.createElement("li");
    const label = document.createElement("span");
    label.className = "name";
    label.textContent = name;
    const size = document.createElement("span");
    size.className = "size";
    size.textContent = bytes === null ? "folder" : `${bytes.length.toLocaleString("en")} bytes`;
    const remove = document.createElement("button");
    remove.type = "button";
    remove.textContent = "remove";
    remove.title = `remove ${name}`;
    remove.addEventListener("click", () => {
      if (bytes === null) page.folders.delete(name.slice(0, -1));
      else page.files.delete(name);
      showFiles();
      edited(0);
    });
    item.append(label, size, remove);
    list.append(item);
  }
}

// `entries` are {path, file}: the path with folders, a File to read.
async function addFiles(entries) {
  const read = await Promise.all(entries.map(async ({ path, file }) => [path, new Uint8Array(await file.arrayBuffer())]));
  for (const [path, bytes] of read) page.files.set(path, bytes);
  showFiles();
  edited(0);
}

// A dropped folder brings everything in it, under its own name.
async function walkEntry(entry, prefix, out) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    out.push({ path: prefix + entry.fullPath.replace(/^\/+/, ""), file });
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      for (const child of batch) await walkEntry(child, prefix, out);
    }
  }
}

function carriesFiles(event) {
  return event.dataTransfer && [...event.dataTransfer.types].includes("Files");
}

async function dropped(event) {
  const prefix = folderPrefix();
  // The entries must be taken now: the drop's data is gone after the event.
  const entries = [...event.dataTransfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
  const out = [];
  if (entries.every(Boolean)) {
    for (const entry of entries) await walkEntry(entry, prefix, out);
  } else {
    for (const file of event.dataTransfer.files) out.push({ path: prefix + file.name, file });
  }
  await addFiles(out);
}

// ---- The conversion ---------------------------------------------------------

// `keyed`: the change is the editor's, after a key; it counts from the key.
function edited(delay, keyed = false) {
  page.edit += 1;
  const now = performance.now();
  page.editAt = keyed && page.keyAt > 0 ? page.keyAt : now;
  page.keyMs = now - page.editAt;
  page.keyAt = 0;
  $("status").textContent = "converting…";
  clearTimeout(page.timer);
  page.timer = setTimeout(convertNow, delay);
}

function convertNow() {
  const edit = page.edit;
  const started = performance.now();
  const documentPath = $("name").value;
  followFolder();
  const result = page.kap.convert({
    path: documentPath,
    bytes: encoder.encode(KapEditor.textOf(page.editor)),
    files: [...page.files].map(([path, bytes]) => ({ path, bytes })),
    folders: [...page.folders],
  });
  const converted = performance.now();
  showFindings(result, documentPath);
  showConsole(result, documentPath);
  showDownload(result);
  return showPreview(result.rtf, edit).then(() => {
    if (edit !== page.edit) return;
    const now = performance.now();
    const status = $("status");
    status.dataset.edit = String(edit);
    status.dataset.kapMs = (converted - started).toFixed(2);
    status.dataset.convertMs = (now - started).toFixed(2);
    status.dataset.editMs = (now - page.editAt).toFixed(2);
    status.dataset.keyMs = page.keyMs.toFixed(2);
    status.textContent = `ready — ${result.closingLine}`;
  });
}

// The findings are shown against the text they were found in: the
// conversion and this run before any further keystroke can change it.
function showFindings(result, documentPath) {
  const list = $("findings");
  list.replaceChildren();
  const inEditor = [];
  for (const finding of result.findings) {
    const item = document.createElement("li");
    item.textContent = finding.formatted;
    item.className = finding.severity;
    // A finding in the document itself leads to its line; one in an
    // included file has no line in the editor.
    if (finding.path === documentPath && finding.line > 0) {
      item.classList.add("here");
      item.tabIndex = 0;
      const select = () => KapEditor.selectFinding(page.editor, finding.line, finding.column);
      item.addEventListener("click", select);
      item.addEventListener("keydown", (event) => {
        if (event.key === "Enter") select();
      });
      inEditor.push({ line: finding.line, column: finding.column, severity: finding.severity, message: finding.text });
    }
    list.append(item);
  }
  KapEditor.showFindings(page.editor, inEditor);
  $("check-summary").textContent = `${result.checkSummary} (exit code ${result.checkExitCode})`;
}

function shellWord(text) {
  return /^[\w./+-]+$/.test(text) ? text : `'${text.replace(/'/g, "'\\''")}'`;
}

// What the command line shows for the run: each message as the program
// prints it on standard error, then the exit code.
function showConsole(result, documentPath) {
  const lines = [`$ kap ${shellWord(documentPath)}`];
  for (const name of result.rejected) lines.push(`(${name}: not placed: a file and a folder cannot share a name)`);
  for (const path of result.refusals) lines.push(`${path}: outside the page's files, refused`);
  for (const message of result.messages) lines.push(message.line);
  lines.push(`exit code ${result.exitCode}`);
  $("console").textContent = lines.join("\n");
}

function showDownload(result) {
  const link = $("download");
  if (page.url) URL.revokeObjectURL(page.url);
  page.url = "";
  if (result.outputPath === "") {
    link.removeAttribute("href");
    link.removeAttribute("download");
    link.setAttribute("aria-disabled", "true");
    link.textContent = "no document written";
    return;
  }
  page.url = URL.createObjectURL(new Blob([result.rtf], { type: "application/rtf" }));
  link.href = page.url;
  link.download = result.outputName;
  link.removeAttribute("aria-disabled");
  link.textContent = `download ${result.outputName}`;
}

async function showPreview(rtf, edit) {
  const preview = $("preview");
  if (rtf.length === 0) {
    preview.replaceChildren(note("No document was written."));
    return;
  }
  try {
    const elements = await new RTFJS.Document(rtf.buffer, {}).render();
    if (edit === page.edit) preview.replaceChildren(...elements);
  } catch (error) {
    if (edit === page.edit) preview.replaceChildren(note(`The preview cannot show this document: ${error}`));
  }
}

function note(text) {
  const paragraph = document.createElement("p");
  paragraph.className = "note";
  paragraph.textContent = text;
  return paragraph;
}

// ---- The start ------------------------------------------------------------

async function start() {
  RTFJS.loggingEnabled(false);
  WMFJS.loggingEnabled(false);
  EMFJS.loggingEnabled(false);
  const [kap, tour, ...files] = await Promise.all([
    createKap(),
    fetchBytes(tourFolder + "tour.txt"),
    ...tourFiles.map((name) => fetchBytes(tourFolder + name)),
  ]);
  page.kap = kap;
  page.editor = KapEditor.create($("source"), {
    text: new TextDecoder("utf-8").decode(tour),
    onChange: () => edited(pauseMs, true),
  });
  // The event's time is the key's press, before the editor handles it.
  $("source").addEventListener("keydown", (event) => (page.keyAt = event.timeStamp), true);
  tourFiles.forEach((name, i) => page.files.set(tourFolder + name, files[i]));
  showFiles();

  $("name").addEventListener("input", () => edited(pauseMs));
  $("folder").addEventListener("input", () => {
    page.folderChosen = true;
    followFolder();
  });
  $("files").addEventListener("change", (event) => {
    const prefix = folderPrefix();
    const chosen = [...event.target.files].map((file) => ({ path: prefix + (file.webkitRelativePath || file.name), file }));
    event.target.value = "";
    addFiles(chosen);
  });
  $("make-folder").addEventListener("click", () => {
    const folder = folderPrefix().replace(/\/+$/, "");
    if (folder === "") return;
    page.folders.add(folder);
    showFiles();
    edited(0);
  });
  window.addEventListener("dragover", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    $("drop").classList.add("over");
  });
  window.addEventListener("dragleave", () => $("drop").classList.remove("over"));
  window.addEventListener("drop", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    $("drop").classList.remove("over");
    dropped(event);
  });
  edited(0);
}

start().catch((error) => {
  $("status").textContent = `failed to start: ${error}`;
});
