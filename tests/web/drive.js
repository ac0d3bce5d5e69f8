// Drives headless Chromium through the page of KAP in the browser (served by
// scripts/playground) and holds what it gives against the Linux program:
// the same bytes for the same document and files, the findings of --check
// on their lines, the preview's characters, no request outside the page's
// origin, and the time from an edit to "ready". The editor's colours are
// held against the syntax description the build writes from the keyword
// table (build/editors/kap-syntax.json) and a table of lines written here.
//
//   node tests/web/drive.js   (tests/web/run sets the environment:)
//   KAP_PROGRAM     the Linux program, build/kap
//   KAP_CHROMIUM    the browser (else chromium on the PATH)
//   KAP_SCREENSHOT  where the picture of the page with the tour goes
"use strict";

const assert = require("node:assert/strict");
const { spawn, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const puppeteer = require("puppeteer-core");

const top = path.resolve(__dirname, "../..");
const program = path.resolve(top, process.env.KAP_PROGRAM || "build/kap");
const screenshot = path.resolve(top, process.env.KAP_SCREENSHOT || "build-web/playground.png");
const findingForm = /^(.+?):(\d+)(?::\d+)?: (warning|error): (.*)$/;
const syntax = JSON.parse(fs.readFileSync(path.join(top, "build/editors/kap-syntax.json"), "utf8"));
const keywords = new Map(syntax.keywords.map((keyword) => [keyword.text, keyword]));

const temporaries = [];
function freshFolder(name) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), `kap-web-${name}-`));
  temporaries.push(folder);
  return folder;
}

function chromiumPath() {
  if (process.env.KAP_CHROMIUM) return process.env.KAP_CHROMIUM;
  for (const folder of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(folder, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error("no chromium on the PATH; set KAP_CHROMIUM");
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// scripts/playground on a port of its own, until it says where it serves.
async function serve() {
  const port = await freePort();
  const child = spawn(path.join(top, "scripts/playground"), [], {
    cwd: top,
    env: { ...process.env, KAP_PLAYGROUND_PORT: String(port) },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const address = await new Promise((resolve, reject) => {
    let said = "";
    const timer = setTimeout(() => reject(new Error(`scripts/playground said only: ${said}`)), 300000);
    child.stdout.on("data", (chunk) => {
      said += chunk;
      const found = /KAP in the browser: (http:\/\/127\.0\.0\.1:\d+\/)/.exec(said);
      if (found && said.includes("Serving")) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.on("exit", (code) => reject(new Error(`scripts/playground ended with ${code}: ${said}`)));
  });
  return { child, address };
}

// The Linux program on `files` (name → bytes) in a fresh folder, from that
// folder, as the page's document would be converted; gives the folder.
function convertOnLinux(document, files, folders) {
  const folder = freshFolder("linux");
  for (const name of folders) fs.mkdirSync(path.join(folder, name), { recursive: true });
  for (const [name, bytes] of Object.entries({ ...files, [document.path]: document.bytes })) {
    fs.mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
    fs.writeFileSync(path.join(folder, name), bytes);
  }
  const run = spawnSync(program, [document.path], { cwd: folder, encoding: "utf8" });
  return { folder, status: run.status, stderr: run.stderr };
}

const checks = [];
async function check(name, body) {
  const started = Date.now();
  await body();
  checks.push(name);
  console.log(`ok - ${name} (${Date.now() - started} ms)`);
}

async function main() {
  const { child, address } = await serve();
  try {
    await withBrowser(address);
  } finally {
    child.kill("SIGTERM");
  }
  console.log(`${checks.length} passed, 0 failed`);
}

async function withBrowser(address) {
  const origin = new URL(address).origin;
  const root = typeof process.getuid === "function" && process.getuid() === 0;
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(),
    ignoreDefaultArgs: true,
    args: [
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      `--user-data-dir=${freshFolder("profile")}`,
      "--window-size=1400,1000",
      ...(root ? ["--no-sandbox"] : []),
      "about:blank",
    ],
  });
  try {
    await drive(browser, address, origin);
  } finally {
    await browser.close();
    for (const folder of temporaries) fs.rmSync(folder, { recursive: true, force: true });
  }
}

async function drive(browser, address, origin) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  const outside = [];
  page.on("request", (request) => {
    const url = new URL(request.url());
    if (url.origin !== origin && url.protocol !== "data:" && url.protocol !== "blob:") outside.push(request.url());
  });
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  page.on("response", (response) => {
    if (response.status() >= 400) problems.push(`${response.status()} for ${response.url()}`);
  });
  page.on("console", (message) => {
    if (message.type() === "error" && !message.text().startsWith("Failed to load resource")) problems.push(message.text());
  });

  // Downloads as Chromium tells them: which began (with the name it gives
  // the file) and how each ended. A small one may end before the click returns.
  const downloads = await browser.target().createCDPSession();
  const began = [];
  const ended = new Map();
  downloads.on("Browser.downloadWillBegin", (event) => began.push(event));
  downloads.on("Browser.downloadProgress", (event) => {
    if (event.state !== "inProgress") ended.set(event.guid, event.state);
  });

  async function until(condition, what) {
    for (let waited = 0; !condition(); waited += 20) {
      assert.ok(waited < 10000, what);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  // The file the page gives for a click on #download: its name and bytes.
  async function download() {
    const folder = freshFolder("download");
    await downloads.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder, eventsEnabled: true });
    began.length = 0;
    const link = await page.$("#download");
    const name = await link.evaluate((a) => a.getAttribute("download"));
    assert.match(await link.evaluate((a) => a.href), /^(blob|data):/);
    await link.click();
    await until(() => began.length > 0, "no download began");
    const { guid, suggestedFilename } = began[0];
    await until(() => ended.has(guid), "the download did not end");
    assert.equal(ended.get(guid), "completed");
    assert.equal(suggestedFilename, name);
    return { name, bytes: fs.readFileSync(path.join(folder, name)) };
  }

  async function status() {
    return page.$eval("#status", (element) => ({ text: element.textContent, ...element.dataset }));
  }

  // Waits until the page shows the conversion of an edit after `edit`.
  async function readyAfter(edit) {
    await page.waitForFunction(
      (before) => {
        const element = document.getElementById("status");
        return element.textContent.startsWith("ready") && Number(element.dataset.edit) > before;
      },
      { timeout: 30000 },
      edit,
    );
    return status();
  }

  // Puts `text` in the editor as one edit, and waits for its conversion.
  async function setSource(text) {
    const before = Number((await status()).edit);
    await page.$eval("#source", (element, value) => KapEditor.setText(KapEditor.viewOf(element), value), text);
    return readyAfter(before);
  }

  const sourceText = () => page.$eval("#source", (element) => KapEditor.textOf(KapEditor.viewOf(element)));
  const selectedText = () => page.$eval("#source", (element) => KapEditor.selectedText(KapEditor.viewOf(element)));

  // The cursor at the end of the text, the editor focused: where typing goes.
  async function cursorAtEnd() {
    await page.$eval("#source", (element) => {
      const view = KapEditor.viewOf(element);
      view.dispatch({ selection: { anchor: view.state.doc.length } });
      view.focus();
    });
  }

  // Each line the editor draws: its text and the classes of its spans.
  async function drawnLines() {
    return page.$$eval("#source .cm-content > .cm-line", (lines) =>
      lines.map((line) => ({
        text: line.textContent,
        classes: [...line.querySelectorAll("span")].map((span) => span.className).filter((name) => name.startsWith("kap-")),
      })),
    );
  }

  // Where --check's findings are marked: for each line drawn, the text under
  // each mark of `severity`.
  async function markedLines(severity) {
    return page.$$eval(
      "#source .cm-content > .cm-line",
      (lines, kind) => lines.map((line) => [...line.querySelectorAll(`.cm-lintRange-${kind}`)].map((mark) => mark.textContent)),
      severity,
    );
  }

  // The completions offered, by label, once the list is up (or [] after a while).
  async function offered() {
    await page.waitForFunction(() => document.querySelector(".cm-tooltip-autocomplete li"), { timeout: 1000 }).catch(() => {});
    return page.$$eval(".cm-tooltip-autocomplete li .cm-completionLabel", (labels) => labels.map((label) => label.textContent));
  }

  async function findings() {
    return page.$$eval("#findings li", (items) => items.map((item) => item.textContent));
  }

  const tourFiles = {};
  for (const name of ["tour-include.txt", "tour-diagram.txt", "tour-picture.png", "tour-picture.jpg"])
    tourFiles[`examples/tour/${name}`] = fs.readFileSync(path.join(top, "examples/tour", name));
  const tourText = fs.readFileSync(path.join(top, "examples/tour/tour.txt"), "utf8");

  await page.goto(address, { waitUntil: "load" });
  await readyAfter(0);

  await check("the tour's download is the Linux program's build/tour.rtf, byte for byte", async () => {
    assert.equal(await sourceText(), tourText);
    // The editor's own styles apply under the page's policy (they carry its nonce).
    assert.equal(await page.$eval("#source .cm-editor", (editor) => getComputedStyle(editor).flexDirection), "column");
    const linux = spawnSync(program, ["examples/tour/tour.txt"], { cwd: top, encoding: "utf8" });
    assert.equal(linux.status, 0, linux.stderr);
    const { name, bytes } = await download();
    assert.equal(name, "tour.rtf");
    assert.ok(bytes.equals(fs.readFileSync(path.join(top, "build/tour.rtf"))), "the bytes differ");
    const shown = await status();
    assert.equal(shown.text, "ready — KAP R2011041210 terminated: build/tour.rtf processed!");
    assert.match(await page.$eval("#console", (element) => element.textContent), /exit code 0$/);
    assert.deepEqual(await findings(), []);
    assert.match(await page.$eval("#preview", (element) => element.innerText), /A tour of KAP/);
    assert.equal(await page.$$eval("#preview img", (pictures) => pictures.filter((p) => p.naturalWidth > 0).length), 3);
  });

  await check("the editor colours the tour's lines by their kind, as the syntax description says", async () => {
    // Tall enough that the editor draws every line of the tour.
    await page.setViewport({ width: 1400, height: 5000 });
    try {
      await page.waitForFunction((count) => document.querySelectorAll("#source .cm-line").length >= count, { timeout: 5000 }, tourText.split("\n").length);
      const lines = tourText.split("\n");
      // The editor colours the lines beyond the first screen while idle.
      const lastKeyword = lines.map((text) => keywords.has(text)).lastIndexOf(true) + 1;
      await page.waitForSelector(`#source .cm-content > .cm-line:nth-child(${lastKeyword}) span[class^="kap-"]`, { timeout: 5000 });
      const drawn = await drawnLines();
      assert.equal(drawn.length, lines.length);
      let argumentOf = null;
      const kinds = new Set();
      lines.forEach((text, i) => {
        const { classes } = drawn[i];
        const where = `line ${i + 1} ${JSON.stringify(text)}: ${classes.join(" ")}`;
        assert.equal(drawn[i].text, text, where);
        if (argumentOf !== null) {
          assert.equal(classes[0], "kap-argument", where);
          if (argumentOf === "\\include" && text.includes("ts:")) assert.ok(classes.includes("kap-marker"), where);
          argumentOf = null;
        } else if (text.startsWith("#")) {
          assert.deepEqual(classes, ["kap-comment"], where);
        } else if (keywords.has(text)) {
          const keyword = keywords.get(text);
          assert.deepEqual(classes, [`kap-${keyword.kind}`], where);
          kinds.add(keyword.kind);
          if (keyword.argument !== "") argumentOf = text;
        } else {
          assert.ok(classes.every((name) => name.startsWith("kap-rtf-")), where);
        }
      });
      // The tour shows every kind of keyword.
      assert.deepEqual([...kinds].sort(), ["attribute", "break", "file", "local", "output", "preset"]);
    } finally {
      await page.setViewport({ width: 1400, height: 1000 });
    }
  });

  await check("the argument rule, comments, lookalikes and RTF in text lines have their colours", async () => {
    // Each line with the classes of its spans, in order.
    const table = [
      ["\\include", ["kap-file"]],
      ["\\output", ["kap-argument"]],            // the argument of \include, never a command
      ["\\h1", ["kap-preset"]],                  // a command again
      ["\\diagram", ["kap-file"]],
      ["# not a comment", ["kap-argument"]],
      ["# a comment", ["kap-comment"]],
      ["\\local", ["kap-local"]],
      ["", []],                                    // an empty argument: the prefix cleared
      ["\\h2", ["kap-preset"]],
      ["\\include", ["kap-file"]],
      ["\\include", ["kap-argument"]],
      ["\\include", ["kap-file"]],
      ["part.txt ts:[a] te:[b]", ["kap-argument", "kap-marker", "kap-marker-text", "kap-marker", "kap-marker-text"]],
      ["\\H1", ["kap-lookalike"]],
      ["\\h1 ", ["kap-lookalike"]],
      [" \\standard", ["kap-lookalike"]],
      ["\\tab.", ["kap-lookalike"]],
      ["\\pard", ["kap-rtf-word"]],              // a letter after a keyword's last letter is other RTF
      ["\\par{x}", ["kap-rtf-word", "kap-rtf-group", "kap-rtf-group"]],
      ["\\minipic", ["kap-file"]],
      ["\\page", ["kap-argument"]],
      ["\\page", ["kap-break"]],
      ["text \\b bold\\b0 \\'e9 \\u945 ? \\{ \\\\", ["kap-rtf-word", "kap-rtf-word", "kap-rtf-hex", "kap-rtf-unicode", "kap-rtf-symbol", "kap-rtf-symbol"]],
      ["\\size++", ["kap-attribute"]],
      ["\\size+++", ["kap-lookalike"]],
    ];
    await setSource(table.map(([text]) => text).join("\n"));
    const drawn = await drawnLines();
    assert.deepEqual(
      drawn.map(({ text, classes }) => [text, classes]),
      table,
    );

    // The editor reads again only what an edit touches, from the state it
    // kept for the line above: the colours after each edit must be those of
    // the same text read afresh, also where an edit turns the lines below
    // from arguments into commands and back. The tour stands above the
    // table three times, so that the editor keeps states on the way.
    const above = tourText.repeat(3);
    const aboveLines = above.split("\n").length - 1;
    const tableText = table.map(([text]) => text).join("\n");
    const edits = [
      { line: 1, remove: true },                      // \output becomes a command
      { line: 1, insert: "\\include\n" },            // and an argument again
      { line: 5, insert: "\\local\n" },              // "# not a comment" is an argument, the comment too
      { line: 14, insert: "\\diagram\n" },           // the lookalikes' lines become arguments in turn
      { line: 12, remove: true },                     // the marked form's \include is gone
      { line: 2, replace: "\\outputx" },              // a lookalike, no longer taking the next line
    ];
    // The last lines drawn, the editor scrolled to its end.
    const drawnEnd = async (count) => {
      await page.$eval("#source", (element) => {
        const view = KapEditor.viewOf(element);
        view.dispatch({ effects: KapEditor.scrollTo(view, view.state.doc.length) });
      });
      await page.waitForFunction(() => KapEditor.readThrough(KapEditor.viewOf(document.getElementById("source"))), { timeout: 5000 });
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      return (await drawnLines()).slice(-count);
    };
    await setSource(above + tableText);
    for (const edit of edits) {
      const afterEdit = await page.$eval(
        "#source",
        (element, change, first) => {
          const view = KapEditor.viewOf(element);
          const line = view.state.doc.line(first + change.line);
          let spec = { from: line.from, to: line.from, insert: change.insert };
          if (change.remove) spec = { from: line.from, to: Math.min(line.to + 1, view.state.doc.length), insert: "" };
          if (change.replace !== undefined) spec = { from: line.from, to: line.to, insert: change.replace };
          view.dispatch({ changes: spec });
          return KapEditor.textOf(view);
        },
        edit,
        aboveLines,
      );
      const count = afterEdit.split("\n").length - aboveLines;
      const edited = await drawnEnd(count);
      await setSource(afterEdit);
      assert.deepEqual(edited, await drawnEnd(count), `after ${JSON.stringify(edit)}`);
    }
  });

  await check("typing `\\h` at a line's start offers `\\h1` to `\\h4` with their meanings, never in an argument", async () => {
    await setSource("\\output\nbuild/typed.rtf\n");
    await cursorAtEnd();
    await page.keyboard.type("\\h");
    assert.deepEqual(await offered(), ["\\h1", "\\h2", "\\h3", "\\h4"]);
    await page.waitForSelector(".cm-completionInfo", { timeout: 5000 });
    assert.equal(await page.$eval(".cm-completionInfo", (info) => info.textContent), keywords.get("\\h1").meaning);
    // The list takes keys once it has been up for a moment, as a person's would.
    await new Promise((resolve) => setTimeout(resolve, 200));
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    assert.equal(await sourceText(), "\\output\nbuild/typed.rtf\n\\h2");
    // The line after \include is its path, whatever it reads.
    await page.keyboard.type("\nText\n\\include\n\\h");
    assert.deepEqual(await offered(), []);
    assert.equal(await sourceText(), "\\output\nbuild/typed.rtf\n\\h2\nText\n\\include\n\\h");
    // A line of text is no place for a keyword either.
    await page.keyboard.type("\nsome \\b");
    assert.deepEqual(await offered(), []);
    // Nor the start of one: what follows would be lost, or the line no command.
    await page.keyboard.press("Escape");
    await setSource("\\output\nbuild/typed.rtf\nA line\n");
    await page.$eval("#source", (element) => {
      const view = KapEditor.viewOf(element);
      view.dispatch({ selection: { anchor: view.state.doc.line(3).from } });
      view.focus();
    });
    await page.keyboard.type("\\h");
    assert.deepEqual(await offered(), []);
  });

  await check("a keyword under the pointer tells its meaning", async () => {
    await setSource("\\output\nbuild/hover.rtf\n\\note\nA note.\n\\include\n\\note\n");
    const hover = async (lineNumber) => {
      const line = await page.$(`#source .cm-content > .cm-line:nth-child(${lineNumber})`);
      const box = await line.boundingBox();
      await page.mouse.move(box.x + 2, box.y + box.height / 2);
      await page.waitForSelector(".kap-hover", { timeout: 5000 });
      const text = await page.$eval(".kap-hover", (tip) => tip.textContent);
      await page.mouse.move(1, 1);
      await page.waitForFunction(() => !document.querySelector(".kap-hover"), { timeout: 5000 });
      return text;
    };
    const note = keywords.get("\\note");
    assert.ok((await hover(3)).includes(note.meaning));
    const include = keywords.get("\\include");
    const argument = await hover(6);
    assert.ok(argument.includes(include.argument) && argument.includes("never a command"), argument);
  });

  await check("a document of one's own finds the file added for it (\\include part.txt)", async () => {
    const text = "\\output\nbuild/mine.rtf\n\\include\npart.txt\nThe end.\n";
    await setSource(text);
    assert.equal(await page.$eval("#folder", (element) => element.value), "");
    assert.match(await page.$eval("#folder-hint", (element) => element.textContent), /^paths resolve from the top folder: added files go there$/);
    assert.match((await findings()).join("\n"), /:4: warning: .*`part\.txt`/);
    const chosen = freshFolder("own");
    const part = Buffer.from("a line of my own\n");
    fs.writeFileSync(path.join(chosen, "part.txt"), part);
    const before = Number((await status()).edit);
    await (await page.$("#files")).uploadFile(path.join(chosen, "part.txt"));
    await readyAfter(before);
    assert.deepEqual(await findings(), []);
    const listed = await page.$$eval("#file-list li .name", (names) => names.map((name) => name.textContent));
    assert.ok(listed.includes("part.txt"), listed.join("\n"));
    const { bytes } = await download();
    const linux = convertOnLinux({ path: "examples/tour/tour.txt", bytes: text }, { ...tourFiles, "part.txt": part }, ["build"]);
    assert.equal(linux.status, 0, linux.stderr);
    assert.ok(bytes.equals(fs.readFileSync(path.join(linux.folder, "build/mine.rtf"))), "the bytes differ");
    // With a \local, added files follow it.
    await setSource("\\output\nbuild/mine.rtf\n\\local\nparts/\n\\include\npart.txt\n");
    assert.equal(await page.$eval("#folder", (element) => element.value), "parts/");
    assert.match(await page.$eval("#folder-hint", (element) => element.textContent), /after \\local parts\/: added files go there/);
    await (await page.$('#file-list button[title="remove part.txt"]')).click();
  });

  await check("a lookalike keyword and a missing include are found on their lines", async () => {
    await setSource("\\output\nbuild/check.rtf\n\\H1\nTitle\n\\include\ngone.txt\nlast line\n");
    const found = (await findings()).map((line) => findingForm.exec(line));
    assert.equal(found.length, 2, (await findings()).join("\n"));
    assert.ok(found.every(Boolean), "a finding is not in the form PATH:LINE: warning|error: TEXT");
    const [lookalike, missing] = found;
    assert.deepEqual([lookalike[1], lookalike[2], lookalike[3]], ["examples/tour/tour.txt", "3", "warning"]);
    assert.match(lookalike[4], /`\\H1`.*`\\h1`/);
    assert.deepEqual([missing[1], missing[2], missing[3]], ["examples/tour/tour.txt", "6", "warning"]);
    assert.match(missing[4], /`gone\.txt`/);
    assert.match(await page.$eval("#check-summary", (element) => element.textContent), /checked: 2 warnings \(exit code 1\)/);
    // Marked in the editor on their lines, and in the gutter with the message.
    const marks = await markedLines("warning");
    assert.deepEqual(marks.map((under, i) => (under.length > 0 ? [i + 1, under] : null)).filter(Boolean), [
      [3, ["\\H1"]],
      [6, ["gone.txt"]],
    ]);
    assert.equal(await page.$$eval(".cm-gutter-lint .cm-lint-marker-warning", (markers) => markers.length), 2);
    await page.hover(".cm-gutter-lint .cm-lint-marker-warning");
    await page.waitForSelector(".cm-tooltip-lint", { timeout: 5000 });
    assert.match(await page.$eval(".cm-tooltip-lint", (tip) => tip.textContent), /`\\H1` is text, not the keyword `\\h1`/);
    // A finding leads to its line.
    await page.click("#findings li:nth-child(2)");
    assert.equal(await selectedText(), "gone.txt");
    await page.click("#findings li:nth-child(1)");
    assert.equal(await selectedText(), "\\H1");
  });

  await check("a finding with a column is marked under its column, and a click puts the cursor there", async () => {
    await setSource("\\output\nbuild/column.rtf\nGrüße, \\Users and \\b bold\\b0\n");
    const found = await findings();
    assert.equal(found.length, 1, found.join("\n"));
    assert.match(found[0], /^examples\/tour\/tour\.txt:3:8: warning: `\\Users` is no RTF control word/);
    const marks = await markedLines("warning");
    assert.deepEqual(marks, [[], [], ["\\Users"], []]);
    await page.click("#findings li:nth-child(1)");
    assert.equal(await selectedText(), "\\Users");
  });

  await check("an output that cannot be written is told as the command line tells it", async () => {
    const shown = await setSource("\\output\nnowhere/out.rtf\ntext\n");
    assert.equal(shown.text, "ready — KAP R2011041210 terminated: nowhere/out.rtf could not be written!");
    assert.match(await page.$eval("#console", (element) => element.textContent), /exit code 1$/);
    assert.equal(await page.$eval("#download", (a) => a.hasAttribute("href")), false);
  });

  await check("a picture and an include added through #files give Linux's bytes", async () => {
    const chosen = freshFolder("chosen");
    const picture = fs.readFileSync(path.join(top, "examples/tour/tour-picture.png"));
    const part = Buffer.from("an added line\r\nand one more, with \\b bold\\b0\r\n");
    fs.writeFileSync(path.join(chosen, "pic.png"), picture);
    fs.writeFileSync(path.join(chosen, "part.txt"), part);
    await page.click("#folder", { clickCount: 3 });
    await page.keyboard.type("added");
    assert.equal(
      await page.$eval("#folder-hint", (element) => element.textContent),
      "paths resolve from the top folder; added files go to added/",
    );
    const before = Number((await status()).edit);
    const input = await page.$("#files");
    await input.uploadFile(path.join(chosen, "pic.png"), path.join(chosen, "part.txt"));
    await readyAfter(before);
    const listed = await page.$$eval("#file-list li", (items) => items.map((item) => item.textContent));
    assert.ok(listed.some((row) => row.startsWith("added/pic.png") && row.includes(`${picture.length.toLocaleString("en")} bytes`)), listed.join("\n"));
    assert.ok(listed.some((row) => row.startsWith("added/part.txt")), listed.join("\n"));

    const text = "\\output\nbuild/added.rtf\n\\local\nadded/\n\\include\npart.txt\n\\midpic\npic.png\n";
    await setSource(text);
    assert.deepEqual(await findings(), []);
    const { name, bytes } = await download();
    assert.equal(name, "added.rtf");
    const linux = convertOnLinux(
      { path: "examples/tour/tour.txt", bytes: text },
      { ...tourFiles, "added/pic.png": picture, "added/part.txt": part },
      ["build"],
    );
    assert.equal(linux.status, 0, linux.stderr);
    assert.ok(bytes.equals(fs.readFileSync(path.join(linux.folder, "build/added.rtf"))), "the bytes differ");

    // Removed, the include is missing again.
    const removeButton = await page.$('#file-list button[title="remove added/part.txt"]');
    const edit = Number((await status()).edit);
    await removeButton.click();
    await readyAfter(edit);
    assert.ok((await findings()).some((line) => /:6: warning: .*added\/part\.txt/.test(line)), (await findings()).join("\n"));
  });

  await check("a Unicode document's preview shows its characters", async () => {
    const text = "\\output\nbuild/unicode.rtf\n\\h1\nΓειά σου, κόσμε\n\\standard\nGrüße aus Köln: Fuß, Öl und Äpfel\n";
    await setSource(text);
    const shown = await page.$eval("#preview", (element) => element.innerText);
    assert.match(shown, /Γειά σου, κόσμε/);
    assert.match(shown, /Grüße aus Köln: Fuß, Öl und Äpfel/);
    const { bytes } = await download();
    const linux = convertOnLinux({ path: "examples/tour/tour.txt", bytes: text }, {}, ["build"]);
    assert.equal(linux.status, 0, linux.stderr);
    assert.ok(bytes.equals(fs.readFileSync(path.join(linux.folder, "build/unicode.rtf"))), "the bytes differ");
  });

  let timings;
  await check("the time from an edit of the tour to ready is measured", async () => {
    await setSource(tourText);
    const keyMs = [];
    const kapMs = [];
    const convertMs = [];
    const editMs = [];
    for (let i = 0; i < 21; ++i) {
      const before = Number((await status()).edit);
      await cursorAtEnd();
      if (i % 2 === 0) await page.keyboard.type("x");
      else await page.keyboard.press("Backspace");
      const shown = await readyAfter(before);
      if (i === 0) continue;  // the first edit of a new text warms the caches
      keyMs.push(Number(shown.keyMs));
      kapMs.push(Number(shown.kapMs));
      convertMs.push(Number(shown.convertMs));
      editMs.push(Number(shown.editMs));
    }
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const least = (values) => Math.min(...values);
    timings = { keyMs, kapMs, convertMs, editMs, median, least };
    // The goal of bench/RESULTS.md, with room for a busy machine: the figure is some 5 ms.
    assert.ok(median(convertMs) < 50, `the pause to ready takes ${median(convertMs)} ms, over the goal of 50 ms`);
    assert.equal((await sourceText()).length, tourText.length + 1);
  });

  await check("the page made no request outside its origin", async () => {
    assert.deepEqual(outside, []);
    assert.deepEqual(problems, []);
  });

  await check("a picture of the page with the tour, a lookalike in it marked", async () => {
    await page.goto(address, { waitUntil: "load" });
    await readyAfter(0);
    const lines = tourText.split("\n");
    const at = lines.indexOf("\\standard", 12);
    lines[at] = "\\Standard";
    await setSource(lines.join("\n"));
    const marks = await markedLines("warning");
    assert.deepEqual(marks[at], ["\\Standard"]);
    await page.hover(".cm-gutter-lint .cm-lint-marker-warning");
    await page.waitForSelector(".cm-tooltip-lint", { timeout: 5000 });
    fs.mkdirSync(path.dirname(screenshot), { recursive: true });
    await page.screenshot({ path: screenshot });
    assert.deepEqual(outside, []);
    assert.deepEqual(problems, []);
  });

  const { keyMs, kapMs, convertMs, editMs, median, least } = timings;
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`Edits of the tour (${editMs.length}, one character each, in headless Chromium):`);
  console.log(`  the key's press to the editor's change (the editor's handling): median ${ms(median(keyMs))}, least ${ms(least(keyMs))}`);
  console.log(`  converter call (check + conversion in WebAssembly): median ${ms(median(kapMs))}, least ${ms(least(kapMs))}`);
  console.log(
    `  after the ${150} ms pause to ready (converter, findings, download, rtf.js preview): median ${ms(median(convertMs))}, least ${ms(least(convertMs))} (goal under 50 ms)`,
  );
  console.log(`  from the keystroke to ready, the pause included: median ${ms(median(editMs))}, least ${ms(least(editMs))}`);
  console.log(`  screenshot: ${path.relative(top, screenshot)}`);
}

main().catch((error) => {
  console.error(`not ok - ${error.stack || error}`);
  for (const folder of temporaries) fs.rmSync(folder, { recursive: true, force: true });
  process.exit(1);
});
