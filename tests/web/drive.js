// Drives headless Chromium through the page of KAP in the browser (served by
// scripts/playground) and holds what it gives against the Linux program:
// the same bytes for the same document and files, the findings of --check
// on their lines, the preview's characters, no request outside the page's
// origin, and the time from an edit to "ready".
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
    await page.$eval(
      "#source",
      (element, value) => {
        element.value = value;
        element.dispatchEvent(new Event("input", { bubbles: true }));
      },
      text,
    );
    return readyAfter(before);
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
    assert.equal(await page.$eval("#source", (element) => element.value), tourText);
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
    // A finding leads to its line.
    await page.click("#findings li:nth-child(2)");
    const selected = await page.$eval("#source", (element) =>
      element.value.slice(element.selectionStart, element.selectionEnd),
    );
    assert.equal(selected, "gone.txt");
    await page.click("#findings li:nth-child(1)");
    assert.equal(
      await page.$eval("#source", (element) => element.value.slice(element.selectionStart, element.selectionEnd)),
      "\\H1",
    );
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
    await page.$eval("#folder", (element) => {
      element.value = "added";
    });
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
    await page.click("#source");
    const kapMs = [];
    const convertMs = [];
    const editMs = [];
    for (let i = 0; i < 21; ++i) {
      const before = Number((await status()).edit);
      await page.$eval("#source", (element) => element.setSelectionRange(element.value.length, element.value.length));
      if (i % 2 === 0) await page.keyboard.type("x");
      else await page.keyboard.press("Backspace");
      const shown = await readyAfter(before);
      if (i === 0) continue;  // the first edit of a new text warms the caches
      kapMs.push(Number(shown.kapMs));
      convertMs.push(Number(shown.convertMs));
      editMs.push(Number(shown.editMs));
    }
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const least = (values) => Math.min(...values);
    timings = { kapMs, convertMs, editMs, median, least };
    assert.equal(await page.$eval("#source", (element) => element.value.length), tourText.length + 1);
  });

  await check("the page made no request outside its origin", async () => {
    assert.deepEqual(outside, []);
    assert.deepEqual(problems, []);
  });

  await check("a picture of the page with the tour", async () => {
    await page.goto(address, { waitUntil: "load" });
    await readyAfter(0);
    fs.mkdirSync(path.dirname(screenshot), { recursive: true });
    await page.screenshot({ path: screenshot });
    assert.deepEqual(outside, []);
  });

  const { kapMs, convertMs, editMs, median, least } = timings;
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`Edits of the tour (${editMs.length}, one character each, in headless Chromium):`);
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
